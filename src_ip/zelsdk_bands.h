// A row-local filter of the image library run over a page band by band, in
// place of one call that reads a whole-page copy: for a filter whose output
// line y depends only on source lines y - reach .. y + reach (with its own
// edge treatment at the page's first and last lines), each band of output
// lines is filtered from the page's own lines with their halo (clipped to
// the page, so a band at the page's edge ends there) into a small result
// buffer of the same height, and the band's lines go back into the page.
// The last `reach` result lines of a band wait in a second small buffer
// until the next band has read those lines as they were. Both buffers are
// sized to stay in the processor's cache and are kept by the calling thread
// between calls, so a page maps no fresh memory for them.
//
// Threads: any; each thread has its own buffers.
#pragma once

#include "src_ip/zelip_binding.h"

// Output lines of a band for lines of line_bytes bytes: a band's result
// buffer with a halo of two lines above and below takes about 448 KiB (at
// least 8 lines a band).
long zelsdk_band_lines(long line_bytes);

// Runs filter(result, source, record) over the page that `page` describes
// (lHeight lines of lSync bytes) in bands of band_lines output lines (at
// least reach); the source record is the page's with the first line and
// height of the band and its halo, the result record the same over the
// result buffer. Only
// the samples of a line (its first (lWidth x lBps x lSpp + 7) / 8 bytes)
// go back into the page; the bytes after them and after the last line stay
// as they are. 0 when every band answered 0; otherwise the first band's
// answer that was not 0, with the lines of the bands before it filtered and
// the rest of the page unchanged (a filter that refuses its parameters or
// the page does so at the first band, and the page is then unchanged); -1
// when the page record is unusable or the buffers cannot be allocated (the
// page unchanged).
long zelsdk_filter_in_bands(const tagZELIMAGEINFO& page, ZelipImageFunc filter, void* record, long reach,
                            long band_lines);

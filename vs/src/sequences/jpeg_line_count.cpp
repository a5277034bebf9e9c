/*
 * Counts the lines a JPEG page holds by decoding it row by row until libjpeg reports a problem or
 * the stated height is reached. The record form of get_jpeg_length does the work: it raises the
 * height in the page's own frame header, sets up a zeroed job on the heap and lets count_lines
 * fill in the result. The image form and CJpegCheck::run turn away 1-bit and uncompressed pages
 * and build the record. Since the header is changed in place, the page keeps the raised height
 * afterwards.
 */
#include "vs/src/sequences/jpeg_line_count.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "src/pipeline/sdk_image.h"
#include "src/vs/interface/vs_log.h"

namespace {

// Record height the probe states while it runs: the page length is unknown.
constexpr long long kUnknownLength = 2000483647LL;

// Whole state of one probe, outside the frame that calls setjmp.
struct ProbeJob {
  jpeg_decompress_struct cinfo;
  ZelJpegErrorManager err;
  // Tells the recovery branch whether cinfo still has to be destroyed, so each path that destroys
  // it clears the flag.
  bool created;
  unsigned char* row;
  long lines;
};

// Decodes until the first libjpeg message; no object with a destructor
// lives in this frame (setjmp). A fatal error keeps the lines counted.
void count_lines(ProbeJob& job, unsigned char* data, long length, tagZELKVDSDKJPEGIMAGEINFO& record,
                 const CZelLibJpegDll& lib) {
  // A fatal libjpeg error jumps back here. What must survive the jump is kept in job, because
  // locals changed after setjmp have no reliable value; job.row stays set for the caller to free.
  if (setjmp(job.err.recovery)) {
    if (job.created) lib.jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
    return;
  }
  // Comes before the create call, which already reports its own errors through this manager.
  job.cinfo.err = &job.err.pub;
  lib.jpeg_CreateDecompress(&job.cinfo, JPEG_LIB_VERSION, sizeof(job.cinfo));
  job.created = true;
  if (!lib.jpeg_mem_src || !lib.jpeg_read_header || !lib.jpeg_start_decompress) {
    report_missing_step(__LINE__);
    lib.jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
    return;
  }
  lib.jpeg_mem_src(&job.cinfo, data, static_cast<unsigned long>(length));
  lib.jpeg_read_header(&job.cinfo, TRUE);
  record.height = kUnknownLength;
  lib.jpeg_start_decompress(&job.cinfo);
  const long row_bytes = static_cast<long>(job.cinfo.output_width) * job.cinfo.output_components;
  // A row of zero bytes still asks for one, as malloc(0) may answer null and look like lack of
  // memory.
  job.row = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(row_bytes > 0 ? row_bytes : 1)));
  if (!job.row || !lib.jpeg_read_scanlines) {
    if (!lib.jpeg_read_scanlines) report_missing_step(__LINE__);
    lib.jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
    return;
  }
  // Messages from the header and start steps are forgotten; otherwise an early warning would end
  // the loop with no line counted.
  job.err.message_seen = false;
  while (!job.err.message_seen && job.cinfo.output_scanline < job.cinfo.output_height) {
    JSAMPROW row = job.row;
    if (lib.jpeg_read_scanlines(&job.cinfo, &row, 1) != 1) break;
    job.lines = job.cinfo.output_scanline;
  }
  // libjpeg treats finishing before output_height as a fatal error, so the height is lowered to
  // the lines read.
  job.cinfo.output_height = job.cinfo.output_scanline;
  if (lib.jpeg_finish_decompress) lib.jpeg_finish_decompress(&job.cinfo); else report_missing_step(__LINE__);
  lib.jpeg_destroy_decompress(&job.cinfo);
  job.created = false;
}

}  // namespace

long get_jpeg_length(tagZELKVDSDKJPEGIMAGEINFO* record, CZelLibJpegDll* binding) {
  if (!record || !record->data || record->datasize < 1) return 0;
  std::unique_ptr<CZelLibJpegDll> temporary;
  if (!binding) {
    temporary = std::make_unique<CZelLibJpegDll>();
    binding = temporary.get();
  }
  const CZelLibJpegDll& lib = *binding;
  auto* data = reinterpret_cast<unsigned char*>(static_cast<std::intptr_t>(record->data));
  const long length = static_cast<long>(record->datasize);
  if (!set_jpeg_frame_height(data, length, kJpegOpenHeight)) vs_log("searchSOF() return NULL");

  auto job = std::make_unique<ProbeJob>();
  std::memset(&job->cinfo, 0, sizeof(job->cinfo));
  if (!lib.jpeg_CreateDecompress || !lib.jpeg_destroy_decompress || !install_error_manager(lib, job->err)) {
    report_missing_step(__LINE__);
    return 0;
  }
  count_lines(*job, data, length, *record, lib);
  std::free(job->row);
  return job->lines;
}

CJpegCheck::CJpegCheck(CZelLibJpegDll* binding) : m_outside(binding) {}

long CJpegCheck::QueryInterface(long, void**) { return -1; }

long CJpegCheck::run(IZelImage** image) {
  if (!image || !*image) return 0;
  IZelImage* page = *image;
  if (page->bps() == 1 || page->comptype() == 0) return 0;
  tagZELKVDSDKJPEGIMAGEINFO record;
  fill_jpeg_record(record, page);
  return get_jpeg_length(&record, m_outside ? m_outside : &m_own);
}

long get_jpeg_length(IZelImage* image) {
  if (!image || image->bps() == 1 || image->comptype() == 0) return 0;
  auto* check = new (std::nothrow) CJpegCheck(nullptr);
  if (!check) return 0;
  const long lines = check->run(&image);
  check->Release();
  return lines;
}

/*
 * Turns raw page images into JPEG streams and back by driving libjpeg through function pointers
 * that may be absent. A codec's run wraps the image in a record, the record function checks it and
 * sets up a job on the heap, and compress_steps or decompress_steps makes the libjpeg calls in
 * their required order under setjmp. The resulting buffer passes from the job to the record and
 * then to a new image, which replaces the source only after everything has succeeded. Decoding
 * also deals with streams whose height is open, with pooled pixel buffers and with decoding in
 * strips.
 */
#include "src_ip/sdk_jpeg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "src/base/zellogwrite.h"
#include "src/pipeline/page_buffer_pool.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/sdk_jpeg_strips.h"

namespace {

// Whole-stream state of one operation; lives outside the frame that calls
// setjmp, so nothing in it is lost when a fatal error jumps back.
struct CompressJob {
  jpeg_compress_struct cinfo;
  ZelJpegErrorManager err;
  // True while cinfo has something to destroy. The error branch relies on it, so each ordinary
  // destroy is followed by clearing it.
  bool created;
  // Allocated by libjpeg; on success it passes to the caller through dst->data.
  unsigned char* out;
  unsigned long out_size;
};

struct DecompressJob {
  jpeg_decompress_struct cinfo;
  ZelJpegErrorManager err;
  bool created;
  unsigned char* pixels;
  // Lines really decoded, which may be fewer than the header states; decode_record makes this the
  // page height.
  long lines;
  IPageBufferPool* pool;  // borrowed; null: pixels are malloc'ed
  bool pooled;            // pixels came from pool
  long pixel_bytes;       // what pixels were allocated with
  long strips;            // strips decoded at once (1: the page whole)
};

// Lines a strip gets at least: smaller pages decode whole.
constexpr long kMinStripLines = 256;

// A page of a stated height comes from the pool when there is one; an open
// height's page is allocated for its upper bound and shrunk afterwards.
unsigned char* allocate_pixels(DecompressJob& job, long bytes, bool exact_height) {
  // At least one byte is requested, so a null answer means a failed allocation and not an empty
  // page. The size is kept in pixel_bytes because the pool must get a buffer back with the size it
  // was taken with.
  const long n = bytes > 0 ? bytes : 1;
  job.pooled = job.pool && exact_height && bytes > 0;
  job.pixel_bytes = n;
  if (job.pooled) return job.pool->take(n);
  return static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(n)));
}

// Also reached from the error branch before any allocation: pooled is then false and pixels null,
// and free(nullptr) does nothing.
void free_pixels(DecompressJob& job) {
  if (job.pooled)
    job.pool->give_back(job.pixels, job.pixel_bytes);
  else
    std::free(job.pixels);
  job.pixels = nullptr;
}

// The binding an operation uses: the given one, else a temporary one.
class BindingChoice {
 public:
  // A temporary binding lives as long as this object, so the object has to stay in scope until the
  // last libjpeg call made through get().
  explicit BindingChoice(CZelLibJpegDll* given) : m_given(given) {
    if (!m_given) m_temporary = std::make_unique<CZelLibJpegDll>();
  }
  CZelLibJpegDll& get() { return m_given ? *m_given : *m_temporary; }

 private:
  CZelLibJpegDll* m_given;
  std::unique_ptr<CZelLibJpegDll> m_temporary;
};

// Every libjpeg step of compression and decompression that must be there
// for a page to be coded at all.
bool can_compress(const CZelLibJpegDll& lib) {
  // Destroy is demanded up front because the error branch calls it unchecked. The steps in between
  // are tested where they are used.
  return lib.jpeg_std_error && lib.jpeg_CreateCompress && lib.jpeg_destroy_compress;
}
// Looks at creation and destruction only; decompress_steps itself refuses to go on without the
// source, header or start functions.
bool can_decompress(const CZelLibJpegDll& lib) {
  return lib.jpeg_std_error && lib.jpeg_CreateDecompress && lib.jpeg_destroy_decompress;
}

// Runs the compression steps; answers 0 or kJpegFatalError. No object with
// a destructor lives in this frame (setjmp).
long compress_steps(CompressJob& job, const tagZELKVDSDKJPEGIMAGEINFO& src, long row_stride, int quality,
                    const char* comment, const CZelLibJpegDll& lib) {
  // setjmp answers 0 on the first pass. A fatal libjpeg error comes back here with a nonzero
  // value, from whichever call below was running.
  if (setjmp(job.err.recovery)) {
    if (job.created) lib.jpeg_destroy_compress(&job.cinfo);
    std::free(job.out);
    job.out = nullptr;
    job.out_size = 0;
    return kJpegFatalError;
  }
  // Has to be set before the create call, which already reports its own errors through it.
  job.cinfo.err = &job.err.pub;
  lib.jpeg_CreateCompress(&job.cinfo, JPEG_LIB_VERSION, sizeof(job.cinfo));
  job.created = true;

  job.cinfo.image_width = static_cast<JDIMENSION>(src.width);
  job.cinfo.image_height = static_cast<JDIMENSION>(src.height);
  if (src.spp == 1) {
    job.cinfo.input_components = 1;
    job.cinfo.in_color_space = JCS_GRAYSCALE;
  } else {
    job.cinfo.input_components = 3;
    job.cinfo.in_color_space = JCS_RGB;
  }
  // Defaults depend on in_color_space and include a quality of their own, so the colour space is
  // set before this call and the wanted quality after it. A missing function is logged and its
  // step skipped.
  if (lib.jpeg_set_defaults) lib.jpeg_set_defaults(&job.cinfo); else report_missing_step(__LINE__);
  if (lib.jpeg_set_quality) lib.jpeg_set_quality(&job.cinfo, quality, TRUE); else report_missing_step(__LINE__);
  // out is still null, so libjpeg allocates the buffer itself and enlarges it as needed. The
  // pointer and size are final only after jpeg_finish_compress.
  if (lib.jpeg_mem_dest) lib.jpeg_mem_dest(&job.cinfo, &job.out, &job.out_size); else report_missing_step(__LINE__);
  if (lib.jpeg_start_compress) lib.jpeg_start_compress(&job.cinfo, TRUE); else report_missing_step(__LINE__);
  // libjpeg accepts extra markers only between the start of compression and the first scanline. A
  // null comment writes none; a longer text is cut at 65533 bytes, because the 16-bit segment
  // length counts its own two bytes as well.
  if (comment) {
    if (lib.jpeg_write_marker) {
      const std::size_t length = std::strlen(comment);
      const unsigned int limit = 65533;  // a marker segment's payload
      lib.jpeg_write_marker(&job.cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment),
                            static_cast<unsigned int>(length < limit ? length : limit));
    } else {
      report_missing_step(__LINE__);
    }
  }
  auto* pixels = reinterpret_cast<unsigned char*>(static_cast<std::intptr_t>(src.data));
  // next_scanline is advanced by libjpeg, so each row address follows from it. Leaving the loop
  // early makes jpeg_finish_compress raise a fatal error for too few lines, which ends in the
  // setjmp branch.
  while (job.cinfo.next_scanline < job.cinfo.image_height) {
    if (!lib.jpeg_write_scanlines) {
      report_missing_step(__LINE__);
      break;
    }
    JSAMPROW row = pixels + static_cast<long>(job.cinfo.next_scanline) * row_stride;
    if (lib.jpeg_write_scanlines(&job.cinfo, &row, 1) != 1) break;
  }
  if (lib.jpeg_finish_compress) lib.jpeg_finish_compress(&job.cinfo); else report_missing_step(__LINE__);
  lib.jpeg_destroy_compress(&job.cinfo);
  job.created = false;
  return 0;
}

// Decodes the whole page in strips at once where its stream allows; false
// (nothing to count on in the pixels) when it does not.
bool decoded_in_strips(const DecompressJob& job, const tagZELKVDSDKJPEGIMAGEINFO& src, const CZelLibJpegDll& lib,
                       long sync) {
  // With fewer than two strips there is nothing to share out, and the caller decodes line by line.
  if (job.strips < 2) return false;
  // The plan lives in this frame and not in decompress_steps, which must hold no object with a
  // destructor.
  JpegStripPlan plan;
  const auto* data = reinterpret_cast<const unsigned char*>(static_cast<std::intptr_t>(src.data));
  return plan_jpeg_strips(data, static_cast<long>(src.datasize), job.cinfo, job.strips, kMinStripLines, plan) &&
         decode_jpeg_strips(plan, lib, job.cinfo.out_color_space, job.pixels, sync);
}

// Runs the decompression steps; answers 0, kJpegNoMemory or
// kJpegFatalError, with the geometry in dst. No object with a destructor
// lives in this frame (setjmp).
long decompress_steps(DecompressJob& job, tagZELKVDSDKJPEGIMAGEINFO& dst, const tagZELKVDSDKJPEGIMAGEINFO& src,
                      const CZelLibJpegDll& lib, long long max_bytes) {
  if (setjmp(job.err.recovery)) {
    // pixels may be half filled at this point; they are given up together with the decoder, so a
    // fatal error never yields a partial page.
    if (job.created) lib.jpeg_destroy_decompress(&job.cinfo);
    free_pixels(job);
    return kJpegFatalError;
  }
  job.cinfo.err = &job.err.pub;
  lib.jpeg_CreateDecompress(&job.cinfo, JPEG_LIB_VERSION, sizeof(job.cinfo));
  job.created = true;
  auto* data = reinterpret_cast<unsigned char*>(static_cast<std::intptr_t>(src.data));
  // libjpeg reads straight from this memory without copying it, so the stream has to stay in place
  // until decoding ends.
  if (lib.jpeg_mem_src) {
    lib.jpeg_mem_src(&job.cinfo, data, static_cast<unsigned long>(src.datasize));
  } else {
    report_missing_step(__LINE__);
  }
  if (!lib.jpeg_mem_src || !lib.jpeg_read_header || !lib.jpeg_start_decompress) {
    if (!lib.jpeg_read_header) report_missing_step(__LINE__);
    if (!lib.jpeg_start_decompress) report_missing_step(__LINE__);
    lib.jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
    return kJpegFatalError;
  }
  // Reading the header fills in the decoder's defaults, so the colour space and height are changed
  // after it, and before jpeg_start_decompress fixes the output size. TRUE makes a stream with
  // tables but no image an error.
  lib.jpeg_read_header(&job.cinfo, TRUE);
  // Only gray or RGB rows ever come out, so a row is width x 1 or 3 bytes.
  job.cinfo.out_color_space = job.cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  // The record may state a taller page than the header, and then the record wins: header 3000 and
  // record 3300 decode as 3300 lines. A height already opened to 65500 cannot be raised further.
  long height = job.cinfo.image_height;
  if (src.height > height && src.height <= kJpegOpenHeight) {
    height = static_cast<long>(src.height);
    job.cinfo.image_height = static_cast<JDIMENSION>(height);
  }
  // Widened before multiplying, since 65500 x 65500 x 3 is 12,870,750,000 and does not fit in 32
  // bits.
  const long long stated_bytes = static_cast<long long>(job.cinfo.image_width) * job.cinfo.image_height *
                                 (job.cinfo.num_components == 1 ? 1 : 3);
  const long long row_bytes = static_cast<long long>(job.cinfo.image_width) * (job.cinfo.num_components == 1 ? 1 : 3);
  // Taken before the bound may lower image_height, so a page cut to fit still counts as open.
  // Example: 2480 RGB pixels give 7440 bytes a row; with max_bytes 100,000,000 the height becomes
  // 13440 lines, or 99,993,600 bytes. A stated height over the bound is refused instead, as is an
  // open one when not even one row fits.
  const bool exact_height = job.cinfo.image_height != kJpegOpenHeight;
  if (max_bytes > 0 && stated_bytes > max_bytes && job.cinfo.image_height == kJpegOpenHeight && row_bytes > 0 &&
      max_bytes / row_bytes > 0) {
    // An open height is only an upper bound: decode no more lines than fit.
    job.cinfo.image_height = static_cast<JDIMENSION>(max_bytes / row_bytes);
  } else if (max_bytes > 0 && stated_bytes > max_bytes) {
    WriteLog("jpeg %ux%u x %d components is more than %lld bytes", job.cinfo.image_width, job.cinfo.image_height,
             job.cinfo.num_components, max_bytes);
    lib.jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
    return kJpegTooLarge;
  }
  lib.jpeg_start_decompress(&job.cinfo);
  const long spp = job.cinfo.output_components == 1 ? 1 : 3;
  const long width = job.cinfo.output_width;
  const long sync = width * spp;
  // Rows are laid out for 1 or 3 bytes a pixel; any other component count would write past the
  // row's end.
  if (job.cinfo.output_components != spp) {
    lib.jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
    return kJpegFatalError;
  }
  height = job.cinfo.output_height;
  // The geometry here is what the stream promises. decode_record later replaces height and
  // datasize by what was read.
  dst.width = width;
  dst.height = height;
  dst.spp = spp;
  dst.bps = 8;
  dst.sync = sync;
  dst.datasize = sync * height;
  // Allocated after the bound check and the start of decompression, when the output size is known.
  job.pixels = allocate_pixels(job, sync * height, exact_height);
  if (!job.pixels) {
    lib.jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
    return kJpegNoMemory;
  }
  // Strips need a true height to divide the page. If they fail, the loop below decodes from the
  // first line into the same buffer and overwrites whatever they left. After success the
  // unfinished decoder is simply destroyed, which libjpeg allows at any stage.
  if (exact_height && decoded_in_strips(job, src, lib, sync)) {
    job.lines = height;
    lib.jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
    return 0;
  }
  while (job.cinfo.output_scanline < job.cinfo.output_height) {
    if (!lib.jpeg_read_scanlines) {
      report_missing_step(__LINE__);
      break;
    }
    JSAMPROW row = job.pixels + static_cast<long>(job.cinfo.output_scanline) * sync;
    // An answer other than 1 means no progress, and going on would repeat the same row endlessly.
    if (lib.jpeg_read_scanlines(&job.cinfo, &row, 1) != 1) break;
    // A message ends the page but is no failure. The row just read is already counted in
    // output_scanline, so a message while reading row index 2000 leaves 2001 lines.
    if (job.err.message_seen) {
      WriteLog("error happended in jpeg_read_scanlines()");
      break;
    }
  }
  job.lines = job.cinfo.output_scanline;
  // Declares the image complete at the lines read, so finishing does not
  // complain about the missing ones.
  job.cinfo.output_height = job.cinfo.output_scanline;
  if (lib.jpeg_finish_decompress) lib.jpeg_finish_decompress(&job.cinfo); else report_missing_step(__LINE__);
  lib.jpeg_destroy_decompress(&job.cinfo);
  job.created = false;
  return 0;
}

}  // namespace

void fill_jpeg_record(tagZELKVDSDKJPEGIMAGEINFO& record, IZelImage* image) {
  // Clears the fields before size is set to 80. data will point into the image's own memory, so
  // the image must outlive the record.
  record = {};
  record.size = sizeof(record);
  record.data = static_cast<long long>(reinterpret_cast<std::intptr_t>(image->img()));
  record.width = image->width();
  record.height = image->height();
  record.sync = image->sync();
  record.datasize = image->size();
  record.bps = image->bps();
  record.spp = image->spp();
  record.xdpi = image->xdpi();
  record.ydpi = image->ydpi();
}

long zelsdk_jpeg_comp(tagZELKVDSDKJPEGIMAGEINFO* dst, tagZELKVDSDKJPEGIMAGEINFO* src, int quality,
                      const char* comment, CZelLibJpegDll* binding) {
  if (!dst || !src) return kJpegFatalError;
  BindingChoice choice(binding);
  CZelLibJpegDll& lib = choice.get();
  // make_unique value-initialises the job: created is false and out null, which the error branch
  // needs if creation itself fails.
  auto job = std::make_unique<CompressJob>();
  std::memset(&job->cinfo, 0, sizeof(job->cinfo));
  if (!can_compress(lib) || !install_error_manager(lib, job->err)) {
    report_missing_step(__LINE__);
    return kJpegFatalError;
  }
  // Rows are read at the image's line distance; the data must hold them all.
  const long row_bytes = src->width * (src->spp == 1 ? 1 : 3);
  // A line distance too small for a row is ignored and the rows are taken as packed.
  const long stride = src->sync >= row_bytes ? static_cast<long>(src->sync) : row_bytes;
  // The last row needs no padding behind it: 100 RGB pixels at a line distance of 304 and 10 rows
  // need 9 x 304 + 300 = 3036 bytes, not 3040.
  if (src->width < 1 || src->height < 1 || !src->data ||
      src->datasize < (src->height - 1) * stride + row_bytes) {
    WriteLog("zelsdk_jpeg_comp() image data too small");
    return kJpegFatalError;
  }
  const long answer = compress_steps(*job, *src, stride, quality, comment, lib);
  if (answer != 0) return answer;
  dst->size = sizeof(*dst);
  // The stream now belongs to the caller, which has to free() it; the job has no destructor that
  // would.
  dst->data = static_cast<long long>(reinterpret_cast<std::intptr_t>(job->out));
  dst->datasize = static_cast<long long>(job->out_size);
  dst->width = src->width;
  dst->height = src->height;
  dst->sync = src->sync;
  dst->bps = src->bps;
  dst->spp = src->spp;
  dst->xdpi = src->xdpi;
  dst->ydpi = src->ydpi;
  return 0;
}

namespace {

// Where a decoded record's pixels came from.
struct DecodedPixels {
  bool pooled = false;
  long bytes = 0;  // the buffer's whole size when pooled
};

// The record form with the pixels taken from pool when it is given and
// the height is stated.
long decode_record(tagZELKVDSDKJPEGIMAGEINFO* dst, tagZELKVDSDKJPEGIMAGEINFO* src, CZelLibJpegDll* binding,
                   long long max_bytes, IPageBufferPool* pool, DecodedPixels& pixels) {
  // Two bytes is the length of the start-of-image marker, the least a stream can begin with.
  if (!dst || !src || !src->data || src->datasize < 2) return kJpegFatalError;
  BindingChoice choice(binding);
  CZelLibJpegDll& lib = choice.get();
  auto* data = reinterpret_cast<unsigned char*>(static_cast<std::intptr_t>(src->data));
  const long length = static_cast<long>(src->datasize);
  const long stated = jpeg_frame_height(data, length);
  // libjpeg rejects a height of 0, so the open value is written into the caller's stream before
  // the header is parsed. decompress_steps recognises the same value and treats the height as an
  // upper bound.
  if (stated == 0 || stated > kJpegOpenHeight) set_jpeg_frame_height(data, length, kJpegOpenHeight);

  // Starts with created and pooled false and pixels null, so an error before allocation has
  // nothing to destroy or give back.
  auto job = std::make_unique<DecompressJob>();
  std::memset(&job->cinfo, 0, sizeof(job->cinfo));
  job->pool = pool;
  job->strips = default_jpeg_strips();
  if (!can_decompress(lib) || !install_error_manager(lib, job->err)) {
    report_missing_step(__LINE__);
    return kJpegFatalError;
  }
  tagZELKVDSDKJPEGIMAGEINFO decoded = {};
  const long answer = decompress_steps(*job, decoded, *src, lib, max_bytes);
  // On failure dst is left untouched, since the result was collected in decoded.
  if (answer != 0) return answer;
  decoded.size = sizeof(decoded);
  // The promised height gives way to the lines read. A gray page 2480 wide with an open height
  // reserves 162,440,000 bytes; if 3508 lines arrive, datasize becomes 8,699,840.
  decoded.height = job->lines;
  decoded.datasize = decoded.sync * job->lines;
  // A pooled buffer did not come from malloc and must go back at its full size, so it is not
  // resized. A size of 0 is left out because realloc may then free the block. If shrinking fails,
  // the old pointer remains valid and is kept.
  if (decoded.datasize > 0 && !job->pooled) {
    // Gives back what an open height reserved beyond the real page.
    if (void* shrunk = std::realloc(job->pixels, static_cast<std::size_t>(decoded.datasize)))
      job->pixels = static_cast<unsigned char*>(shrunk);
  }
  decoded.data = static_cast<long long>(reinterpret_cast<std::intptr_t>(job->pixels));
  // The resolution comes from the stream itself, not from the source record.
  decoded.xdpi = get_xdpi_from_jpg(data, length);
  decoded.ydpi = get_ydpi_from_jpg(data, length);
  *dst = decoded;
  pixels.pooled = job->pooled;
  // Stays the allocated size even when fewer lines were decoded, because give_back needs that
  // figure.
  pixels.bytes = job->pixel_bytes;
  return 0;
}

}  // namespace

long zelsdk_jpeg_decomp(tagZELKVDSDKJPEGIMAGEINFO* dst, tagZELKVDSDKJPEGIMAGEINFO* src,
                        CZelLibJpegDll* binding, long long max_bytes) {
  // Without a pool the pixels are malloc'ed, so a caller of the record form can free() them.
  DecodedPixels pixels;
  return decode_record(dst, src, binding, max_bytes, nullptr, pixels);
}

// The comment pointer is kept without a copy, so the text must outlive the codec. Without an
// outside binding, run uses m_own.
CJpegComp::CJpegComp(long quality, const char* comment, CZelLibJpegDll* binding)
    : m_quality(static_cast<int>(quality)), m_comment(comment), m_outside(binding) {}

long CJpegComp::QueryInterface(long, void**) { return -1; }

long CJpegComp::run(IZelImage** image) {
  if (!image || !*image) return kJpegFatalError;
  IZelImage* source = *image;
  // 0 here means nothing to do: *image stays the same object and keeps its reference.
  if (source->bps() == 1 || source->comptype() != 0) return 0;
  tagZELKVDSDKJPEGIMAGEINFO src;
  fill_jpeg_record(src, source);
  tagZELKVDSDKJPEGIMAGEINFO dst = {};
  const long answer =
      zelsdk_jpeg_comp(&dst, &src, m_quality, m_comment ? m_comment : "", m_outside ? m_outside : &m_own);
  if (answer != 0) return answer;
  CVSKVDSDKImage* coded = create_vskvdsdk_image();
  // The stream has no owner yet, so it is freed here; *image still holds the untouched source.
  if (!coded) {
    std::free(reinterpret_cast<void*>(static_cast<std::intptr_t>(dst.data)));
    std::fprintf(stderr, "no memory L:%d F:%s\r\n", __LINE__, __FILE__);
    return kJpegFatalError;
  }
  coded->width(source->width());
  coded->xdpi(source->xdpi());
  coded->ydpi(source->ydpi());
  coded->sync(source->sync());
  coded->spp(source->spp());
  coded->bps(source->bps());
  // A nonzero comptype makes a second compression leave the image alone and lets CJpegDecomp::run
  // accept it.
  coded->comptype(1);
  coded->compinfo(m_quality);
  // From here on the image holds the stream, and nothing below frees it.
  coded->attach(reinterpret_cast<char*>(static_cast<std::intptr_t>(dst.data)), static_cast<long>(dst.datasize), true);
  coded->height(source->height());
  // Dropped last, after its fields were copied, so the failures above leave the caller's image in
  // place.
  source->Release();
  *image = coded;
  return 0;
}

CJpegDecomp::CJpegDecomp(CZelLibJpegDll* binding, long long max_bytes, IPageBufferPool* pool)
    : m_outside(binding), m_max_bytes(max_bytes), m_pool(pool) {}

long CJpegDecomp::QueryInterface(long, void**) { return -1; }

long CJpegDecomp::run(IZelImage** image) {
  if (!image || !*image) return kJpegFatalError;
  IZelImage* source = *image;
  // The reverse test of CJpegComp::run: uncompressed pages pass through unchanged with 0, as do
  // 1-bit pages.
  if (source->bps() == 1 || source->comptype() == 0) return 0;
  tagZELKVDSDKJPEGIMAGEINFO src;
  fill_jpeg_record(src, source);
  tagZELKVDSDKJPEGIMAGEINFO dst = {};
  DecodedPixels pixels;
  const long answer = decode_record(&dst, &src, m_outside ? m_outside : &m_own, m_max_bytes, m_pool, pixels);
  if (answer != 0) return answer;
  auto* data = reinterpret_cast<unsigned char*>(static_cast<std::intptr_t>(dst.data));
  CVSKVDSDKImage* decoded = create_vskvdsdk_image();
  if (!decoded) {
    // The buffer goes back the way it came: a pooled one to the pool with its whole size, another
    // to free().
    if (pixels.pooled)
      m_pool->give_back(data, pixels.bytes);
    else
      std::free(data);
    std::fprintf(stderr, "no memory L:%d F:%s\r\n", __LINE__, __FILE__);
    return kJpegFatalError;
  }
  decoded->width(static_cast<long>(dst.width));
  decoded->xdpi(static_cast<long>(dst.xdpi));
  decoded->ydpi(static_cast<long>(dst.ydpi));
  decoded->sync(static_cast<long>(dst.sync));
  decoded->spp(static_cast<long>(dst.spp));
  decoded->bps(static_cast<long>(dst.bps));
  decoded->comptype(0);
  // For a pooled page pixels.bytes is the whole buffer, while dst.datasize covers just the lines
  // decoded, so the two differ when a page ends early. A malloc'ed page is attached with its data
  // size alone.
  if (pixels.pooled) {
    decoded->attach(m_pool, data, pixels.bytes);
    decoded->size(-static_cast<long>(dst.datasize));
  } else {
    decoded->attach(reinterpret_cast<char*>(data), static_cast<long>(dst.datasize), true);
  }
  decoded->height(static_cast<long>(dst.height));
  // The caller's reference moves from the source to the decoded page, whose count it then owns.
  source->Release();
  *image = decoded;
  return 0;
}

// Null when memory runs out, because of the nothrow new.
IZelJpeg* jpeg_comp(long quality) { return new (std::nothrow) CJpegComp(quality, "", nullptr); }
// Leaves max_bytes at 0 and the pool null, so size is not bounded and pages are malloc'ed.
IZelJpeg* jpeg_decmp() { return new (std::nothrow) CJpegDecomp(nullptr); }

// The codec lives for this call only, so comment and binding need not last longer than it. If run
// fails, its code is passed on and *image is unchanged.
long zelsdk_jpeg_comp(IZelImage** image, int quality, char* comment, void* binding) {
  IZelJpeg* codec = new (std::nothrow) CJpegComp(quality, comment, static_cast<CZelLibJpegDll*>(binding));
  if (!codec) return kJpegFatalError;
  const long answer = codec->run(image);
  codec->Release();
  return answer;
}

// Works like the compression form, with the size bound and pool handed to the codec. An answer of
// 0 can also mean that the image needed no decoding and was left as it is.
long zelsdk_jpeg_decomp(IZelImage** image, void* binding, long long max_bytes, IPageBufferPool* pool) {
  IZelJpeg* codec = new (std::nothrow) CJpegDecomp(static_cast<CZelLibJpegDll*>(binding), max_bytes, pool);
  if (!codec) return kJpegFatalError;
  const long answer = codec->run(image);
  codec->Release();
  return answer;
}

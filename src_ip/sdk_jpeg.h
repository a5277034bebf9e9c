// JPEG codec of the image-processing layer: encodes raw 8-bit gray or RGB
// pages into JPEG images and decodes JPEG pages into raw lines, in memory
// through libjpeg bound at run time (sdk_jpeg_library.h); splits a duplex
// stream into its two sides.
//
// Threads: a codec object and its binding are used by one thread at a time
// (the compression stage, or the page-building thread); each operation has
// its own error flag, so operations on different threads never meet.
#pragma once

#include "border/iunknown.h"
#include "src/base/ref_counted.h"
#include "src_ip/sdk_jpeg_library.h"
#include "src_ip/sdk_jpeg_syntax.h"

class IPageBufferPool;
class IZelImage;

// The codec's image record: ten 64-bit fields.
struct tagZELKVDSDKJPEGIMAGEINFO {
  long long size;  // of the record: 80
  long long data;  // pointer to the pixels or the JPEG stream
  long long width;
  long long height;
  long long sync;      // bytes per line
  long long datasize;  // bytes of data
  long long bps;
  long long spp;
  long long xdpi;
  long long ydpi;
};
static_assert(sizeof(tagZELKVDSDKJPEGIMAGEINFO) == 80, "codec image record is 80 bytes");

// Heights a device leaves open in the frame header are written as this
// upper bound before decoding.
constexpr long kJpegOpenHeight = 65500;
// Answer of an operation abandoned on a fatal libjpeg error.
constexpr long kJpegFatalError = -1;
// Answer when the decoded buffer cannot be allocated.
constexpr long kJpegNoMemory = 12;
// Answer when the decoded image would be larger than the caller's bound.
constexpr long kJpegTooLarge = 13;

class IZelJpeg : public IUnknown {
 public:
  // Replaces *image by the coded or decoded image (the old one released);
  // answers 0, or a failure code with *image unchanged.
  virtual long run(IZelImage** image) = 0;

 protected:
  ~IZelJpeg() override = default;
};

class CJpegComp : public CRefCounted<IZelJpeg> {
 public:
  // comment and binding are borrowed and may be null.
  CJpegComp(long quality, const char* comment, CZelLibJpegDll* binding);
  CJpegComp(const CJpegComp&) = delete;
  CJpegComp& operator=(const CJpegComp&) = delete;

  long QueryInterface(long iid, void** object) override;
  // 1-bit and already compressed images are left as they are (0).
  long run(IZelImage** image) override;

 protected:
  ~CJpegComp() override = default;

 private:
  int m_quality;
  const char* m_comment;
  CZelLibJpegDll* m_outside;
  CZelLibJpegDll m_own;
};

class CJpegDecomp : public CRefCounted<IZelJpeg> {
 public:
  // max_bytes: the largest decoded image allowed (0: no bound). pool
  // (borrowed, may be null) gives the pixel buffers of pages whose height
  // the stream states.
  explicit CJpegDecomp(CZelLibJpegDll* binding, long long max_bytes = 0, IPageBufferPool* pool = nullptr);
  CJpegDecomp(const CJpegDecomp&) = delete;
  CJpegDecomp& operator=(const CJpegDecomp&) = delete;

  long QueryInterface(long iid, void** object) override;
  // 1-bit and uncompressed images are left as they are (0).
  long run(IZelImage** image) override;

 protected:
  ~CJpegDecomp() override = default;

 private:
  CZelLibJpegDll* m_outside;
  long long m_max_bytes;
  IPageBufferPool* m_pool;
  CZelLibJpegDll m_own;
};

// New codec objects (count 1) with their own binding.
IZelJpeg* jpeg_comp(long quality);
IZelJpeg* jpeg_decmp();

// One-call forms: a codec object for the call (binding may be null).
long zelsdk_jpeg_comp(IZelImage** image, int quality, char* comment, void* binding);
long zelsdk_jpeg_decomp(IZelImage** image, void* binding, long long max_bytes = 0, IPageBufferPool* pool = nullptr);

// Record forms. A null binding makes a temporary one for the call.
// Compression: dst receives a malloc'ed JPEG stream (data, datasize) and
// src's geometry. Decompression: dst receives a malloc'ed raw image; the
// start-of-frame height of src's data is written to 65500 when it is 0 or
// above 65500 (in the caller's data); width x height x components is held
// against max_bytes (0: no bound) before anything is allocated. Answers 0,
// kJpegNoMemory, kJpegTooLarge or kJpegFatalError (dst then holds no data).
long zelsdk_jpeg_comp(tagZELKVDSDKJPEGIMAGEINFO* dst, tagZELKVDSDKJPEGIMAGEINFO* src, int quality,
                      const char* comment, CZelLibJpegDll* binding);
long zelsdk_jpeg_decomp(tagZELKVDSDKJPEGIMAGEINFO* dst, tagZELKVDSDKJPEGIMAGEINFO* src,
                        CZelLibJpegDll* binding, long long max_bytes = 0);

// Duplex split of one JPEG image whose restart intervals alternate between
// the sides. The outer form releases the source and answers the first
// (front) page in *image and the second in *second; the inner form leaves
// the source alone. Both answer 0, or -1 when the stream has no complete
// header or no image can be made (outputs then untouched / null).
long zelsdk_separate_jpeg(IZelImage** image, IZelImage** second);
long zelsdk_separate_jpeg(IZelImage* source, IZelImage** first, IZelImage** second);
// One piece of a stream that is held in several buffers.
struct JpegSpan {
  const unsigned char* data;
  long length;
};
// The same split of a stream given as its pieces in order (empty pieces
// allowed), the sides' geometry taken from geometry (its data are not
// read); the result is byte for byte that of the joined stream.
// *header_bytes (may be null) receives the length of the header copied to
// both sides.
long zelsdk_separate_jpeg(const JpegSpan* spans, long count, IZelImage* geometry, IZelImage** first,
                          IZelImage** second, long* header_bytes);

// Length of a stream's header through its start-of-scan segment, or -1
// when a segment runs past the data or there is no start of scan.
long jpeg_header_length(const unsigned char* data, long length);

// File functions (nothing on the scan path uses them).
long zelsdk_read_jpeg_file(const char* path, IZelImage** out);
long zelsdk_write_jpeg_file(const char* path, IZelImage* image);

// Fills a record from an image.
void fill_jpeg_record(tagZELKVDSDKJPEGIMAGEINFO& record, IZelImage* image);

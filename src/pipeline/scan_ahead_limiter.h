// CScannedImageCtrl, the scan-ahead limiter: a named semaphore ("/0x%p")
// holding how many page images the scanning side may still produce ahead
// of the application. The scanning side takes one unit per image
// (increment, waits when none is left); the application gives units back
// per group of released images that belong to one sheet (decrement).
//
// How far ahead the scanner may feed is the application's choice
// (scan_ahead_mode.h): in batch mode up to the limit; on demand a sheet is
// fed only once every image counted so far has been released, so a
// frontend that reads one page and stops leaves the rest of the paper in
// the feeder; stop feeds nothing more and counts as the scanning side's
// stop request.
//
// Threads: init, adf_empty and destruction on the scan control's owner
// thread; increment and scan_start/scan_end on the scanning side;
// decrement on the thread that releases images. No lock: the flags and the
// balance are atomics, the release count belongs to the releasing thread,
// the group sizes are fixed by init before a scan starts. wait_for_consumer
// and page_built run on the page-building side (the core's "Scan" thread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "src/base/named_semaphore.h"
#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/scan_ahead_mode.h"
#include "src/base/ref_counted.h"

class IKvdTags;

class CScannedImageCtrl : public IScannedImageCtrl {
 public:
  CScannedImageCtrl() = default;
  ~CScannedImageCtrl() override;
  CScannedImageCtrl(const CScannedImageCtrl&) = delete;
  CScannedImageCtrl& operator=(const CScannedImageCtrl&) = delete;

  long QueryInterface(long, void**) override { return 1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }

  long scan_start() override;
  long increment() override;
  long decrement() override;
  // A stopped batch's end also lets increment pass without waiting (it
  // still counts), and wakes one that waits: nobody may take the pages the
  // scanning side waits to give back.
  long scan_end(long stopped) override;
  // Decoded pages waiting ahead of the application are what the batch's
  // memory holds: the page-building side asks for a new one only while
  // fewer than kDecodedPagesAhead built pages are still to be released,
  // so the rest of the scan-ahead stays compressed in the device's queue.
  // Woken by releases, by a stopped batch's end and by uninit.
  // Their bytes are bounded too ("decoded_mb" of the product ini's
  // [KVDP_MAX_AHEAD_PAGES]): a new page is asked for only while the pages
  // still to be released and one more of the last page's size fit in it,
  // or none is waiting.
  void wait_for_consumer(const std::atomic<bool>& stop, const std::function<void()>& meanwhile = {}) override;
  void page_built(long long bytes) override;
  static constexpr long kDecodedPagesAhead = 4;
  static constexpr long kDefaultDecodedMegabytes = 256;
  // On demand: waits until every image counted so far is released.
  void wait_for_demand(IScanSequenceCallback* stop) override;
  bool application_stop() override { return scan_ahead_mode() == kScanAheadStop; }
  void sheet_scanned(long images) override { m_scanned += images; }
  // Page images the scanning side finished since scan_start.
  long scanned_images() const { return m_scanned; }

  // Reads the limit and the sheet's grouping from the parameters and the
  // product ini and opens the semaphore; call once, before the scan.
  void init(IKvdTags* tags);
  // The batch ended without a stop.
  bool adf_empty() const { return m_adf_empty; }
  // Lets increment, decrement and wait_for_consumer pass without waiting.
  void uninit() {
    m_cancelled = true;
    wake_builder();
  }

  // What init decided (for the scan control's log and for tests).
  long max_ahead_images() const { return m_max_ahead_images; }
  long max_decrement_count() const { return m_max_decrement_count; }
  long max_decrement() const { return m_max_decrement; }
  long long decoded_bytes_limit() const { return m_decoded_bytes_limit; }
  long long decoded_bytes_ahead() const { return m_decoded_bytes; }
  long balance() const { return m_balance; }
  const CNamedSemaphore* semaphore() const { return m_semaphore.get(); }

 private:
  std::unique_ptr<CNamedSemaphore> m_semaphore;  // made by init
  std::atomic<bool> m_adf_empty{false};
  long m_release_count = 1;        // decrement calls within the current group
  long m_max_decrement_count = 1;  // released images per group
  long m_max_decrement = 1;        // units one complete group returns
  long m_max_ahead_images = 0;
  std::atomic<long> m_balance{0};  // increments minus returned units
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_stopped{false};  // the batch was stopped: no more waits
  std::atomic<long> m_waiting{0};      // increments inside their wait
  // Built pages and the units releases gave back, both since scan_start
  // (units count images as the device gives them, like the pages built).
  std::atomic<long> m_built{0};
  std::atomic<long> m_returned{0};
  std::atomic<long> m_scanned{0};  // images of finished sheets since scan_start
  long long m_decoded_bytes_limit = kDefaultDecodedMegabytes << 20;
  // Bytes of the built pages not yet returned, oldest first (returns come
  // in the order the pages were built). Under m_consumer_lock.
  std::deque<long long> m_built_sizes;
  std::atomic<long long> m_decoded_bytes{0};
  std::atomic<long long> m_last_page_bytes{0};
  std::mutex m_consumer_lock;  // m_built_sizes and m_consumer_moved's waits
  std::condition_variable m_consumer_moved;
  void wake_builder();
  void forget_built(long pages);
};

// The page image the application gets: forwards every getter to the inner
// image and, when the application releases it, gives its unit back to the
// limiter (decrement) before releasing the inner image. A scan control
// that drops an image wraps it and releases the wrapper at once, so every
// counted image returns to the limiter exactly once.
class CImageBetweenKvdCoreAndApp : public CRefCounted<IZelImage> {
 public:
  // Adopts the image's reference; limiter may be null.
  CImageBetweenKvdCoreAndApp(IScannedImageCtrl* limiter, IZelImage* image) : m_image(image), m_limiter(limiter) {}
  CImageBetweenKvdCoreAndApp(const CImageBetweenKvdCoreAndApp&) = delete;
  CImageBetweenKvdCoreAndApp& operator=(const CImageBetweenKvdCoreAndApp&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  unsigned char* img() override { return m_image ? m_image->img() : nullptr; }
  long width() override { return m_image ? m_image->width() : 0; }
  long height() override { return m_image ? m_image->height() : 0; }
  long xdpi() override { return m_image ? m_image->xdpi() : 0; }
  long ydpi() override { return m_image ? m_image->ydpi() : 0; }
  long spp() override { return m_image ? m_image->spp() : 0; }
  long bps() override { return m_image ? m_image->bps() : 0; }
  long sync() override { return m_image ? m_image->sync() : 0; }
  long size() override { return m_image ? m_image->size() : 0; }
  long comptype() override { return m_image ? m_image->comptype() : 0; }
  long compinfo() override { return m_image ? m_image->compinfo() : 0; }

 protected:
  ~CImageBetweenKvdCoreAndApp() override;

 private:
  IZelImage* m_image;             // owned reference
  IScannedImageCtrl* m_limiter;   // borrowed
};

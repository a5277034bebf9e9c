/*
 * Paces the scanning side and the page builder against the application's releases. A semaphore
 * sized by init blocks increment until decrement posts units back for a complete group of released
 * images. Separately, wait_for_consumer holds the builder while too many built pages, or too many
 * of their bytes, are not yet returned. decrement feeds both and wakes the waiters on
 * m_consumer_moved, as do uninit and a stopped scan_end.
 */
#include "src/pipeline/scan_ahead_limiter.h"

#include <chrono>

#include "border/kvd_parameter_ids.h"
#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/tags/sdk_tag.h"

namespace {

constexpr long kDefaultMaxAhead = 10;
constexpr long kSplitFolioMaxAhead = 5000;

long read_tag(IKvdTags* tags, int id, long long fallback) {
  long long value = fallback;
  if (tags) tags->get(id, &value);
  return static_cast<long>(value);
}

}  // namespace

void CScannedImageCtrl::init(IKvdTags* tags) {
  m_release_count = m_max_decrement_count = m_max_decrement = 1;

  long v = read_tag(tags, KVDP_ID_MAX_AHEAD_PAGES, kDefaultMaxAhead);
  WriteLog("KVDP_MAX_AHEAD_PAGES:%d", static_cast<int>(v));
  if (v <= 0) v = kDefaultMaxAhead;
  // An ini count of 0 or less would stop the scanner before its first
  // image for good: it leaves the parameter's limit in force.
  const long ini_count = zelsdk_get_private_profile_int("KVDP_MAX_AHEAD_PAGES", "count", static_cast<int>(v));
  if (ini_count > 0) v = ini_count;

  const long folio = read_tag(tags, KVDP_ID_FOLIO, 0);
  const long duplex = read_tag(tags, KVDP_ID_FEEDER, 0);
  // With folio or duplex a complete group returns two units, so an odd limit is rounded up: 5
  // gives 6, 4 stays 4.
  if (folio != 0 || duplex != 0) v = (v + 1) & ~1L;

  const long front = read_tag(tags, KVDP_ID_WINDOWCOUNT_FRONT, 1);
  const long back = read_tag(tags, KVDP_ID_WINDOWCOUNT_BACK, 1);
  m_max_decrement_count = duplex ? front + back : front;

  const long split = read_tag(tags, KVDP_ID_SPLITIMAGE, 0);
  if (split == 0 && folio) {
    // Duplex with one window a side makes a group of 2, halved to 1 here: each released image
    // returns two units.
    if (m_max_decrement_count > 1) m_max_decrement_count /= 2;
    m_max_decrement = 2;
  } else if (split == 0) {
    m_max_decrement = duplex ? 2 : 1;
  } else if (folio) {
    m_max_decrement_count = 1;
    m_max_decrement = 2;
    // Overrides the parameter and the ini count alike.
    v = kSplitFolioMaxAhead;
    WriteLog("m_max_decrement_count is not decided. so v is %d", static_cast<int>(v));
  } else {
    // Duplex with one window a side now needs 4 releases to return 2 units.
    m_max_decrement_count *= 2;
    m_max_decrement = duplex ? 2 : 1;
  }
  WriteLog("Max ahead images : %d, max decrement count : %d, max decrement : %d", static_cast<int>(v),
           static_cast<int>(m_max_decrement_count), static_cast<int>(m_max_decrement));

  const long megabytes = zelsdk_get_private_profile_int("KVDP_MAX_AHEAD_PAGES", "decoded_mb",
                                                        static_cast<int>(kDefaultDecodedMegabytes));
  m_decoded_bytes_limit = static_cast<long long>(megabytes > 0 ? megabytes : kDefaultDecodedMegabytes) << 20;
  WriteLog("decoded pages ahead : at most %d, %d MiB", static_cast<int>(kDecodedPagesAhead),
           static_cast<int>(m_decoded_bytes_limit >> 20));

  m_max_ahead_images = v;
  // The name comes from this member's address, so the old semaphore is destroyed before one of the
  // same name is made.
  m_semaphore.reset();
  m_semaphore = std::make_unique<CNamedSemaphore>("/0x%p", &m_semaphore, static_cast<unsigned>(v));
}

// m_balance, m_release_count and the semaphore's units carry over from before; only flags and
// per-batch counters restart.
long CScannedImageCtrl::scan_start() {
  m_adf_empty = false;
  m_cancelled = false;
  m_stopped = false;
  m_built = 0;
  m_returned = 0;
  m_scanned = 0;
  {
    std::lock_guard<std::mutex> guard(m_consumer_lock);
    m_built_sizes.clear();
    m_decoded_bytes = 0;
  }
  m_last_page_bytes = 0;
  return 0;
}

void CScannedImageCtrl::page_built(long long bytes) {
  {
    std::lock_guard<std::mutex> guard(m_consumer_lock);
    m_built_sizes.push_back(bytes);
    m_decoded_bytes += bytes;
  }
  m_last_page_bytes = bytes;
  ++m_built;
}

// Stops early when fewer sizes are recorded than units returned, so m_decoded_bytes stays the sum
// of the deque.
void CScannedImageCtrl::forget_built(long pages) {
  std::lock_guard<std::mutex> guard(m_consumer_lock);
  for (; pages > 0 && !m_built_sizes.empty(); --pages) {
    m_decoded_bytes -= m_built_sizes.front();
    m_built_sizes.pop_front();
  }
}

// Callers change the atomics without the lock. Taking it once here means a waiter either has yet
// to check them or already sleeps, so the notify cannot fall between its check and its wait.
void CScannedImageCtrl::wake_builder() {
  { std::lock_guard<std::mutex> guard(m_consumer_lock); }
  m_consumer_moved.notify_all();
}

void CScannedImageCtrl::wait_for_consumer(const std::atomic<bool>& stop, const std::function<void()>& meanwhile) {
  // A release that never comes (a page kept by something that waits for
  // more) must not hold the batch: after this long without one the
  // builder goes on.
  constexpr auto kWithoutRelease = std::chrono::milliseconds(2000);
  const auto slice = meanwhile ? std::chrono::milliseconds(2) : std::chrono::milliseconds(20);
  // The sides of one sheet always fit: a stage that needs them together
  // cannot wait for ever on the byte bound, which therefore never times out.
  auto over_bytes = [&] {
    const long ahead = m_built - m_returned;
    // With a 256 MiB limit, groups of 2 and pages of 70 MiB, three waiting pages block the next
    // (210 + 70 = 280), though the page count alone would allow a fourth.
    return ahead >= m_max_decrement_count && m_decoded_bytes + m_last_page_bytes > m_decoded_bytes_limit;
  };
  auto waiting = [&] {
    return !m_cancelled && !m_stopped && !stop && (m_built - m_returned >= kDecodedPagesAhead || over_bytes());
  };
  if (!waiting()) return;
  std::unique_lock<std::mutex> lock(m_consumer_lock);
  long returned = m_returned;
  auto moved = std::chrono::steady_clock::now();
  while (waiting()) {
    if (meanwhile) {
      lock.unlock();
      meanwhile();
      lock.lock();
      // A notify sent while meanwhile ran reached no waiter, so the condition is checked again
      // before sleeping.
      if (!waiting()) break;
    }
    m_consumer_moved.wait_for(lock, slice);
    const auto now = std::chrono::steady_clock::now();
    // The timeout restarts at each release and while the byte bound holds; only a standstill at
    // the page count runs it out.
    if (m_returned != returned || over_bytes()) {
      returned = m_returned;
      moved = now;
    } else if (now - moved >= kWithoutRelease) {
      WriteLog("wait_for_consumer(): no page released for %d ms, going on",
               static_cast<int>(kWithoutRelease.count()));
      return;
    }
  }
}

void CScannedImageCtrl::wait_for_demand(IScanSequenceCallback* stop) {
  // Slices: a change to batch mode (or a stop from a signal handler) wakes
  // nobody, the waiter sees it at its next look.
  constexpr auto kSlice = std::chrono::milliseconds(20);
  auto waiting = [&] {
    return !m_cancelled && !m_stopped && scan_ahead_mode() == kScanAheadOnDemand && m_balance > 0 &&
           !(stop && stop->stop_request());
  };
  if (!waiting()) return;
  WriteLog("wait_for_demand(): %d images not released; no sheet is fed before the application asks",
           static_cast<int>(m_balance));
  // Inside the loop stop_request runs with m_consumer_lock held, so it must not call page_built or
  // decrement, which take the same lock.
  std::unique_lock<std::mutex> lock(m_consumer_lock);
  while (waiting()) m_consumer_moved.wait_for(lock, kSlice);
  WriteLog("wait_for_demand() end");
}

long CScannedImageCtrl::increment() {
  WriteLog("increment() start");
  if (m_cancelled) {
    WriteLog("increment() end(cancel)");
    return 0;
  }
  ++m_waiting;
  if (m_semaphore && !m_stopped) m_semaphore->wait();
  --m_waiting;
  // Added only after the wait, so wait_for_demand does not count an image whose unit is still
  // awaited.
  ++m_balance;
  WriteLog("increment() end");
  return 0;
}

long CScannedImageCtrl::decrement() {
  // The count starts at 1: with groups of 2 the first release only raises it to 2, the second
  // returns the units and resets it.
  if (m_release_count != m_max_decrement_count) {
    ++m_release_count;
    return 0;
  }
  WriteLog("decrement() start");
  if (m_cancelled) {
    WriteLog("decrement() end(cancel)");
    return 0;
  }
  for (long i = 0; i < m_max_decrement; ++i) {
    if (m_semaphore) m_semaphore->post();
    --m_balance;
    m_release_count = 1;
  }
  forget_built(m_max_decrement);
  m_returned += m_max_decrement;
  wake_builder();
  if (m_max_decrement == 1)
    WriteLog("decrement() end");
  else
    WriteLog("decrement() end x%d", static_cast<int>(m_max_decrement));
  return 0;
}

long CScannedImageCtrl::scan_end(long stopped) {
  if (stopped == 0) {
    m_adf_empty = true;
    return 0;
  }
  // An increment that saw m_stopped still false is counted in m_waiting
  // before it waits: it gets a post.
  m_stopped = true;
  for (long i = m_waiting; i > 0; --i)
    if (m_semaphore) m_semaphore->post();
  wake_builder();
  return 0;
}

CScannedImageCtrl::~CScannedImageCtrl() {
  uninit();
  const long balance = m_balance;
  // A last group not released in full can leave its one or two units out, hence the milder
  // message.
  if (balance == 1 || balance == 2) {
    WriteLog("WARNING:increment-decrement counter : %d", static_cast<int>(balance));
    WriteLog(
        "WARNING:The scan thread got the counter up but driver did not get image. This is not bug, but the "
        "counter(0) after scanning is ideal.");
  } else {
    WriteLog("increment-decrement counter : %d %s", static_cast<int>(balance),
             balance == 0 ? "OK" : "NG something wrong happened.");
  }
  m_semaphore.reset();
}

// The limiter is borrowed and CScannedImageCtrl's AddRef keeps no count, so it must outlive every
// wrapper made on it.
CImageBetweenKvdCoreAndApp::~CImageBetweenKvdCoreAndApp() {
  if (m_limiter) m_limiter->decrement();
  if (m_image) m_image->Release();
}

// Page building of one sheet: its JPEG chunks joined (or a duplex stream
// split straight from them), the sides decoded and aligned and handed to the
// window emulation (window_emulation.h). CSheetBuilds builds a few sheets at
// once, each on a thread of its own, and hands them out in the order they
// were started.
//
// Threads: build_sheet runs on any thread; it reads the settings and takes
// buffers from the pool (which has its own lock). A CSheetBuilds belongs to
// one thread (the one that asks the device side for pages); its sheets are
// touched by their building thread only until it has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CPageBufferPool;
class CSettingsFramework;
class CStreamCmd;
class CZelImageInformationCmd;
class IZelImage;

// What a sheet gave the end sequence, and what its building made of it.
struct SheetParts {
  SheetParts() = default;
  SheetParts(const SheetParts&) = delete;
  SheetParts& operator=(const SheetParts&) = delete;
  ~SheetParts();
  void delete_chunks();

  std::vector<CStreamCmd*> chunks;                // owned, in arrival order
  CZelImageInformationCmd* front_info = nullptr;  // owned
  CZelImageInformationCmd* back_info = nullptr;
  IZelImage* front = nullptr;  // owned references, set by the building
  IZelImage* back = nullptr;
  long error = 0;  // VS3_* code of a sheet whose building failed
};

// Builds the sheet's sides from its chunks as the settings ask (simplex,
// duplex or simulated duplex; the side not requested dropped with its
// information). Afterwards the chunks are gone; the sides are set, or
// error: VS3_NODEVICE for data that do not decode (no side then),
// VS3_NOMEM, VS3_EXCEPTION.
void build_sheet(SheetParts& sheet, CSettingsFramework* settings, CPageBufferPool* pool);

class CSheetBuilds {
 public:
  // at_once: sheets built at the same time, each on a thread of its own;
  // 0 or less builds each sheet on the caller's thread as it is started.
  CSheetBuilds(CSettingsFramework* settings, CPageBufferPool* pool, long at_once);
  CSheetBuilds(const CSheetBuilds&) = delete;
  CSheetBuilds& operator=(const CSheetBuilds&) = delete;
  // Waits for every building sheet and drops them all.
  ~CSheetBuilds();

  bool empty() const { return m_sheets.empty(); }
  // Another sheet would be built alongside those building now (never
  // without threads of their own).
  bool room() const { return m_threads && static_cast<long>(m_sheets.size()) < m_at_once; }
  bool oldest_built() const;
  // Waits at most for the given time for the oldest sheet to be built.
  void wait_for_oldest(std::chrono::milliseconds most);
  // Starts building the sheet; on the caller's thread when no threads are
  // asked for or none can be started.
  void start(std::unique_ptr<SheetParts> sheet);
  // The oldest sheet, once built (waits for it); null when none is there.
  std::unique_ptr<SheetParts> take_oldest();
  // Waits for every sheet and drops them.
  void drop_all();

 private:
  struct Building;
  static void* build_body(void* building);

  CSettingsFramework* m_settings;
  CPageBufferPool* m_pool;
  long m_at_once;
  bool m_threads;
  std::deque<std::unique_ptr<Building>> m_sheets;  // oldest first
  // A building thread tells of its end under m_lock.
  std::mutex m_lock;
  std::condition_variable m_built;
};

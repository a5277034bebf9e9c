/*
 * Turns one sheet's JPEG chunks into decoded page images and runs several such builds side by
 * side. build_sheet picks a simplex, duplex or simulated duplex path from the settings, leaves the
 * sides in SheetParts and turns failures into its error code. CSheetBuilds queues sheets in the
 * order they were started; a building thread signals its end through the shared lock and condition
 * variable, and the owner joins it before taking the sheet. The builds share the settings and the
 * page pool, so the settings must stay unchanged while a sheet is being built.
 */
#include "vs/src/sequences/sheet_build.h"

#include <new>

#include "src/base/zelthread.h"
#include "src/pipeline/page_buffer_pool.h"
#include "src/pipeline/sdk_image.h"
#include "src/pipeline/sdk_information.h"
#include "src/vs/interface/virtual_scanner.h"
#include "src/vs/interface/vs_log.h"
#include "src_ip/sdk_jpeg.h"
#include "src_ip/zelsdk_bmp.h"
#include "vs/src/commands/command_stream.h"
#include "vs/src/sequences/cut_off_set_image.h"
#include "vs/src/sequences/endsequence_framework.h"
#include "vs/src/sequences/jpeg_line_count.h"
#include "vs/src/sequences/scansequence_framework.h"
#include "vs/src/sequences/sheet_data_bound.h"
#include "vs/src/sequences/window_emulation.h"
#include "vs/src/settings/settings_framework.h"

namespace {

// One side's decoding on a thread of its own.
struct SideDecoding {
  // In and out: the decoder gets the address of this pointer and may put another image there, so
  // read it again only after the thread has been joined.
  IZelImage* side;
  long long bound;
  IPageBufferPool* pool;
};

void* decode_side(void* job) {
  auto* decoding = static_cast<SideDecoding*>(job);
  zelsdk_jpeg_decomp(&decoding->side, nullptr, decoding->bound, decoding->pool);
  return nullptr;
}

long page_offset_lines(long ydpi) { return CSettingsFramework::get_scanner_specific_offset(ydpi); }

// A side decoded to the end: raw pixels, and at least the lines its stream
// was built for (0: the length was not known, any count goes).
bool decoded_whole(IZelImage* side, long expected_lines) {
  // Example: with 3300 lines expected, a side of 3299 lines fails; with 0 expected the same side
  // passes, but an empty one still fails.
  return side && side->comptype() == 0 && side->img() && side->height() > 0 && side->height() >= expected_lines;
}

// Drops the reference a member holds and clears it.
template <typename T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Works on local image pointers and stores a side in the sheet only once it has decoded whole, so
// each early exit has to release its own locals.
class SheetBuilder {
 public:
  SheetBuilder(SheetParts& sheet, CSettingsFramework* settings, CPageBufferPool* pool)
      : m_sheet(sheet), m_settings(settings), m_pool(pool) {}

  void build() {
    // The window emulation's new pages take the batch's buffers.
    const CWorkingPoolScope bound(m_pool);
    // Entry 0 says how the scanner was run, entry 1 what was requested. They can differ, so a
    // sheet scanned duplex may have one side dropped after building.
    if (m_settings->scancmd(0).duplex()) {
      if (is_simulation(m_settings))
        build_simulated_duplex();
      else
        build_real_duplex();
      drop_unrequested_side();
    } else {
      build_simplex();
    }
  }

 private:
  // Window copy sized from the page information, and that information.
  void sized_window(CWindow& window, CStreamCmd& page_information, long margins) {
    const long mud = m_settings->mode().mud();
    if (m_sheet.front_info) m_sheet.front_info->information(0, &page_information);
    // A width of 0 or less means none was reported, and the copied window keeps its own.
    if (page_information.autosize_width() > 0) window.width(page_information.autosize_width());
    // With a reported length of 0 this leaves just the offset and the margins, which is no real
    // page height; callers then measure the stream instead.
    window.length(page_information.autosize_length() + CSettingsFramework::get_scanner_specific_offset(mud) +
                  margins * CSettingsFramework::margin_1200dpi());
    vs_log("   autosize_width = %ld,  length = %ld", static_cast<long>(page_information.autosize_width()),
           static_cast<long>(window.width()));
    vs_log("   autosize_length = %ld,  length = %ld", static_cast<long>(page_information.autosize_length()),
           static_cast<long>(window.length()));
  }

  void build_simplex() {
    CWindow window(m_settings->window(0));
    CStreamCmd page_information(CStreamCmd::DT_PAGE_INFORMATION, 0);
    sized_window(window, page_information, 1);
    CVSKVDSDKImage* stream = stream_list2image(m_sheet.chunks, window, m_settings->mode().mud(), false);
    // No side is set and the error stays as it was, so an error of 0 alone does not prove that
    // there is a page.
    if (!stream) return;
    long expected = stream->height();
    // Without a reported length the height comes from the JPEG data itself, and expected drops to
    // 0 so that the line check accepts any count above zero.
    if (page_information.autosize_length() <= 0) {
      stream->height(get_jpeg_length(stream));
      expected = 0;
    }
    IZelImage* page = stream;
    if (!decode_or_reject(page, expected)) return;
    write_debug_bmp_file("decomp", page);
    CWindowEmulation(m_settings).simplex_page(&page);
    m_sheet.front = page;
  }

  void build_real_duplex() {
    CWindow window(m_settings->window(0));
    CStreamCmd page_information(CStreamCmd::DT_PAGE_INFORMATION, 0);
    sized_window(window, page_information, 2);
    const long mud = m_settings->mode().mud();
    IZelImage* front = nullptr;
    IZelImage* back = nullptr;
    const long split = split_duplex_chunks(m_sheet.chunks, window, mud, &front, &back);
    // Three outcomes: negative rejects the sheet, 0 means both sides were split straight from the
    // chunks, and positive falls back to joining the chunks and separating the joined stream.
    if (split < 0) {
      reject();
      return;
    }
    if (split > 0) {
      CVSKVDSDKImage* stream = stream_list2image(m_sheet.chunks, window, mud, true);
      if (!stream) return;
      front = stream;
      zelsdk_separate_jpeg(&front, &back);
    }
    // Taken before decoding, while the height is still the one the stream was built for; both
    // sides are measured against it.
    long expected = back ? back->height() : 0;
    if (page_information.autosize_length() <= 0) {
      for (IZelImage* side : {front, back})
        if (side) static_cast<CVSKVDSDKImage*>(side)->height(get_jpeg_length(side));
      expected = 0;
    }
    // The back decodes on a thread of its own while the front decodes here.
    SideDecoding back_decoding{back, side_pixel_bound(*m_settings), m_pool};
    zelthread back_thread;
    const bool concurrent = back && back_thread.start(decode_side, &back_decoding);
    zelsdk_jpeg_decomp(&front, nullptr, back_decoding.bound, m_pool);
    if (concurrent)
      back_thread.join();
    else if (back)
      decode_side(&back_decoding);
    // Only valid after the join or the decoding on this thread, since until then the other thread
    // may still replace the pointer.
    back = back_decoding.side;
    // One bad side discards both, so a duplex sheet never goes on with half its pages.
    if (!back || !decoded_whole(front, expected) || !decoded_whole(back, expected)) {
      front->Release();
      if (back) back->Release();
      reject();
      return;
    }
    write_debug_bmp_file("decomp", front);
    write_debug_bmp_file("decomp", back);
    // The back sensor sits behind the front one: drop the front's first and
    // the back's last lines of that distance. Only decoded sides are cut.
    const long offset = page_offset_lines(front->ydpi());
    if (front->comptype() == 0) {
      // If the wrapper cannot be allocated, the side stays uncut and the sheet still goes on.
      if (IZelImage* cut = new (std::nothrow) CCutOffSetImage(front, offset)) front = cut;
    }
    if (back && back->comptype() == 0) {
      if (IZelImage* cut = new (std::nothrow) CCutOffSetImage(back, -offset)) back = cut;
    }
    CWindowEmulation(m_settings).duplex_page(&front, &back);
    m_sheet.front = front;
    m_sheet.back = back;
  }

  void build_simulated_duplex() {
    CWindow window(m_settings->window(0));
    CStreamCmd page_information(CStreamCmd::DT_PAGE_INFORMATION, 0);
    const long mud = m_settings->mode().mud();
    if (m_sheet.front_info) m_sheet.front_info->information(0, &page_information);
    window.width(page_information.autosize_width());
    window.length(page_information.autosize_length() + CSettingsFramework::get_scanner_specific_offset(mud) +
                  2 * CSettingsFramework::margin_1200dpi());
    CVSKVDSDKImage* stream = stream_list2image(m_sheet.chunks, window, mud, false);
    if (!stream) return;
    const long expected = page_information.autosize_length() > 0 ? stream->height() : 0;
    IZelImage* front = stream;
    if (!decode_or_reject(front, expected)) return;
    m_sheet.front = front;
    // The stream is decoded as a single page and the back is a clone of it; neither the sensor cut
    // nor the window emulation runs on this path.
    m_sheet.back = zelsdk_clone_vskvdsdk_image(front);
  }

  // Decodes a side's stream in place; false, with the sheet rejected, when
  // it does not decode whole.
  bool decode_or_reject(IZelImage*& side, long expected_lines) {
    zelsdk_jpeg_decomp(&side, nullptr, side_pixel_bound(*m_settings), m_pool);
    if (decoded_whole(side, expected_lines)) return true;
    side->Release();
    reject();
    return false;
  }

  // No side of a sheet whose data do not decode is handed out; the sheet
  // ends the batch like a device that stopped answering.
  void reject() {
    vs_log("CFrameworkEndSequence::on_page_end() image data do not decode");
    // Covers only what the sheet already holds; callers release their local images first. The page
    // information stays with the sheet.
    release(m_sheet.front);
    release(m_sheet.back);
    m_sheet.error = VS3_NODEVICE;
  }

  void drop_unrequested_side() {
    CScanCmd& requested = m_settings->scancmd(1);
    if (requested.duplex()) return;
    // Example: a main window of 1 keeps the back and drops the front, so the only page is then in
    // back and front is null. This must follow the building, which reads front_info for the sizes.
    if (requested.main_window() != 0) {
      release(m_sheet.front);
      release(m_sheet.front_info);
    } else {
      release(m_sheet.back);
      release(m_sheet.back_info);
    }
  }

  SheetParts& m_sheet;
  CSettingsFramework* m_settings;
  CPageBufferPool* m_pool;
};

}  // namespace

// Whoever takes a side out of the sheet must clear the pointer or hold a reference of its own, or
// the image is released here under it.
SheetParts::~SheetParts() {
  delete_chunks();
  release(front_info);
  release(back_info);
  release(front);
  release(back);
}

void SheetParts::delete_chunks() {
  for (CStreamCmd* chunk : chunks) delete chunk;
  // Clearing matters because build_sheet deletes the chunks and the destructor calls this again.
  chunks.clear();
}

void build_sheet(SheetParts& sheet, CSettingsFramework* settings, CPageBufferPool* pool) {
  vs_log("CFrameworkEndSequence::on_page_end() start");
  try {
    SheetBuilder(sheet, settings, pool).build();
  } catch (const std::bad_alloc& error) {
    vs_log("std::bad_alloc is thrown:%s", error.what());
    sheet.error = VS3_NOMEM;
  } catch (...) {
    sheet.error = VS3_EXCEPTION;
    vs_log("CFrameworkEndSequence::on_page_end() end (error)");
  }
  // Outside the try block, so the chunks go on failure too, and a built sheet waiting in the queue
  // does not hold its compressed data.
  sheet.delete_chunks();
  vs_log("CFrameworkEndSequence::on_page_end() end");
}

// Held by pointer in the queue, so the address given to the thread stays valid while the queue
// grows or shrinks.
struct CSheetBuilds::Building {
  CSheetBuilds* owner;
  std::unique_ptr<SheetParts> sheet;
  zelthread thread;
  std::atomic<bool> built{false};
};

void* CSheetBuilds::build_body(void* building) {
  auto* b = static_cast<Building*>(building);
  build_sheet(*b->sheet, b->owner->m_settings, b->owner->m_pool);
  {
    // Without the lock, the flag could be set and the signal sent between a waiter's check and its
    // sleep, and the waiter would sleep on until its time-out.
    std::lock_guard<std::mutex> guard(b->owner->m_lock);
    b->built.store(true, std::memory_order_release);
  }
  b->owner->m_built.notify_all();
  return nullptr;
}

// Example: 3 allows three threads; 0 or -2 gives a limit of 1 and no threads, so start builds on
// the caller's thread.
CSheetBuilds::CSheetBuilds(CSettingsFramework* settings, CPageBufferPool* pool, long at_once)
    : m_settings(settings), m_pool(pool), m_at_once(at_once > 1 ? at_once : 1), m_threads(at_once > 0) {}

// The building threads use the lock and the condition variable, so they must all be joined before
// those members are destroyed.
CSheetBuilds::~CSheetBuilds() { drop_all(); }

bool CSheetBuilds::oldest_built() const {
  // The acquire pairs with the release in build_body: once this returns true, the sheet's results
  // are visible to the caller.
  return !m_sheets.empty() && m_sheets.front()->built.load(std::memory_order_acquire);
}

void CSheetBuilds::wait_for_oldest(std::chrono::milliseconds most) {
  if (m_sheets.empty()) return;
  Building* oldest = m_sheets.front().get();
  std::unique_lock<std::mutex> lock(m_lock);
  // Returns on a finished build or on time-out without telling which, so ask oldest_built
  // afterwards. A sheet that is already built returns at once.
  m_built.wait_for(lock, most, [oldest] { return oldest->built.load(std::memory_order_acquire); });
}

// Does not check the limit itself; ask room first. Owner and sheet are filled in before the thread
// starts because the thread reads both.
void CSheetBuilds::start(std::unique_ptr<SheetParts> sheet) {
  auto building = std::make_unique<Building>();
  building->owner = this;
  building->sheet = std::move(sheet);
  if (!m_threads || !building->thread.start(&CSheetBuilds::build_body, building.get()))
    build_body(building.get());
  m_sheets.push_back(std::move(building));
}

std::unique_ptr<SheetParts> CSheetBuilds::take_oldest() {
  if (m_sheets.empty()) return nullptr;
  std::unique_ptr<Building> oldest = std::move(m_sheets.front());
  m_sheets.pop_front();
  // Blocks until the build ends, even if a later sheet is already done: with A started before B, A
  // comes out first. Sheets built on the caller's thread pass here too, so join has to accept a
  // thread that was never started.
  oldest->thread.join();
  return std::move(oldest->sheet);
}

// Each returned sheet is destroyed at once, which frees its images before the next one is waited
// for.
void CSheetBuilds::drop_all() {
  while (!m_sheets.empty()) take_oldest();
}

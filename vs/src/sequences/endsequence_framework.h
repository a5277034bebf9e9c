// The device end sequence: collects a sheet's JPEG chunks and page
// information from the device scan sequence's messages and has its pages
// built (sheet_build.h: joined or split, decoded, window emulation), a few
// sheets at once ([KVDP] KVDP_BUILD_SHEETS of the product ini, default 0:
// each sheet is built on the asking thread at its page end); the device-side
// end-sequence runner then takes the pages out one side at a time, in sheet
// order. Device errors, and a sheet that fails to build, become a stored
// code answered once no page before it is left.
//
// Threads: every handler and get_image/get_information run on the thread
// that asks the device-side scan control for a page; the object has no
// lock (the queue is the meeting point with the scan sequence, the sheets
// being built are their threads' own until they end).
#pragma once

#include <memory>
#include <vector>

#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/sdk_information.h"
#include "src/pipeline/sdk_message.h"
#include "vs/src/sequences/sheet_build.h"

class CPageBufferPool;
class CSettingsFramework;
class CStreamCmd;
class CVSKVDSDKImage;
class CWindow;

class CFrameworkEndSequence : public IEndSequence {
 public:
  // queue and settings are borrowed.
  CFrameworkEndSequence(IMessageQueue* queue, CSettingsFramework* settings);
  CFrameworkEndSequence(const CFrameworkEndSequence&) = delete;
  CFrameworkEndSequence& operator=(const CFrameworkEndSequence&) = delete;

  long QueryInterface(long iid, void** object) override;
  long AddRef() override;
  long Release() override;

  long on_batch_start(IZelMessage* message) override;
  long on_page_start(IZelMessage* message) override;
  long on_image_start(IZelMessage* message) override;
  long on_image(IZelMessage* message) override;
  long on_image_end(IZelMessage* message) override;
  long on_info_start(IZelMessage* message) override;
  long on_info(IZelMessage* message) override;
  long on_info_end(IZelMessage* message) override;
  long on_page_end(IZelMessage* message) override;
  long on_error(IZelMessage* message) override;
  long on_batch_end(IZelMessage* message) override;
  // The front page, else the back page (0), of the oldest sheet built;
  // kEndSequenceReadQueued (read what is queued without waiting, then ask
  // again) while that sheet is still being built and another could be
  // built alongside it from messages already queued; else it waits for
  // that sheet. With no sheet the stored error code, or 16 (no image, read
  // the next page) while none is stored; *out then untouched.
  long get_image(IZelImage** out) override;
  bool pages_pending() override { return m_front || m_back || !m_builds->empty(); }
  bool reads_ahead() override { return may_read_ahead(); }
  // out: an IZelImageInformation**; the front information object, else the
  // back one (null when both were taken); always 0.
  long get_information(long id, void* out) override;

 protected:
  ~CFrameworkEndSequence() override;

 private:
  // The oldest sheet built becomes the one handed out; a sheet that failed
  // stores its error and drops the sheets after it.
  void take_built_sheet();
  bool may_read_ahead();
  void replace_front(IZelImage* page);
  void replace_back(IZelImage* page);

  long m_ref = 1;
  // Scan-parameter page 6 of this side decides about software gamma.
  unsigned char m_side_selector = 1;
  IMessageQueue* m_queue;
  CSettingsFramework* m_settings;
  long m_error = 0;
  bool m_batch_ended = false;
  // The sheet whose messages are being read.
  std::unique_ptr<SheetParts> m_reading;
  // The sheet being handed out: its sides and information (owned).
  IZelImage* m_front = nullptr;
  IZelImage* m_back = nullptr;
  CZelImageInformationCmd* m_front_info = nullptr;
  CZelImageInformationCmd* m_back_info = nullptr;
  // Decoded sides' pixel buffers of this batch (owned reference; the pages
  // hold their own); closed at the batch's end.
  CPageBufferPool* m_pool;
  // Declared last: destroyed first, it waits for the sheets still building.
  std::unique_ptr<CSheetBuilds> m_builds;
};

// Joins the chunks into one JPEG image (comptype 1) sized from the window:
// a fresh start of image and JFIF block, the first chunk without its own
// start of image, every further chunk whole, never beyond the image's
// buffer; the first frame header then states the image's width and height.
// Deletes every chunk and empties the list. Null when no image or buffer
// can be made.
CVSKVDSDKImage* stream_list2image(std::vector<CStreamCmd*>& chunks, CWindow& window, long mud, bool duplex);

// The duplex split straight from the chunks: the two side streams that
// joining them (stream_list2image, duplex) and splitting the joined stream
// (zelsdk_separate_jpeg) give, byte for byte, without the joined copy.
// 0: *front and *back hold the sides, the chunks are deleted. -1: the split
// failed (no complete header, no memory), the chunks are deleted. 1: only
// the joined form gives these bytes (a first chunk of at most two bytes, a
// frame header beyond the stream's first 64 KiB); chunks untouched.
long split_duplex_chunks(std::vector<CStreamCmd*>& chunks, CWindow& window, long mud, IZelImage** front,
                         IZelImage** back);

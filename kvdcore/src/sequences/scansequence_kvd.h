// CScanSequenceKvd, the model's core-side scan sequence: the first stage of
// the core pipeline. At a batch's start it writes the batch's settings to
// the virtual scanner, sends SCAN and starts the virtual scanner; then it
// relays every page side the virtual scanner delivers as a run of pipeline
// messages until the virtual scanner reports an error (the end of paper
// included), which leaves as one MID_ERROR with the KVD3_* code.
//
// Threads: main runs on the pipeline's "Scan" thread only.
#pragma once

#include "src/pipeline/pipeline_interfaces.h"
#include "src/base/ref_counted.h"
#include "vs/src/commands/command_catalogue.h"

class CSettingsKvd;
class IKvdTags;
class IVirtualScanner;

class CScanSequenceKvd : public CRefCounted<IScanSequence> {
 public:
  CScanSequenceKvd(IMessageQueue* queue, IVirtualScanner* scanner, CSettingsKvd* settings, IKvdTags* tags,
                   IScannedImageCtrl* limiter);
  CScanSequenceKvd(const CScanSequenceKvd&) = delete;
  CScanSequenceKvd& operator=(const CScanSequenceKvd&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long main(IScanSequenceCallback* callback) override;

  // 0, or 42 for a passport scan without carrier sheet while the device's
  // non-separation key is off.
  long check_scansettings();
  void to_scanner();

  bool duplex();
  long xdpi();
  long ydpi();
  static long quantize_dpi(long dpi);
  static long maximum_paper_length(long tag_value);
  long xoffset_1200dpi();
  bool double_feed_detection_length();
  bool double_feed_detection_ultrasonic();
  bool isNeedScanInColor();

 protected:
  ~CScanSequenceKvd() override = default;

 private:
  long getlong(int id, long fallback);
  void setlong(int id, long value);
  bool lock() { return true; }
  void unlock() {}
  void push(IZelMessage::tagMESSAGE_TYPE type, long long payload);
  void write_window(CWindow& window);

  IMessageQueue* m_queue;              // borrowed
  IScanSequenceCallback* m_callback = nullptr;  // borrowed during main
  CSettingsKvd* m_settings;            // borrowed, may be null
  IVirtualScanner* m_scanner;          // borrowed
  IKvdTags* m_tags;                    // borrowed
  IScannedImageCtrl* m_limiter;        // borrowed
  CInquiryCmd m_inquiry;
  CMode m_mode;
};

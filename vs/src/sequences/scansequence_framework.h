// CFrameworkScanSequence, the model's device scan sequence: the batch loop
// that runs on the device-side "Scan" thread. It sends the captured
// settings in the form the scanner needs (8-bit JPEG over the whole
// window), starts the scan and, sheet by sheet, loads, reads the image
// chunks, the page information and the eject state, and posts everything
// as pipeline messages for the device end sequence.
//
// Threads: main runs on the device-side thread only; the callback's stop
// flag is set elsewhere and read once per sheet. The settings store is
// written here (window [0], page 3 [0], SCAN [0]) before the first message
// and read by the end sequence afterwards.
#pragma once

#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/sdk_message.h"
#include "vs/src/commands/command.h"

class CJpegStreamCheck;
class CSenseCmd;
class CSettingsFramework;
class IScannerConnector;

// The two waits of the sequence: the page-information poll and the
// eject-poll time-out. Tests put a clock of their own in.
class ISequenceClock {
 public:
  virtual ~ISequenceClock() = default;
  virtual void sleep_ms(long milliseconds) = 0;
  virtual long seconds() = 0;
};

// The process's clock (shared, stateless).
ISequenceClock& system_sequence_clock();

class CFrameworkScanSequence : public IScanSequence {
 public:
  static constexpr long kChunkLength = 1L << 20;
  static constexpr long kSenseLength = 64;
  static constexpr int kInformationAttempts = 600;
  static constexpr long kInformationPauseMs = 100;
  static constexpr long kEjectTimeoutSeconds = 120;
  static constexpr long kJpegQuality = 75;

  CFrameworkScanSequence(IMessageQueue* queue, IScannerConnector* connector, CSettingsFramework* settings,
                         ISequenceClock& clock = system_sequence_clock());
  CFrameworkScanSequence(const CFrameworkScanSequence&) = delete;
  CFrameworkScanSequence& operator=(const CFrameworkScanSequence&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override;
  long main(IScanSequenceCallback* callback) override;

  // The bucket the device settings page gets for page 2's maximum paper
  // length (micrometres).
  static long maximum_paper_length_bucket(long length);

 protected:
  ~CFrameworkScanSequence() override;

 private:
  bool to_scanner();
  void send_window();
  bool adjust();
  bool check_no_paper();
  bool scan();
  // Reads the chunks and follows them with stream.
  bool read_image(CJpegStreamCheck& stream);
  // information_width: the page information's automatic-size width.
  bool read_information(CSenseCmd*& pending, long& information_width);
  // A broken stream, or one whose frame is not as wide as the page
  // information says, posts an error.
  bool stream_is_whole(const CJpegStreamCheck& stream, long information_width);

  long write(CCommand& command);
  // REQUEST SENSE with 64 bytes; never null.
  CSenseCmd* request_sense();
  // REQUEST SENSE after a failed command: a sense without a reason becomes
  // the device-not-answering sense.
  CSenseCmd* failure_sense();
  static void mark_device_not_answering(CSenseCmd& sense);
  void post(IZelMessage::tagMESSAGE_TYPE type, long long side);
  void post(IZelMessage::tagMESSAGE_TYPE type, CStreamCmd* reply);
  // Every error ends the batch: its end is recorded before the error is
  // queued, so that whoever gets the error already sees the batch ended.
  void post_error(CSenseCmd* sense);
  void end_batch();

  long m_ref = 1;
  IMessageQueue* m_queue;
  IScannerConnector* m_connector;
  CSettingsFramework* m_settings;
  ISequenceClock& m_clock;
  CScsiCommand* m_scsi;  // owned
  IScanSequenceCallback* m_batch = nullptr;  // borrowed: from batch_start until the end is recorded
};

// True when the stored INQUIRY names the simulated scanner ("VK-SIM").
bool is_simulation(CSettingsFramework* settings);

// scan_sequence_vs (declared in src/pipeline/pipeline_interfaces.h) makes this
// class (count 1), or null for a missing queue, connector or store.

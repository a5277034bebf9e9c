// CIPSequenceKvd, the model's image-processing stage ("IP") of the core
// pipeline. It collects the image and the information object of each page
// side; at a side's end (or, with folio or punch-hole removal, at a
// sheet's end) it decides the colour mode when automatic detection is on,
// runs the per-page image steps, tests for a blank page and emits the page
// again as its own run of messages with a new information object: side
// (353), blank flag (508, 311), double feed (578) and the last error text
// (653).
//
// Duplex sheets (without folio or punch-hole removal): when the product ini's
// [KVDP] KVDP_IP_THREADS (default 2) is 2 or more and the page operations
// allow it, a front side passes its steps on a second thread while the
// stage takes and processes the back; the front is emitted first, as soon
// as the back is done or anything but the back's messages comes. 1 keeps
// every side on the "IP" thread.
//
// Thread use: proc runs on the "IP" thread; a front side's steps may run on
// the stage's second thread with a view of its own. The queues are the
// only objects they share, besides the parameters, which each reads
// through its view under the window selector's lock, and the tone the
// front's colour detection chose, which a back whose detection selects no
// window takes from its front (as on one thread).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "border/kvd_parameter_ids.h"
#include "kvdcore/src/sequences/ipsequence_kvd_operations.h"
#include "kvdcore/src/sequences/ipsequence_kvd_tags.h"
#include "src/pipeline/pipeline_interfaces.h"
#include "src/base/zelthread.h"

class CSettingsKvd;
class IPageBufferPool;

class CIPSequenceKvd : public IMidSequence {
 public:
  // operations: the page operations (the product table unless a test
  // gives its own); all pointers borrowed.
  CIPSequenceKvd(IMessageQueue* in, IMessageQueue* out, CSettingsKvd* settings, CIPPageOperations& operations);
  CIPSequenceKvd(const CIPSequenceKvd&) = delete;
  CIPSequenceKvd& operator=(const CIPSequenceKvd&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override;
  long proc() override;

 protected:
  ~CIPSequenceKvd() override;

 private:
  long getlong(int id, long fallback);
  void select_window(long window) { m_view.set(KVDP_ID_WINDOW_SELECTOR, window); }
  void push(IZelMessage::tagMESSAGE_TYPE type, long long payload);
  void push(IZelMessage::tagMESSAGE_TYPE type, IUnknown* payload);
  void push_error(long long code);
  void push_page(IZelImage* image, long long side, IZelImageInformation* information);
  void on_page_end(IZelMessage* message);
  void on_page_end2(IZelMessage* message);
  struct FrontJob;
  // One side's colour gaps, colour mode, page steps and blank test through
  // `view`; the page, or null when the steps lost it. `job`: the front on
  // the second thread whose side this is.
  IZelImage* process_side(CTagsWrapper& view, IZelImage* image, long side, long* blank, FrontJob* job = nullptr);
  // The side's page with its facts, or the error of a lost page.
  void emit_side(IZelImage* image, long side, long blank);
  // Starts a front side on the second thread; false when it cannot.
  bool start_front(IZelImage* image);
  // Waits for a front side on the second thread and emits it.
  void finish_front();
  static void* front_body(void* job);
  // False when detection is on and its result selects no window: the
  // view's brightness and contrast stay as they were.
  bool detect_colormode(CTagsWrapper& view, IZelImage* image);
  void image_process(CTagsWrapper& view, IZelImage** image);
  bool is_doublefeed(long side);
  std::string last_error() const;
  IZelImage*& pending(long side) { return side == 1 ? m_front : m_back; }
  IZelImageInformation*& information(long side) { return side == 1 ? m_front_info : m_back_info; }
  IZelImageInformation* page_information(long side_fact, long blank);

  long m_ref = 1;
  IMessageQueue* m_in;
  IMessageQueue* m_out;
  CSettingsKvd* m_settings;
  CIPPageOperations& m_ops;
  CTagsWrapper m_view;
  long m_side = 1;  // 1 front, 0 back
  IZelImage* m_front = nullptr;
  IZelImage* m_back = nullptr;
  IZelImageInformation* m_front_info = nullptr;
  IZelImageInformation* m_back_info = nullptr;
  long m_folio_resolution = 0;
  bool m_back_carries_doublefeed = false;
  long m_threads = 1;    // KVDP_IP_THREADS
  bool m_duplex = false;  // the batch feeds both sides (3)
  IPageBufferPool* m_working = nullptr;  // the batch's pool of working copies, while proc runs

  // A front side on the second thread: its own view and its outcome, and
  // its view's brightness and contrast once its colour mode is known.
  struct FrontJob {
    FrontJob(CIPSequenceKvd* owner, const CTagsWrapper& own_view, IZelImage* page)
        : stage(owner), view(own_view), image(page) {}
    CIPSequenceKvd* stage;
    CTagsWrapper view;
    IZelImage* image;
    long blank = 0;
    std::mutex tone_lock;
    std::condition_variable tone_known;
    bool toned = false;
    long tone[4] = {};  // brightness front, back; contrast front, back
    // Called on the front's thread; only the first call counts.
    void publish_tone();
    // Waits for the front's tone and gives it to `to`.
    void take_tone(CTagsWrapper& to);
  };
  std::unique_ptr<FrontJob> m_front_job;
  zelthread m_front_thread;
};

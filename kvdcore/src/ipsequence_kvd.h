// CIPSequenceKvd, the model's image-processing stage ("IP") of the core
// pipeline. It collects the image and the information object of each page
// side; at a side's end (or, with folio or punch-hole removal, at a
// sheet's end) it decides the colour mode when automatic detection is on,
// runs the per-page image steps, tests for a blank page and emits the page
// again as its own run of messages with a new information object: side
// (353), blank flag (508, 311), double feed (578) and the last error text
// (653).
//
// Thread use: proc runs on the "IP" thread only; the queues are the only
// objects it shares, besides the parameters, which it reads through its
// view under the window selector's lock.
#pragma once

#include "kvdcore/src/ipsequence_kvd_operations.h"
#include "kvdcore/src/ipsequence_kvd_tags.h"
#include "src/pipeline_interfaces.h"

class CSettingsKvd;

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
  void select_window(long window) { m_view.set(183, window); }
  void push(IZelMessage::tagMESSAGE_TYPE type, long long payload);
  void push(IZelMessage::tagMESSAGE_TYPE type, IUnknown* payload);
  void push_error(long long code);
  void push_page(IZelImage* image, long long side, IZelImageInformation* information);
  void on_page_end(IZelMessage* message);
  void on_page_end2(IZelMessage* message);
  void detect_colormode();
  void image_process(IZelImage** image);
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
};

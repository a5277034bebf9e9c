// An open SANE handle: the core binding, the option list and the batch in
// progress. Entry points come from the frontend's thread; cancel() may also
// come from a signal handler or another thread. It only raises an atomic
// request, in every state; the next start(), read() or the close ends the
// batch in normal context.
#pragma once

#include <sane/sane.h>

#include "border/iunknown.h"

namespace sanesdk {

class IZelSane : public IUnknown {
 public:
  virtual const SANE_Option_Descriptor* get_option_descriptor(int n) = 0;
  virtual SANE_Status control_option(int n, SANE_Action action, void* value, SANE_Int* info) = 0;
  virtual SANE_Status get_parameters(SANE_Parameters* params) = 0;
  virtual SANE_Status start() = 0;
  virtual SANE_Status read(unsigned char* buffer, int max_length, int* length) = 0;
  virtual void cancel() = 0;
  virtual SANE_Status set_io_mode(int non_blocking) = 0;
  virtual SANE_Status get_select_fd(int* fd) = 0;
  ~IZelSane() override = default;
};

// Marks an entry point of the backend as running (any handle or none): a
// cancel that arrives meanwhile, say from a signal handler, only raises its
// handle's request. sane_vkt600_cancel itself does not use it.
class BackendCall {
 public:
  BackendCall();
  ~BackendCall();
  BackendCall(const BackendCall&) = delete;
  BackendCall& operator=(const BackendCall&) = delete;
};

// A new handle (count 1) or NULL with *status set: SANE_STATUS_NO_MEM for a
// failed allocation, SANE_STATUS_IO_ERROR for anything else (scanner not
// found, a library or entry point missing, the core refusing).
IZelSane* create_sane_ctrl(const char* device_name, const char* vendor_name, long vendor_id,
                           const char* model_name, long product_id, SANE_Status* status);

}  // namespace sanesdk

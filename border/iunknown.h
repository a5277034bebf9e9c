// Base of the core's and the backend's reference-counted objects.
#pragma once

class IUnknown {
 public:
  virtual long QueryInterface(long iid, void** object) = 0;
  virtual long AddRef() = 0;
  virtual long Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

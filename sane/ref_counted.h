// Reference counting of the backend's objects: the count starts at 1 and the
// object deletes itself when it drops to 0. Plain, not atomic: each object is
// used by one thread at a time.
#pragma once

namespace sanesdk {

template <class Interface>
class RefCounted : public Interface {
 public:
  long AddRef() override { return ++m_count; }
  long Release() override {
    long count = --m_count;
    if (count <= 0) {
      delete this;
      return 0;
    }
    return count;
  }

 private:
  long m_count = 1;
};

// The same for IUnknown objects, which answer no other interface.
template <class Interface>
class RefCountedUnknown : public RefCounted<Interface> {
 public:
  long QueryInterface(long, void**) override { return -1; }
};

}  // namespace sanesdk

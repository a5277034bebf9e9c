// Reference counting of the core's objects: the count starts at 1 and the
// object deletes itself when Release drops it to 0; Release answers the
// count left. Plain, not atomic: each object is used by one thread at a
// time.
#pragma once

template <class Interface>
class CRefCounted : public Interface {
 public:
  long AddRef() override { return ++m_ref; }
  long Release() override {
    const long count = --m_ref;
    if (count == 0) delete this;
    return count;
  }

 protected:
  CRefCounted() = default;
  ~CRefCounted() override = default;

 private:
  long m_ref = 1;
};

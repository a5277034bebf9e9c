/*
 * Adapts the core's transport interface to an object created by a library loaded at run time.
 * InitSTI must succeed first: it loads the library, creates the object and initialises it, while
 * the lock and command calls only forward to that object and answer an error code when there is
 * none. USB and network differ just in the library file and in how the init text is obtained.
 * UninitSTI ends the life of the whole adapter.
 */
#include "sane/sti_transport.h"

#include <cstdio>
#include <cstring>

#include "sane/sane_log.h"

namespace sanesdk {

// The operation code alone decides: 0x28 gives 10, 0x12 gives 6, 0xE1 gives 10.
unsigned long command_length(unsigned char code) {
  switch (code) {
    case 0x24: case 0x25: case 0x28: case 0x2A: case 0x31: case 0x3B:
      return 10;
    default:
      return code >= 0xE0 ? 10 : 6;
  }
}

// The prefix may stand anywhere in the name. "network:2:scanner1:pc" skips the version "2" and
// gives "scanner1"; "network:2" has no colon after the version and gives "". An address ends at
// its first colon.
std::string network_address(const char* device_name) {
  if (device_name == nullptr) return "";
  const char* start = strstr(device_name, "network:");
  if (start == nullptr) return "";
  start += strlen("network:");
  const char* version_end = strchr(start, ':');
  if (version_end == nullptr) return "";
  const char* address = version_end + 1;
  size_t length = strcspn(address, ":");
  if (length > 255) length = 255;
  return std::string(address, length);
}

CStiBase::CStiBase(const char* library_file, const std::string& library_directory)
    : m_library_file(library_file), m_library_directory(library_directory) {
  (void)m_count;
}

CStiBase::~CStiBase() {
  // The object's code lives in the library, so it is released before the library is closed.
  release_transport();
  m_dll.close();
}

void CStiBase::release_transport() {
  if (m_usb) m_usb->Release();
  // Cleared so that a second release, for example in the destructor, does nothing.
  m_usb = nullptr;
}

// May be called again: the library and its factory function are kept, but the old transport object
// is released and a new one made. Zero means success; other results come from this function, the
// factory or the object's init. After a failed init the object stays in place until the next call
// or destruction.
long CStiBase::load_and_init(const std::string& init_text) {
  if (m_library_directory.empty()) {
    SaneWriteLog("ERROR:library directory is not known; %s is not loaded", m_library_file);
    fprintf(stderr, "library directory is not known; %s is not loaded\r\n", m_library_file);
    return -1;
  }
  if (!m_dll.loaded()) {
    std::string path = (m_library_directory + m_library_file).substr(0, 255);
    std::string error;
    if (!m_dll.open(path, &error)) {
      SaneWriteLog("dlopen(%s) error %s", path.c_str(), error.c_str());
      fprintf(stderr, "dlopen(%s) error %s\r\n", path.c_str(), error.c_str());
      SaneWriteLog("ERROR:m_dll.load(%s) error %ld", m_library_directory.c_str(), -1L);
      return -1;
    }
    m_create = reinterpret_cast<PFN_CreateZelUSB2>(m_dll.symbol("CreateZelUSB2"));
  }
  if (m_create == nullptr) {
    SaneWriteLog("ERROR:m_dll.load(%s) error %ld", m_library_directory.c_str(), -1L);
    fprintf(stderr, "%s%s lacks CreateZelUSB2\r\n", m_library_directory.c_str(), m_library_file);
    return -1;
  }
  release_transport();
  long result = m_create(&m_usb);
  if (result != 0) return result;
  if (m_usb == nullptr) return -1;
  return m_usb->init(init_text.c_str());
}

// The adapter must have been allocated with new, and its pointer is dead once this returns.
long CStiBase::UninitSTI() {
  delete this;
  return 0;
}

long CStiBase::Lock(unsigned long timeout) {
  // Where long has 64 bits this error is the positive number 2147500037, so it is recognised by
  // being nonzero, not by its sign.
  return m_usb ? m_usb->lock(static_cast<long>(timeout)) : 0x80004005L;
}

long CStiBase::Unlock() { return m_usb ? m_usb->unlock() : 0x80004005L; }

long CStiBase::ExecWrite(char* cdb, char* data, unsigned long length) {
  if (m_usb == nullptr || cdb == nullptr) return 0x80004005L;
  unsigned char* block = reinterpret_cast<unsigned char*>(cdb);
  // The length comes from the first byte, so the caller's block must hold 6 or 10 bytes to match
  // its operation code.
  return m_usb->exec_write(block, static_cast<long>(command_length(block[0])),
                           reinterpret_cast<unsigned char*>(data), static_cast<long>(length));
}

long CStiBase::ExecRead(char* cdb, char* data, unsigned long length) {
  if (m_usb == nullptr || cdb == nullptr) return 0x80004005L;
  unsigned char* block = reinterpret_cast<unsigned char*>(cdb);
  return m_usb->exec_read(block, static_cast<long>(command_length(block[0])),
                          reinterpret_cast<unsigned char*>(data), static_cast<long>(length));
}

// The caller gives the block length here; command_length is not consulted.
long CStiBase::ExecNone(char* cdb, unsigned int cdb_length) {
  if (m_usb == nullptr || cdb == nullptr) return 0x80004005L;
  return m_usb->exec_none(reinterpret_cast<unsigned char*>(cdb), static_cast<long>(cdb_length));
}

long CUsb::InitSTI(char* init_string) { return load_and_init(init_string ? init_string : ""); }

long CNet::InitSTI(char* device_name) {
  // A name without an address yields "", and the transport is still initialised with that empty
  // text.
  std::string address = network_address(device_name);
  long result = load_and_init(address);
  if (result != 0) SaneWriteLog("m_usb->init(%s) error %d", address.c_str(), static_cast<int>(result));
  return result;
}

}  // namespace sanesdk

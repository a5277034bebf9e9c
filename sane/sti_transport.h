// The backend's IZelSti objects handed to the core: CUsb over
// "ZelUSBLinux.so" and CNet over "ZelNWLinux.so". The core calls them from
// its pipeline threads; the transport object serialises each exchange.
#pragma once

#include <string>

#include "border/library_files.h"
#include "sane/border_types.h"
#include "sane/dl_library.h"

namespace sanesdk {

// Command-block length by operation code: 10 for 0x24, 0x25, 0x28, 0x2A,
// 0x31, 0x3B and 0xE0 to 0xFF, else 6.
unsigned long command_length(unsigned char operation_code);

// Address part of "network:<version>:<address>[:<host>]", at most 255
// characters; "" when the name has no such field.
std::string network_address(const char* device_name);

class CStiBase : public IZelSti {
 public:
  CStiBase(const char* library_file, const std::string& library_directory);
  ~CStiBase() override;

  long UninitSTI() override;
  long Lock(unsigned long timeout) override;
  long Unlock() override;
  long SendCustom(void*, int, int, void*, int) override { return -1; }
  long ExecWrite(char* cdb, char* data, unsigned long length) override;
  long ExecRead(char* cdb, char* data, unsigned long length) override;
  long ExecNone(char* cdb, unsigned int cdb_length) override;
  long GetSenseData(unsigned char*, unsigned long) override { return -1; }
  long GetInformationByte() override { return -1; }
  // The transport's busy retries end while stop is true (signal-safe).
  void stop_busy_retries(bool stop) {
    if (IZelUSBLinux2* usb = m_usb) usb->stop_busy_retries(stop);
  }

 protected:
  // Loads the library, makes the transport object and runs its init.
  long load_and_init(const std::string& init_text);

 private:
  void release_transport();

  long m_count = 1;
  DlLibrary m_dll;
  PFN_CreateZelUSB2 m_create = nullptr;
  IZelUSBLinux2* m_usb = nullptr;
  const char* m_library_file;
  std::string m_library_directory;
};

class CUsb : public CStiBase {
 public:
  explicit CUsb(const std::string& library_directory) : CStiBase(ZELUSB_LIBRARY_FILE, library_directory) {}
  long InitSTI(char* init_string) override;
};

class CNet : public CStiBase {
 public:
  explicit CNet(const std::string& library_directory) : CStiBase(ZELNW_LIBRARY_FILE, library_directory) {}
  long InitSTI(char* device_name) override;
};

}  // namespace sanesdk

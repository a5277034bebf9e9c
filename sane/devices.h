// Device discovery: the scanner listed from `lsusb` output (at most one), the
// simulated device of a simulation build of the transport, and the network
// search over `avahi-browse` (never run by the entry points).
// Frontend's thread only.
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

#include "border/iunknown.h"

namespace sanesdk {

class ISaneDevices : public IUnknown {
 public:
  virtual const SANE_Device** get_devices(int local_only) = 0;
  ~ISaneDevices() override = default;
};

// A new device list (count 1). Stores the identity process-wide and sets the
// library directory when none is set yet.
ISaneDevices* create_devices(const char* vendor_name, long vendor_id, const char* model_name, long product_id,
                             const char* device_type);

// "usb:%03ld:%03ld" of the first `lsusb` line with "ID <vendor>:<product>"
// and bus and device above 0; "" when none matches.
std::string find_usb_device(const std::string& lsusb_output, long vendor_id, long product_id);

struct NetworkDevice {
  long ip_version;
  std::string address;
  std::string host_name;
};
// Records of `avahi-browse` output for the model, duplicates removed.
std::vector<NetworkDevice> parse_avahi_output(const std::string& output, const char* model_name);

// True when "<library directory>ZelUSBLinux.so" exports the simulation symbol.
bool transport_is_simulation_build();

}  // namespace sanesdk

/*
 * Builds the list of devices by running lsusb and avahi-browse and picking matching entries out of
 * their text output. Each request starts afresh: a transport library with the simulation symbol
 * yields one fixed entry, otherwise USB is searched first and then, unless only local devices are
 * wanted, the network. The two parsers are plain functions on text and run no program themselves.
 * create_devices records the identity and, for a usable model name, the library directory before
 * it builds the object that searches.
 */
#include "sane/devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "border/library_files.h"
#include "sane/border_types.h"
#include "sane/dl_library.h"
#include "sane/program_output.h"
#include "sane/ref_counted.h"
#include "sane/sane_identity.h"
#include "sane/sane_log.h"

namespace sanesdk {
namespace {

// Empty lines inside the text are kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Up to `width` characters after `marker` read as a number of `base`; -1
// when the line lacks the marker.
long number_after(const std::string& line, const char* marker, size_t width, int base) {
  size_t at = line.find(marker);
  if (at == std::string::npos) return -1;
  std::string digits = line.substr(at + strlen(marker), width);
  // Reading stops at the first character that is not a digit, so "4: " gives 4. Text without
  // digits gives 0, which callers can tell from the -1 of a missing marker.
  return strtol(digits.c_str(), nullptr, base);
}

// Text between the first '[' and the next ']' (at most 255 characters).
std::string bracketed(const std::string& line) {
  size_t open = line.find('[');
  if (open == std::string::npos) return "";
  size_t close = line.find(']', open + 1);
  // Without a closing bracket the rest of the line is taken.
  if (close == std::string::npos) close = line.size();
  return line.substr(open + 1, std::min<size_t>(close - open - 1, 255));
}

std::string upper(const std::string& text) {
  std::string out;
  for (char c : text) out += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

// The SANE record points into the strings beside it, so a record must not be moved, copied or
// edited once add has filled it. Holding records by unique_ptr keeps them in place while the
// vector grows.
struct DeviceRecord {
  std::string name, vendor, model, type;
  SANE_Device device;
};

class CDevices : public RefCountedUnknown<ISaneDevices> {
 public:
  CDevices(const char* vendor_name, long vendor_id, const char* model_name, long product_id, const char* type)
      : m_vendor_name(std::string(vendor_name ? vendor_name : "").substr(0, 15)),
        m_vendor_id(vendor_id),
        m_model_name(std::string(model_name ? model_name : "").substr(0, 31)),
        m_product_id(product_id),
        m_type(std::string(type ? type : "").substr(0, 31)) {}

  // The returned array ends with a null pointer, as SANE expects. The array and its strings belong
  // to this object, and the next call discards them.
  const SANE_Device** get_devices(int local_only) override {
    m_list.clear();
    m_records.clear();
    if (transport_is_simulation_build()) {
      fprintf(stderr, "simulation\r\n");
      add("usb:46010:9999", "simulation scanner");
    } else {
      search_usb();
      if (local_only == 0) search_network();
    }
    for (auto& record : m_records) m_list.push_back(&record->device);
    m_list.push_back(nullptr);
    return m_list.data();
  }

 private:
  void add(const std::string& name, const std::string& type) {
    auto record = std::make_unique<DeviceRecord>();
    record->name = name;
    record->vendor = upper(m_vendor_name);
    record->model = m_model_name;
    record->type = type;
    record->device.name = record->name.c_str();
    record->device.vendor = record->vendor.c_str();
    record->device.model = record->model.c_str();
    record->device.type = record->type.c_str();
    m_records.push_back(std::move(record));
  }

  // Adds at most one device, since find_usb_device stops at the first match. A program that fails
  // or runs out of time leaves the list without a USB entry.
  void search_usb() {
    std::string output;
    switch (run_program({"lsusb"}, &output)) {
      case ProgramRun::kNotStarted:
        SaneWriteLog("lsusb could not be run");
        return;
      case ProgramRun::kTimedOut:
        SaneWriteLog("lsusb did not end within %d ms: killed, no device listed", ProgramBounds().time_limit_ms);
        return;
      case ProgramRun::kRan:
        break;
    }
    std::string name = find_usb_device(output, m_vendor_id, m_product_id);
    if (!name.empty()) add(name, m_type);
  }

  void search_network() {
    std::string output;
    // Resolving supplies the address and host lines the parser needs, and -t makes the program end
    // by itself instead of watching on. A failed run adds nothing and is not logged.
    if (run_program({"avahi-browse", "-d", "local", "_scanner._tcp", "--resolve", "-t"}, &output) != ProgramRun::kRan)
      return;
    for (const NetworkDevice& device : parse_avahi_output(output, m_model_name.c_str())) {
      // The buffer holds the longest name, because bracketed limits the address and the host to
      // 255 characters each.
      char name[600];
      snprintf(name, sizeof name, "network:%ld:%s:%s", device.ip_version, device.address.c_str(),
               device.host_name.c_str());
      add(name, m_type);
    }
  }

  std::vector<const SANE_Device*> m_list;
  std::vector<std::unique_ptr<DeviceRecord>> m_records;
  std::string m_vendor_name;
  long m_vendor_id;
  std::string m_model_name;
  long m_product_id;
  std::string m_type;
};

}  // namespace

// With vendor 0x1234 and product 0x00ab, the line "Bus 001 Device 004: ID 1234:00ab" gives
// "usb:001:004". The vendor is matched as four lower-case hex digits, the form lsusb prints. No
// match gives an empty string.
std::string find_usb_device(const std::string& lsusb_output, long vendor_id, long product_id) {
  char needle[32];
  snprintf(needle, sizeof needle, "ID %04lx:", vendor_id);
  for (const std::string& line : split_lines(lsusb_output)) {
    size_t at = line.find(needle);
    if (at == std::string::npos) continue;
    std::string product_text = line.substr(at + strlen(needle), 4);
    long product = strtol(product_text.c_str(), nullptr, 16);
    long bus = number_after(line, "Bus ", 3, 10);
    if (bus < 0) bus = 0;
    long device = number_after(line, "Device ", 3, 10);
    if (device < 0) continue;
    // Zero also stands for text that did not parse, so such lines are skipped, and a product_id of
    // 0 can match nothing.
    if (product <= 0 || bus <= 0 || device <= 0) continue;
    if (product != product_id) continue;
    char name[64];
    snprintf(name, sizeof name, "usb:%03ld:%03ld", bus, device);
    return name;
  }
  return "";
}

// Walks the output line by line, collecting one service's fields in work. A heading line starts a
// new collection, so fields of an unfinished service never mix with the next one.
std::vector<NetworkDevice> parse_avahi_output(const std::string& output, const char* model_name) {
  std::string model_needle = std::string("mdl=NORVA ") + (model_name ? model_name : "");
  struct Work {
    std::string model, address, host;
    long port = 0;
    long ip_version = 0;
  } work;
  std::vector<NetworkDevice> found;
  for (const std::string& full_line : split_lines(output)) {
    std::string line = full_line.substr(0, 511);
    // The model test comes first because a line carrying the model may also contain words such as
    // "port" or "address", which the later tests would take for their own.
    if (line.find(model_needle) != std::string::npos) {
      work.model = model_name ? model_name : "";
    } else if (line.find("address") != std::string::npos) {
      work.address = bracketed(line);
    } else if (line.find("hostname") != std::string::npos) {
      work.host = bracketed(line);
    } else if (line.find("port") != std::string::npos) {
      work.port = 80;
    } else if (line.find("IPv4 Norva ") != std::string::npos) {
      work = Work();
      work.ip_version = 4;
    } else if (line.find("IPv6 Norva ") != std::string::npos) {
      work = Work();
      work.ip_version = 6;
    }
    // Model, address and IPv4 complete an entry; the host name may still be empty. Clearing work
    // keeps the following lines from adding it again. IPv6 services are collected but not
    // reported.
    if (!work.model.empty() && !work.address.empty() && work.ip_version == 4) {
      found.push_back({4, work.address, work.host});
      work = Work();
    }
  }
  // One service can be announced on several network interfaces, so equal entries are reduced to
  // the first, in their order of arrival.
  std::vector<NetworkDevice> unique;
  for (const NetworkDevice& device : found) {
    bool seen = false;
    for (const NetworkDevice& kept : unique)
      if (kept.ip_version == device.ip_version && kept.address == device.address &&
          kept.host_name == device.host_name)
        seen = true;
    if (!seen) unique.push_back(device);
  }
  return unique;
}

// An unknown library directory or a library that does not open counts as a real transport, and the
// searches run.
bool transport_is_simulation_build() {
  std::string directory = zelsdk_get_library_path();
  if (directory.empty()) return false;
  DlLibrary library;
  if (!library.open(directory + ZELUSB_LIBRARY_FILE, nullptr)) return false;
  return library.symbol(ZELUSB_SIMULATION_SYMBOL) != nullptr;
}

ISaneDevices* create_devices(const char* vendor_name_text, long vendor_id_value, const char* model_name,
                             long product_id_value, const char* device_type) {
  vendor_id(vendor_id_value);
  product_id(product_id_value);
  product_name(model_name);
  vendor_name(vendor_name_text);
  // With an unusable model name the library path stays as it was.
  if (is_usable_model_name(model_name)) zelsdk_set_library_path(product_library_directory().c_str());
  return new CDevices(vendor_name_text, vendor_id_value, model_name, product_id_value, device_type);
}

}  // namespace sanesdk

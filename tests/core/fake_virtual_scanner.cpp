#include "tests/core/fake_virtual_scanner.h"

#include <algorithm>
#include <cstring>

#include "border/kvdsdk.h"

namespace core_test {

void put_be16(unsigned char* bytes, long value) {
  bytes[0] = static_cast<unsigned char>(value >> 8);
  bytes[1] = static_cast<unsigned char>(value);
}

void put_be32(unsigned char* bytes, long value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

long get_be16(const unsigned char* bytes) { return (bytes[0] << 8) | bytes[1]; }

long get_be32(const unsigned char* bytes) {
  return static_cast<long>(static_cast<int32_t>((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                                                (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]}));
}

FakeVirtualScanner::FakeVirtualScanner() {
  identify("VKA 2200", "1.07");
  // A device as large as LEGAL at 600 dpi units over a 1200 divisor.
  put_be16(vital_product + 5, 600);
  put_be16(vital_product + 7, 600);
  put_be32(vital_product + 20, 5100);
  put_be32(vital_product + 24, 8400);
  put_be16(mode_page + 8, 1200);
  std::memcpy(counters + 108, "SN0123456789ABCD", 16);
}

void FakeVirtualScanner::identify(const char* product, const char* revision) {
  std::memset(inquiry + 16, ' ', 20);
  std::memcpy(inquiry + 16, product, std::min<std::size_t>(std::strlen(product), 16));
  std::memcpy(inquiry + 32, revision, std::min<std::size_t>(std::strlen(revision), 4));
}

unsigned char* FakeVirtualScanner::page_for(const unsigned char* cdb, long& size) {
  switch (cdb[0]) {
    case 0x03:
      size = sizeof(sense);
      return sense;
    case 0x12:
      if (cdb[1] & 0x01) {
        size = sizeof(vital_product);
        return vital_product;
      }
      size = sizeof(inquiry);
      return inquiry;
    case 0x1A:
    case 0x15:
      size = sizeof(mode_page);
      return mode_page;
    case 0x28:
    case 0x2A:
      if (cdb[2] == 0x84) {
        size = sizeof(keys);
        return keys;
      }
      if (cdb[2] == 0x8B) {
        size = sizeof(feeder);
        return feeder;
      }
      if (cdb[2] == 0x8C) {
        size = 128;
        return cdb[5] == 1 ? device_settings : counters;
      }
      break;
    default:
      break;
  }
  size = 0;
  return nullptr;
}

long FakeVirtualScanner::exec_read(char* cdb, long cdb_length, char* data, long data_length) {
  const auto* block = reinterpret_cast<unsigned char*>(cdb);
  sent.push_back({SentCommand::kRead, {block, block + cdb_length}, {}});
  long size = 0;
  const unsigned char* page = page_for(block, size);
  if (!page || !data) return -1;
  if (page == feeder && feeder_read_result != 0) return feeder_read_result;
  std::memcpy(data, page, static_cast<std::size_t>(std::min(size, data_length)));
  return 0;
}

long FakeVirtualScanner::exec_write(char* cdb, long cdb_length, char* data, long data_length) {
  const auto* block = reinterpret_cast<unsigned char*>(cdb);
  const auto* bytes = reinterpret_cast<unsigned char*>(data);
  sent.push_back({SentCommand::kWrite, {block, block + cdb_length}, {bytes, bytes + data_length}});
  long size = 0;
  unsigned char* page = page_for(block, size);
  if (!page || !data) return -1;
  std::memcpy(page, data, static_cast<std::size_t>(std::min(size, data_length)));
  return 0;
}

long FakeVirtualScanner::get(long id, void* value) {
  if (id == VSVALUE_SERIAL_NUMBER && value) std::memcpy(value, serial_in_store.c_str(), serial_in_store.size() + 1);
  return 0;
}

long FakeVirtualScanner::exec_none(char* cdb, long cdb_length) {
  const auto* block = reinterpret_cast<unsigned char*>(cdb);
  sent.push_back({SentCommand::kNone, {block, block + cdb_length}, {}});
  return block[0] == 0x31 ? object_position_result : 0;
}

}  // namespace core_test

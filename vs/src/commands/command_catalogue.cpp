/*
 * Builds the concrete device commands from preset command blocks and gives their fields meaning.
 * Setters change bits in the command block or the data block, and the executor calls I_am_in()
 * just before a transfer, which for commands used in both directions rewrites the block for
 * reading or writing. Whatever must survive that switch is carried over there, such as the window
 * byte or the adjust identification. The image type of a window lives in one composition code,
 * from which samples, depth and halftoning are all derived, so the order of those setters matters.
 */
#include "vs/src/commands/command_catalogue.h"

#include <algorithm>
#include <cstring>

namespace {

const unsigned char kTestUnitReadyBlock[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Byte 4 asks for 14 bytes, just enough to include the additional sense code and qualifier at 12
// and 13.
const unsigned char kSenseBlock[6] = {0x03, 0x00, 0x00, 0x00, 0x0E, 0x00};
const unsigned char kInquiryBlock[6] = {0x12, 0x00, 0x00, 0x00, 0x40, 0x00};
const unsigned char kModeSenseBlock[6] = {0x1A, 0x00, 0x03, 0x00, 0x0C, 0x00};
const unsigned char kModeSelectBlock[6] = {0x15, 0x10, 0x00, 0x00, 0x0C, 0x00};
const unsigned char kScanBlock[6] = {0x1B, 0x00, 0x00, 0x00, 0x02, 0x00};
const unsigned char kGetWindowBlock[10] = {0x25, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00};
const unsigned char kSetWindowBlock[10] = {0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00};
const unsigned char kStopBatchBlock[6] = {0xD8, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char kErrorClearBlock[6] = {0xC7, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char kAdjustBlock[10] = {0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

constexpr unsigned char kGetWindowCode = 0x25;
constexpr unsigned char kSetWindowCode = 0x24;

long clamp_byte(long v) { return std::min(255L, std::max(0L, v)); }

// Copies a terminated text of at most max characters; a longer one changes nothing.
void set_short_text(char* data, int pos, long max, const char* text) {
  // A shorter text replaces only its own characters: "AB" over "WXYZ" leaves "ABYZ".
  if (!text || static_cast<long>(std::strlen(text)) > max) return;
  command::SetNString(data, pos, max, text);
}

}  // namespace

CTestUnitReadyCmd::CTestUnitReadyCmd() { set_cdb(kTestUnitReadyBlock, 6); }

// ---- REQUEST SENSE ----

CSenseCmd::CSenseCmd() : CFixedBlockCommand(kSenseBlock, 6) {
  m_block[0] = static_cast<char>(0xF0);
  // The additional length counts the bytes after byte 7: 8 + 6 gives the 14 bytes requested by the
  // preset block.
  m_block[7] = 6;
}

// ILI alone makes has_error() true, so this report counts as an error without any sense key.
long CSenseCmd::information_bytes(long v) {
  clear();
  ILI(true);
  byte4(3, v);
  return 1;
}

// The text lands in a member buffer that the next call overwrites. If the data block ends before
// the text offset, available is negative, the loop does not run and the result is an empty string.
const char* CSenseCmd::string_of_error() {
  const long available = std::min(kErrorTextField - 1, data_capacity() - kErrorTextOffset);
  long n = 0;
  for (; n < available && m_data[kErrorTextOffset + n] != '\0'; ++n) {
    m_error_text[n] = m_data[kErrorTextOffset + n];
  }
  m_error_text[std::max(n, 0L)] = '\0';
  return m_error_text;
}

// The text is stored whole with its terminator or not at all.
void CSenseCmd::string_of_error(const char* text) {
  if (!text) return;
  const long n = static_cast<long>(std::strlen(text));
  if (n > kErrorTextField - 1 || kErrorTextOffset + n + 1 > data_capacity()) return;
  std::memcpy(m_data + kErrorTextOffset, text, static_cast<size_t>(n + 1));
}

// Writes all of bytes 0 to 13, so nothing of an earlier error remains; byte 2 is zeroed before the
// key goes in to drop an old ILI bit. The checked accessors skip fields that a short wrapped block
// cannot hold.
long CSenseCmd::set_error(long key, long asc, long ascq) {
  byte1(0, 0xF0);
  byte1(1, 0);
  byte1(2, 0);
  sense_key(key);
  byte4(3, 0);
  byte1(7, 6);
  byte4(8, 0);
  byte1(12, asc);
  byte1(13, ascq);
  return 1;
}

// A sense key with code and qualifier both 0 is not taken as an error; key 2 with 3A/00 is.
bool CSenseCmd::has_error() const {
  if (ILI()) return true;
  return sense_key() != 0 && (additional_sense_code() != 0 || additional_sense_code_qualifier() != 0);
}

bool CSenseCmd::is_error(long asc, long ascq) const {
  return has_error() && additional_sense_code() == asc && additional_sense_code_qualifier() == ascq;
}

// ---- INQUIRY ----

CInquiryCmd::CInquiryCmd() : CFixedBlockCommand(kInquiryBlock, 6) {}

// The page byte is cleared along with the bit, because a standard INQUIRY requires page code 0.
void CInquiryCmd::evpd(bool v) {
  command::SetBit(m_cdb, 1, v ? 1 : 0, 0x01);
  command::SetBYTE(m_cdb, 2, v ? 0xF0 : 0x00);
}

const char* CInquiryCmd::scanner_name() {
  command::GetNString(m_data, 16, 16, m_text);
  return m_text;
}

void CInquiryCmd::scanner_name(const char* text) { set_short_text(m_data, 16, 16, text); }

// Shares m_text with scanner_name(), so each call overwrites the text returned by the other.
const char* CInquiryCmd::product_revision_level() {
  command::GetNString(m_data, 32, 4, m_text);
  return m_text;
}

void CInquiryCmd::product_revision_level(const char* text) { set_short_text(m_data, 32, 4, text); }

// ---- MODE SENSE / MODE SELECT ----

CMode::CMode() : CFixedBlockCommand(kModeSenseBlock, 6) {}

CMode::CMode(const CMode& other) : CFixedBlockCommand(other) {
  // The copy holds at most kBlockSize data bytes, so its length byte must not announce more.
  if (other.data_size() > kBlockSize) m_cdb[4] = kBlockSize;
}

CMode& CMode::operator=(const CMode& other) {
  copy(other);
  return *this;
}

// Replaces all six bytes, so any change made to the command block earlier, including its length,
// is lost here.
void CMode::I_am_in(tagEXEC_TYPE exec) {
  std::memcpy(m_cdb, exec == EXEC_READ ? kModeSenseBlock : kModeSelectBlock, 6);
}

// A field beyond the data block also reads 0 and so yields the default.
long CMode::mud() const {
  const long v = byte2(8);
  return v == 0 ? kDefaultMud : v;
}

// ---- SCAN ----

CScanCmd::CScanCmd() : CFixedBlockCommand(kScanBlock, 6) {}

// Starts from the preset block and takes over only the data; the length byte is set to the number
// of bytes really copied, 0 if other's length is negative.
CScanCmd::CScanCmd(const CScanCmd& other) : CFixedBlockCommand(kScanBlock, 6) {
  const long n = std::max(0L, std::min({other.data_size(), kBlockSize, other.data_capacity()}));
  if (n > 0 && other.data()) std::memcpy(m_block, other.data(), static_cast<size_t>(n));
  m_cdb[4] = static_cast<unsigned char>(n);
}

CScanCmd& CScanCmd::operator=(const CScanCmd& other) {
  copy(other);
  return *this;
}

// The length byte changes with the data: simplex sends one byte, duplex two, the second being 1.
void CScanCmd::duplex(bool v) {
  m_cdb[4] = v ? 2 : 1;
  byte1(1, v ? 1 : 0);
}

// ---- GET WINDOW / SET WINDOW ----

CWindow::CWindow() : CFixedBlockCommand(kGetWindowBlock, 10) {}

// GET WINDOW carries the window byte in its command block, SET WINDOW in its data. With another
// operation code or too short a block there is no place: reads then give 0 and writes do nothing.
int CWindow::window_byte_place(bool& in_cdb) const {
  if (m_cdb[0] == kGetWindowCode) {
    in_cdb = true;
    return 5;
  }
  if (m_cdb[0] == kSetWindowCode && m_data && data_capacity() > 8) {
    in_cdb = false;
    return 8;
  }
  return -1;
}

long CWindow::window_bits(long mask) const {
  bool in_cdb = false;
  const int pos = window_byte_place(in_cdb);
  if (pos < 0) return 0;
  return command::GetBit(in_cdb ? static_cast<const void*>(m_cdb) : m_data, pos, mask);
}

void CWindow::window_bits(long mask, long v) {
  bool in_cdb = false;
  const int pos = window_byte_place(in_cdb);
  if (pos < 0) return;
  command::SetBit(in_cdb ? static_cast<void*>(m_cdb) : m_data, pos, v, mask);
}

void CWindow::I_am_in(tagEXEC_TYPE exec) {
  bool in_cdb = false;
  // Must be read before the presets are copied, since they overwrite both byte 5 and the operation
  // code that locates the byte. A GET WINDOW with 1 in byte 5 thus becomes a SET WINDOW with 1 in
  // data byte 8.
  const int pos = window_byte_place(in_cdb);
  long window_byte = 0;
  if (pos >= 0) window_byte = command::GetBYTE(in_cdb ? static_cast<const void*>(m_cdb) : m_data, pos);
  if (exec == EXEC_READ) {
    std::memcpy(m_cdb, kGetWindowBlock, sizeof kGetWindowBlock);
    m_cdb[5] = static_cast<unsigned char>(window_byte);
  } else {
    std::memcpy(m_cdb, kSetWindowBlock, sizeof kSetWindowBlock);
    if (m_data && data_capacity() > 8) byte1(8, window_byte);
  }
}

// Without the clamp the byte accessor would keep only the low eight bits, turning 300 into 44
// instead of 255.
void CWindow::brightness(long v) { byte1(30, clamp_byte(v)); }
void CWindow::contrast(long v) { byte1(32, clamp_byte(v)); }

long CWindow::spp() const { return image_composition() == 5 ? 3 : 1; }

// Setting 1 selects composition 2, which is 8 bits deep, so it must come before bps(1). Other
// values are ignored.
void CWindow::spp(long v) {
  if (v == 3) image_composition(5);
  if (v == 1) image_composition(2);
}

long CWindow::bps() const { return image_composition() >= 2 ? 8 : 1; }

// Depth 8 keeps colour (5) or gray (2), while depth 1 always drops colour.
void CWindow::bps(long v) {
  if (v == 8) {
    image_composition(spp() == 3 ? 5 : 2);
    bpp(8);
  } else if (v == 1) {
    image_composition(0);
    bpp(1);
  }
}

bool CWindow::error_diffusion() const { return spp() == 1 && bps() == 1 && image_composition() == 1; }

void CWindow::error_diffusion(bool v) {
  if (spp() == 1 && bps() == 1) image_composition(v ? 1 : 0);
}

bool CWindow::osrim() const {
  return spp() == 1 && bps() == 1 && image_composition() == 0 && AEmode() == 3;
}

// Switching on needs a one-bit, one-sample window and replaces error diffusion. Switching off
// resets AEmode whatever the image type.
void CWindow::osrim(bool v) {
  if (!v) {
    AEmode(0);
    return;
  }
  if (spp() == 1 && bps() == 1) {
    image_composition(0);
    AEmode(3);
  }
}

// ---- OBJECT POSITION ----

CObjectPositionCmd::CObjectPositionCmd(long position_type) {
  // Only the low three bits are used, so 9 acts as 1.
  const unsigned char block[10] = {0x31, static_cast<unsigned char>(position_type & 0x07), 0, 0, 0, 0, 0, 0, 0, 0};
  set_cdb(block, 10);
}

CObjectPositionCmd::CObjectPositionCmd(const char* cdb, long cdb_length) {
  if (cdb) {
    set_cdb(reinterpret_cast<const unsigned char*>(cdb), cdb_length);
  } else {
    m_cdb_size = 0;
  }
}

CObjectPositionCmd::CObjectPositionCmd(const CObjectPositionCmd& other) : CCommand() {
  // Unlike copy(), which keeps the target's block size, this takes over the size too, so an empty
  // command stays empty.
  std::memcpy(m_cdb, other.m_cdb, sizeof m_cdb);
  m_cdb_size = other.m_cdb_size;
}

CObjectPositionCmd& CObjectPositionCmd::operator=(const CObjectPositionCmd& other) {
  copy(other);
  return *this;
}

// ---- STOP BATCH, ERROR CLEAR ----

CStopBatchCmd::CStopBatchCmd() { set_cdb(kStopBatchBlock, 6); }

CErrorClear::CErrorClear() { set_cdb(kErrorClearBlock, 6); }

CErrorClear::CErrorClear(const CErrorClear& other) : CCommand() {
  std::memcpy(m_cdb, other.m_cdb, sizeof m_cdb);
  m_cdb_size = other.m_cdb_size;
}

CErrorClear& CErrorClear::operator=(const CErrorClear& other) {
  copy(other);
  return *this;
}

// ---- GET ADJUST / SET ADJUST ----

CAdjustCmd::CAdjustCmd(long length, long identification)
    : CFixedBlockCommand(kAdjustBlock, 10), m_identification(identification) {
  command::Set2BYTE(m_cdb, 4, identification);
  command::Set3BYTE(m_cdb, 6, length);
}

// Bytes 6 to 8 are left alone, so the length given at construction survives the switch. The
// identification comes from the member, so a value written only to the block is replaced.
void CAdjustCmd::I_am_in(tagEXEC_TYPE exec) {
  m_cdb[0] = exec == EXEC_READ ? 0xE0 : 0xE1;
  m_cdb[1] = m_cdb[2] = m_cdb[3] = 0;
  command::Set2BYTE(m_cdb, 4, m_identification);
  m_cdb[9] = 0;
}

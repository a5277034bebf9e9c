/*
 * Follows a JPEG stream one byte at a time through a state machine that survives from one feed
 * call to the next, so a marker or a length may be split between chunks. feed moves the state,
 * on_marker chooses what comes after a marker code, and on_segment_byte closes a segment and takes
 * the frame size. The first fault found stops all further reading. fault gives the verdict and is
 * meant for the point where the last chunk has been fed.
 */
#include "vs/src/sequences/jpeg_stream_check.h"

#include <cstring>

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kTem = 0x01;

bool is_restart(unsigned char code) { return code >= 0xD0 && code <= 0xD7; }
bool is_frame(unsigned char code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

}  // namespace

void CJpegStreamCheck::feed(const unsigned char* data, long length) {
  if (!data) return;
  for (long i = 0; i < length && !m_fault; ++i) {
    const unsigned char byte = data[i];
    switch (m_state) {
      case State::marker_start:
        if (byte != kMarker) {
          m_fault = m_started ? "bytes outside any segment" : "no start-of-image marker";
          break;
        }
        m_state = State::marker_code;
        break;
      case State::marker_code:
        if (byte == kMarker) break;  // fill byte
        on_marker(byte);
        break;
      case State::length_high:
        m_segment_left = static_cast<long>(byte) << 8;
        m_state = State::length_low;
        break;
      case State::length_low:
        m_segment_left |= byte;
        if (m_segment_left < 2) {
          m_fault = "segment length below 2";
          break;
        }
        m_segment_left -= 2;
        m_segment_read = 0;
        m_state = State::segment;
        // A length of exactly 2 has no payload, so no later byte would close the segment; the call
        // closes it now and its argument is not used. A length of 00 11 is 17, which leaves 15
        // payload bytes.
        if (m_segment_left == 0) on_segment_byte(0);
        break;
      case State::segment:
        on_segment_byte(byte);
        break;
      case State::entropy: {
        // Entropy-coded data up to the next marker byte are skipped at once.
        const void* next =
            byte == kMarker ? data + i : std::memchr(data + i, kMarker, static_cast<std::size_t>(length - i));
        if (!next) {
          i = length - 1;
          break;
        }
        // The index moves to the marker byte itself and the loop's increment then steps past it,
        // so the next byte is read as the code.
        i = static_cast<const unsigned char*>(next) - data;
        m_state = State::entropy_marker;
        break;
      }
      case State::entropy_marker:
        // FF 00 is a data byte of FF inside the coded data, not a marker.
        if (byte == 0x00) {
          m_state = State::entropy;
        } else if (byte == kMarker) {
          // fill byte: stays here
        } else if (is_restart(byte)) {
          ++m_restarts;
          m_state = State::entropy;
        } else {
          on_marker(byte);
        }
        break;
      case State::end:
        m_fault = "data after the end-of-image marker";
        break;
    }
    m_started = true;
  }
}

void CJpegStreamCheck::on_marker(unsigned char code) {
  if (!m_image_started && code != kStartOfImage) {
    m_fault = "no start-of-image marker";
    return;
  }
  if (code == kStartOfImage) m_image_started = true;
  if (code == kStartOfImage || code == kTem || is_restart(code)) {
    // These markers have no length field, so reading goes on at once: in coded data after a scan
    // has started, else at the next marker.
    m_state = m_scan_started ? State::entropy : State::marker_start;
    return;
  }
  if (code == kEndOfImage) {
    m_state = State::end;
    return;
  }
  m_code = code;
  m_state = State::length_high;
}

void CJpegStreamCheck::on_segment_byte(unsigned char byte) {
  if (m_segment_left > 0) {
    if (is_frame(m_code) && m_segment_read < static_cast<long>(sizeof m_frame)) m_frame[m_segment_read] = byte;
    ++m_segment_read;
    if (--m_segment_left > 0) return;
  }
  // Only the first frame header sets the size. Payload bytes 08 0D B4 09 F6 give height 0x0DB4 =
  // 3508 and width 0x09F6 = 2550.
  if (is_frame(m_code) && m_frame_width == 0) {
    if (m_segment_read < static_cast<long>(sizeof m_frame)) {
      m_fault = "frame header too short";
      return;
    }
    m_frame_height = (static_cast<long>(m_frame[1]) << 8) | m_frame[2];
    m_frame_width = (static_cast<long>(m_frame[3]) << 8) | m_frame[4];
  }
  if (m_code == kStartOfScan) {
    if (m_frame_width == 0) {
      m_fault = "start of scan before any frame header";
      return;
    }
    m_scan_started = true;
    m_state = State::entropy;
    return;
  }
  m_state = State::marker_start;
}

// A fault met on the way wins; after that the state where the data stopped decides. The checks for
// a scan and for restart markers are reached only when the end-of-image marker was the last thing
// read.
const char* CJpegStreamCheck::fault(bool duplex) const {
  if (m_fault) return m_fault;
  switch (m_state) {
    case State::end:
      break;
    case State::length_high:
    case State::length_low:
    case State::segment:
      return "a segment runs past the end of the data";
    default:
      return m_started ? "no end-of-image marker" : "no data";
  }
  if (!m_scan_started) return "no start of scan";
  if (duplex && m_restarts == 0) return "duplex data without restart markers";
  return nullptr;
}

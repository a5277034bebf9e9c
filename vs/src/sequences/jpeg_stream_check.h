// CJpegStreamCheck follows one sheet's JPEG data chunk by chunk as the
// device sends it, without keeping the data, and tells whether it is a
// whole stream: every segment inside the data, a frame header and a start
// of scan, restart markers where a duplex stream needs them and the
// end-of-image marker at the end. The device scan sequence asks it before
// it lets a sheet through, so a broken stream ends the batch before the
// next sheet is fed.
//
// Threads: one object per sheet, used by the device-side thread only.
#pragma once

#include <cstddef>

class CJpegStreamCheck {
 public:
  void feed(const unsigned char* data, long length);
  // What is wrong with the stream fed so far, taken as complete; nullptr
  // when it is whole. A duplex stream must carry restart markers.
  const char* fault(bool duplex) const;
  // Width and height the frame header states (0 before it).
  long frame_width() const { return m_frame_width; }
  long frame_height() const { return m_frame_height; }

 private:
  enum class State { marker_start, marker_code, length_high, length_low, segment, entropy, entropy_marker, end };

  void on_marker(unsigned char code);
  void on_segment_byte(unsigned char byte);

  State m_state = State::marker_start;
  const char* m_fault = nullptr;  // a fault found on the way (sticky)
  unsigned char m_code = 0;       // marker of the segment being read
  long m_segment_left = 0;
  long m_segment_read = 0;
  unsigned char m_frame[5] = {};  // precision, height, width of the frame header
  long m_frame_width = 0;
  long m_frame_height = 0;
  bool m_scan_started = false;
  long m_restarts = 0;
  bool m_started = false;        // the first byte has been seen
  bool m_image_started = false;  // the start-of-image marker has been seen
};

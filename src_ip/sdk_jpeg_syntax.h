// JPEG syntax helpers on a stream in memory: the start of frame, the JFIF
// densities and the frame size fields. Every read and write stays inside
// [data, data + length).
#pragma once

// First 0xFF followed by 0xC0 or 0xC2 (baseline or progressive frame), or
// null (also for a null buffer or a length below 2).
unsigned char* searchSOF(unsigned char* data, long length);
// The big-endian 16-bit value at offset 12 / 14 from the first 0xFF 0xE0
// pair (the JFIF densities; the unit byte is not looked at), or -1.
long get_xdpi_from_jpg(unsigned char* data, long length);
long get_ydpi_from_jpg(unsigned char* data, long length);

// Frame size fields of the first start of frame: height 5-6 and width 7-8
// bytes after its 0xFF. The getters answer -1 and the setters false when no
// frame marker is found or the field lies beyond the data.
long jpeg_frame_height(unsigned char* data, long length);
long jpeg_frame_width(unsigned char* data, long length);
bool set_jpeg_frame_height(unsigned char* data, long length, long height);
bool set_jpeg_frame_width(unsigned char* data, long length, long width);

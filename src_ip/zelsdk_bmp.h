// BMP files of pages and the marker-gated debug dumps: while a marker file
// named after a step exists in the temporary directory, the step writes its
// page there as the first free "<step>_NNN.bmp" (001 to 099). The writer
// handles 1-, 4-, 8- and 24-bit pictures (rows bottom-up, padded to 4
// bytes, 24-bit as B, G, R); the reader turns such a file back into a page.
//
// Threads: no shared state.
#pragma once

class IZelImage;

// A picture as the BMP functions see it: rows top first, sync bytes apart;
// 1-bit rows most significant bit leftmost with 1 = black, 24-bit pixels
// R, G, B.
struct CZelBitMapImg {
  long width = 0;
  long height = 0;
  long sync = 0;
  long xdpi = 0;
  long ydpi = 0;
  long bpp = 0;  // 1, 4, 8 or 24
  char* buffer = nullptr;
};

constexpr long kBmpInvalidArgument = 22;
// Largest width and height the reader accepts.
constexpr long kBmpMaxDimension = 65500;

// The debug dump of one step; silent on every failure. Files are created
// exclusively with mode 0600 and never through a symbolic link.
void write_debug_bmp_file(const char* name, IZelImage* page);
// Whether the marker of the step exists as a regular file of the user or
// root (never followed through a link, never waited on; private_file.h).
bool is_write_debug_bmp_file(const char* name);
// Writes the temporary directory ("/tmp/") into buffer.
void get_temp_directory(char* buffer, unsigned size);

// 0 written; 22 for a null argument or another depth (the file then holds
// only the 14-byte file header); -1 when the file cannot be written.
long write_bmp_file(const char* path, IZelImage* page);
long write_bmp_file(const char* path, const CZelBitMapImg* picture);
// 0 read (the buffer is a new array the caller frees with delete[]); 22 for
// a null argument; -1 when the file cannot be opened, lacks "BM", has
// another depth, a width or height outside 1..kBmpMaxDimension, more than
// 1 GiB of rows, or ends early.
long read_bmp_file(const char* path, CZelBitMapImg* picture);
// The same into a new page (count 1) in *out; nothing is created on
// failure.
long read_bmp_file(const char* path, IZelImage** out);
// Only the two headers: width, height, bits per pixel and resolutions.
long read_bmp_info(const char* path, CZelBitMapImg* picture);

long zelsdk_read_bmp_file(const char* path, IZelImage** out);
long zelsdk_write_bmp_file(const char* path, IZelImage* page);

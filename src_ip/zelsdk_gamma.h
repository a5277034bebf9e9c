// Tone tables: 256-entry lookup tables built from the product ini file as a
// function of a brightness (1 to 255, 128 neutral) and a contrast level (1
// to 7, 4 neutral), and the operations that apply a table to an
// uncompressed 8-bit gray or 24-bit colour page in place. Each output kind
// has its own ini section; a missing key takes the builder's default.
//
// Builders answer 0, or -1 with the table untouched (product ini missing,
// a "gmm_type" that names no curve). Apply operations answer 0 or -1.
//
// Threads: no shared state; the ini is read on every call.
#pragma once

class IZelImage;

using ZelsdkGammaBuilder = long (*)(unsigned char* table, long count, long brightness, long level);

constexpr int kGammaTableSize = 256;

// Contrast parameter (0 to 255, 128 neutral) to the level 1 to 7 of the
// tone curves and binarisers; 256 or more gives 3.
long zelsdk_contrast_to_level(long contrast);

// Normalisations shared by the builders.
long zelsdk_normalize_gamma_level(long level);
long zelsdk_normalize_gamma_brightness(long brightness);

long zelsdk_get_gamma_table_color(unsigned char* table, long count, long brightness, long level);
long zelsdk_get_gamma_table_gray(unsigned char* table, long count, long brightness, long level);
long zelsdk_get_gamma_table_color_for_fb(unsigned char* table, long count, long brightness, long level);
long zelsdk_get_gamma_table_gray_for_fb(unsigned char* table, long count, long brightness, long level);
long zelsdk_get_gamma_table_bw(unsigned char* table, long count, long brightness, long level);
long zelsdk_get_gamma_table_dither(unsigned char* table, long count, long brightness, long level);
long zelsdk_get_gamma_table_color_with_photo_mode(unsigned char* table, long count, long brightness, long level);
long zelsdk_get_gamma_table_gray_with_photo_mode(unsigned char* table, long count, long brightness, long level);

// The curve families over a named section (brightness and level already
// normalised).
long zelsdk_get_gamma_table_VKChipType(const char* section, unsigned char* table, long brightness, long level);
long zelsdk_get_gamma_table_VantrelType(const char* section, unsigned char* table, long brightness, long level);
long zelsdk_get_gamma_table_dither_normal_type(unsigned char* table, long brightness, long level);
long zelsdk_get_gamma_table_dither_pelmo_type(unsigned char* table, long brightness, long level);
long zelsdk_get_table_picture_core(unsigned char* table, long count, long brightness, long level);
long zelsdk_get_table_picture_vantrel(const char* section, unsigned char* table, long count, long brightness,
                                      long level);

// Every byte of the page's buffer (line padding included) through table.
// Compressed or 1-bit pages: -1, unchanged. count is not used.
long zelsdk_gamma(IZelImage* image, const unsigned char* table, long count);
// A table from builder (starting from the identity; a failing builder
// leaves the identity), applied as above.
long zelsdk_gamma(IZelImage* image, ZelsdkGammaBuilder builder, long brightness, long level);
// Colour pages: sample 0 through red, 1 through green, 2 through blue.
// -1 unless uncompressed, 3 samples per pixel, all tables given, count 256.
long zelsdk_gamma(IZelImage* image, const unsigned char* red, const unsigned char* green, const unsigned char* blue,
                  long count);

// Tone presets (tag 1 none, 2 document, 3 mix curve, 4 picture curve).
long zelsdk_color_magician(IZelImage* image, long tag, long brightness, long contrast);
long zelsdk_gray_magician(IZelImage* image, long tag, long brightness, long contrast);
long zelsdk_color_magician_wz_invgmm(IZelImage* image, long tag, long brightness, long contrast);
long zelsdk_gray_magician_wz_invgmm(IZelImage* image, long tag, long brightness, long contrast);

// The inverse of a monotone table.
void zelsdk_invert_gamma_table(const unsigned char* table, unsigned char* inverse);

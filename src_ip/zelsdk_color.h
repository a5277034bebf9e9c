// Colour content of 24-bit pages: conversion to 8-bit gray with a chosen
// weighting (dropping or emphasising one colour), hue-sector drop-out and
// emphasis, RGB <-> YCbCr, and the single-colour drop-out, through the
// image library (ToGrayFunc, CustomColorDropOut2, RGBtoYCbCr, YCbCrtoRGB)
// or the layer's own arithmetic where stated.
//
// Threads: the caller's; the ini is read on every call.
#pragma once

class IZelImage;

// Gray types: 0 (and any unlisted) luminance, 1..3 drop red, green, blue,
// 4..6 emphasise red, green, blue, 7 darkest channel, 8 equal weights.
// Replaces a 24-bit page by its gray version; -1 or the library's code with
// the page unchanged.
long zelsdk_color2gray(IZelImage** page, long gray_type);
long zelsdk_color2gray(IZelImage** page);
// Without replacing: the gray page is handed out through *out.
long zelsdk_color2gray(IZelImage* image, IZelImage** out, long gray_type);
long zelsdk_color2gray(IZelImage* image, IZelImage** out);

// In place on a colour page: pixels whose hue lies in from..to (degrees,
// brought into 0..359) become the replacement colour (R | G << 8 | B << 16).
long zelsdk_fullcolorcontrol(IZelImage* image, long hue_from, long hue_to, unsigned replacement);
long zelsdk_fullcolordrop(IZelImage* image, long hue_from, long hue_to);       // white
long zelsdk_fullcoloremphasis(IZelImage* image, long hue_from, long hue_to);   // black
// Around the hue of rgb (+- [COLORDROPOUT] Radius); a near-gray colour does
// nothing and answers 0.
long zelsdk_fullcolorcontrol(IZelImage* image, unsigned rgb, unsigned replacement);
long zelsdk_fullcolordrop(IZelImage* image, unsigned rgb);
long zelsdk_fullcoloremphasis(IZelImage* image, unsigned rgb);

long zelsdk_rgb2ycc(IZelImage* image);
long zelsdk_ycc2rgb(IZelImage* image);

// Type 1 red (mix filter), 2 green, 3 blue (colour lattice); other -1.
long zelsdk_colordropout_single(IZelImage* image, unsigned type);
bool IsRed(unsigned char r, unsigned char g, unsigned char b);
bool IsGreen(unsigned char r, unsigned char g, unsigned char b);
bool IsBlue(unsigned char r, unsigned char g, unsigned char b);
long ColorMixFilter(IZelImage* image, long red_weight, long green_weight, long blue_weight);
long get_hue_angle(unsigned rgb);
bool IsValidColor(unsigned rgb);

// Library-free conversion through the pixel accessors (first sample kept).
long color2gray_internal(IZelImage** page);
long color2gray_internal(IZelImage* image, IZelImage** out);

/*
 * Writes calibration records as tagged text blocks through ZelLogger and saves images to numbered
 * files. The two filter dumps nest an image block for the input and one for the output inside
 * their own tags, so writeIMAGEINFO sets the layout for them all. Image saving is separate:
 * writeZel asks firstFreeZelName for an unused name and writes the file under it.
 */
#include "tessel/moro_logger.h"

#include <cstdio>

namespace Zel {
namespace Tessel {
namespace VKB190 {

void VKMoroLogger::writeADJUSTINFO(const tagADJUSTINFO& r) {
  // The format is %10u, so each value must reach the variable argument list as an unsigned; a
  // 64-bit argument there would be undefined behaviour. Where unsigned has 32 bits, larger values
  // lose their upper half and -1 prints as 4294967295.
  auto u = [](uint64_t v) { return static_cast<unsigned>(v); };
  ZelLogger::writeLog("<ADJUSTINFO>");
  ZelLogger::writeLog("    .bDuplex                    %10u", u(r.bDuplex));
  ZelLogger::writeLog("    .lXResolution               %10u", u(static_cast<uint64_t>(r.lXResolution)));
  ZelLogger::writeLog("    .ScanMode                   %10u", u(r.ScanMode));
  ZelLogger::writeLog("    .FrontLightSorce            %10u", u(r.FrontLightSorce));
  ZelLogger::writeLog("    .BackLightSorce             %10u", u(r.BackLightSorce));
  struct Side {
    const char* name;
    // A reference, so the loop below reads the caller's record without copying either side's data.
    const tagADJUSTDATA& d;
  };
  for (const Side& s : {Side{"Front", r.FrontAdjustInfo}, Side{"Back", r.BackAdjustInfo}}) {
    const bool front = s.name[0] == 'F';
    // "Front" is one letter longer than "Back", so the back lines get one extra space to keep the
    // number columns level.
    const char* pad = front ? "" : " ";
    // Gain1 and Offset1 are arrays, and only their first element is printed.
    ZelLogger::writeLog("    .%sAdjustInfo.Gain1      %s%10u", s.name, pad, u(s.d.Gain1[0]));
    ZelLogger::writeLog("    .%sAdjustInfo.Reserved1  %s%10u", s.name, pad, u(s.d.Reserved1));
    ZelLogger::writeLog("    .%sAdjustInfo.Offset1    %s%10u", s.name, pad, u(s.d.Offset1[0]));
    ZelLogger::writeLog("    .%sAdjustInfo.Reserved2  %s%10u", s.name, pad, u(s.d.Reserved2));
    ZelLogger::writeLog("    .%sAdjustInfo.RedLED     %s%10u", s.name, pad, u(s.d.RedLED));
    ZelLogger::writeLog("    .%sAdjustInfo.GreenLED   %s%10u", s.name, pad, u(s.d.GreenLED));
    ZelLogger::writeLog("    .%sAdjustInfo.BlueLED    %s%10u", s.name, pad, u(s.d.BlueLED));
    ZelLogger::writeLog("    .%sAdjustInfo.Reserved3  %s%10u", s.name, pad, u(s.d.Reserved3));
    ZelLogger::writeLog("    .%sAdjustInfo.Reserved4  %s%10u", s.name, pad, u(s.d.Reserved4));
    ZelLogger::writeLog("    .%sAdjustInfo.Reserved5  %s%10u", s.name, pad, u(s.d.Reserved5));
  }
  ZelLogger::writeLog("    .ScanInfo\t                 %10u", u(r.ScanInfo));
  ZelLogger::writeLog("</ADJUSTINFO>");
}

// A null pointer writes nothing, not even the tags. The size field cbSize and the pixel pointer
// lpImage are left out of the dump. Negative positions show as large unsigned numbers because of
// the cast.
void VKMoroLogger::writeIMAGEINFO(const tagIMAGEINFO* i) {
  if (!i) return;
  auto u = [](int64_t v) { return static_cast<unsigned>(v); };
  ZelLogger::writeLog("<IMAGEINFO>");
  ZelLogger::writeLog("    .lXpos         %10u", u(i->lXpos));
  ZelLogger::writeLog("    .lYpos         %10u", u(i->lYpos));
  ZelLogger::writeLog("    .lWidth        %10u", u(i->lWidth));
  ZelLogger::writeLog("    .lHeight       %10u", u(i->lHeight));
  ZelLogger::writeLog("    .lSync         %10u", u(i->lSync));
  ZelLogger::writeLog("    .tImageSize    %10u", u(static_cast<int64_t>(i->tImageSize)));
  ZelLogger::writeLog("    .lBps          %10u", u(i->lBps));
  ZelLogger::writeLog("    .lSpp          %10u", u(i->lSpp));
  ZelLogger::writeLog("    .ulRGBOrder    %10u", u(i->ulRGBOrder));
  ZelLogger::writeLog("    .lXResolution  %10u", u(i->lXResolution));
  ZelLogger::writeLog("    .lYResolution  %10u", u(i->lYResolution));
  ZelLogger::writeLog("</IMAGEINFO>");
}

// The input image block comes before the output one. The normal and special writers have empty
// bodies, so these settings add no lines between the tags.
void VKMoroLogger::writeFILTERSIMPLEXINFO(const tagFILTERSIMPLEXINFO& r) {
  ZelLogger::writeLog("<FILTERSIMPLEXINFO>");
  ZelLogger::writeLog("\t.ulSize                   %10u", static_cast<unsigned>(r.ulSize));
  writeIMAGEINFO(&r.in);
  writeIMAGEINFO(&r.out);
  writeNORMALFILTERINFO(r.normal);
  writeSPECIALFILTERINFO(r.special);
  ZelLogger::writeLog("</FILTERSIMPLEXINFO>");
}

// Same layout as the simplex dump, with the settings writers called for index 0 and then index 1.
// The output again shows just the size and two image blocks.
void VKMoroLogger::writeFILTERDUPLEXINFO(const tagFILTERDUPLEXINFO& r) {
  ZelLogger::writeLog("<FILTERDUPLEXINFO>");
  ZelLogger::writeLog("\t.ulSize                   %10u", static_cast<unsigned>(r.ulSize));
  writeIMAGEINFO(&r.in);
  writeIMAGEINFO(&r.out);
  writeNORMALFILTERINFO(r.normal[0]);
  writeNORMALFILTERINFO(r.normal[1]);
  writeSPECIALFILTERINFO(r.special[0]);
  writeSPECIALFILTERINFO(r.special[1]);
  ZelLogger::writeLog("</FILTERDUPLEXINFO>");
}

// Tries the names in rising order, so prefix "a" gives a000.zel first and a007.zel once 0 to 6
// exist. A null prefix counts as empty. Nothing is created here, so the name stays free until the
// caller writes the file.
std::string VKMoroLogger::firstFreeZelName(const char* prefix) {
  char name[2048];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(name, sizeof name, "%s%03d.zel", prefix ? prefix : "", i);
    // Opening for reading is the existence test, so a file that exists but cannot be opened also
    // counts as free.
    FILE* existing = std::fopen(name, "rb");
    if (!existing) return name;
    std::fclose(existing);
  }
  return std::string();
}

void VKMoroLogger::writeZel(const CImg& image, const char* prefix) {
  // Checked before the name search, so with logging off no file is probed or written.
  if (!ZelLogger::isLogOn()) return;
  const std::string name = firstFreeZelName(prefix);
  // An empty name means all thousand numbers are taken; the image is then dropped and no existing
  // file is overwritten.
  if (name.empty()) return;
  CImgFile file;
  // The image is const, so it is assigned to a local file object that does the saving; the result
  // of saveZel is not passed on.
  file = image;
  file.saveZel(name.c_str());
}

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel

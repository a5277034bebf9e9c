// Text dumps of the calibration module's records and numbered image files.
// Every dump asks ZelLogger::isLogOn first (off in the core).
#pragma once

#include <string>

#include "tessel/adjust_info.h"
#include "tessel/normal_filter.h"
#include "tessel/zel_img.h"

namespace Zel {
namespace Tessel {
namespace VKB190 {

class VKMoroLogger {
 public:
  virtual ~VKMoroLogger() = default;
  static void writeADJUSTINFO(const tagADJUSTINFO& record);
  static void writeIMAGEINFO(const tagIMAGEINFO* info);
  static void writeFILTERSIMPLEXINFO(const tagFILTERSIMPLEXINFO& record);
  static void writeFILTERDUPLEXINFO(const tagFILTERDUPLEXINFO& record);
  static void writeNORMALFILTERINFO(const tagNORMALFILTERINFO&) {}
  static void writeSPECIALFILTERINFO(const tagSPECIALFILTERINFO&) {}
  static void dumpFirstLine(ZelLogger*, const tagIMAGEINFO*) {}
  static void createLogger(const char* name) { ZelLogger::createGlobalLogger(name); }
  static void writeZel(const CImg& image, const char* prefix);
  // "%s%03d.zel" for the first i of 0..999 whose file does not exist; empty
  // when all exist.
  static std::string firstFreeZelName(const char* prefix);
};

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel

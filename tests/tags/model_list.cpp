/*
 * Fills a tag collection with one new object per listed class, in a fixed order. A small template
 * creates each object with the collection as its owner argument and hands it straight back to that
 * same collection. The one class that also needs the scanner is created by hand at its place in
 * the sequence. The order of the calls is the order in which the collection receives the tags, so
 * moving a line changes the list.
 */
#include "tests/tags/model_list.h"

#include "src/tags/tag_options.h"
#include "src/tags/tag_page_size.h"
#include "src/tags/tag_scan_settings.h"

namespace {
// T appears only in the body, so the caller has to name it; it needs a constructor that takes the
// collection pointer. No pointer is kept here, so after the call the tag can be reached only
// through the collection.
template <class T>
void add(IKvdTags2* tags) {
  tags->add(new T(tags));
}
}  // namespace

int build_model_list(IKvdTags2* tags, IVirtualScanner* scanner) {
  add<CTagWindow>(tags);
  add<CTagWindowCountFront>(tags);
  add<CTagWindowCountBack>(tags);
  add<CXDpi>(tags);
  add<CYDpi>(tags);
  add<CAutoSize>(tags);
  add<CMaxPaperLength1200dpi>(tags);
  // Takes a second constructor argument, so it cannot go through the helper, which passes only the
  // collection.
  tags->add(new CPageSizeEx(tags, scanner));
  add<CPageSizeWidth1200dpi>(tags);
  add<CPageSizeLength1200dpi>(tags);
  add<CMarginLength1200dpi>(tags);
  add<CXPos1200dpi>(tags);
  add<CYPos1200dpi>(tags);
  add<CImageWidth1200dpi>(tags);
  add<CImageLength1200dpi>(tags);
  add<CXPos>(tags);
  add<CYPos>(tags);
  add<CImageWidth>(tags);
  add<CImageLength>(tags);
  add<CSpp>(tags);
  add<CBps>(tags);
  add<CBrightness>(tags);
  add<CContrast>(tags);
  add<CCompression>(tags);
  add<CJpegQuality>(tags);
  add<CScanSide>(tags);
  add<CScanSideOption>(tags);
  add<CTextMethod>(tags);
  add<CDither>(tags);
  add<CSkipBlankPage>(tags);
  add<CSkipBlankPageParam>(tags);
  add<CDetectPageType>(tags);
  add<CColorSaturationLevel>(tags);
  add<CGraySaturationLevel>(tags);
  add<CProportionOfColor>(tags);
  add<CProportionOfGray>(tags);
  add<CPrescan>(tags);
  add<CPrescanOption>(tags);
  add<CGamma>(tags);
  add<CGammaOption>(tags);
  add<CGammaGrayFront>(tags);
  add<CGammaRedFront>(tags);
  add<CGammaGreenFront>(tags);
  add<CGammaBlueFront>(tags);
  add<CGammaGrayBack>(tags);
  add<CGammaRedBack>(tags);
  add<CGammaGreenBack>(tags);
  add<CGammaBlueBack>(tags);
  add<CAutoResolution>(tags);
  add<CScanAhead>(tags);
  add<CMoireRemoval>(tags);
  add<CFolio>(tags);
  add<CFolioOption>(tags);
  add<CRotation>(tags);
  add<CAutoRotation>(tags);
  add<CDoubleFeedDetectionUltrasonic>(tags);
  add<CDoubleFeedDetectionUltrasonicDisablePositionStart>(tags);
  add<CDoubleFeedDetectionUltrasonicDisablePositionEnd>(tags);
  add<CDoubleFeedDetectionLength>(tags);
  add<CDeskew>(tags);
  add<CDeskewMethod>(tags);
  add<CMaxScanAheadPages>(tags);
  add<CFeedingOption>(tags);
  add<CAutoStartWaitTime>(tags);
  add<CDropout>(tags);
  add<CColorEmphasis>(tags);
  add<CBlackAndWhiteReversal>(tags);
  add<CEraseDot>(tags);
  add<CEraseNotch>(tags);
  add<CRemoveShadow>(tags);
  add<CCharacterEmphasis>(tags);
  add<CBackgroundSmoothing>(tags);
  add<CRapidRecovery>(tags);
  add<CBleedthrough>(tags);
  add<CBleedthroughLevel>(tags);
  add<CEdgeEmphasis>(tags);
  add<CPassport>(tags);
  add<CCarrierSheet>(tags);
  add<CCustom3Gamma>(tags);
  add<CCustom3GammaFilePath>(tags);
  add<CDriverVersion>(tags);
  // A fixed result: it is neither a count of the tags nor a sign that an add failed.
  return 0;
}

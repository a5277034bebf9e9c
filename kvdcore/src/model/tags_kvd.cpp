#include "kvdcore/src/model/tags_kvd.h"

#include "kvdcore/src/model/tags_kvd_model.h"
#include "src/tags/tag_options.h"
#include "src/tags/tag_page_size.h"
#include "src/tags/tag_scan_settings.h"
#include "src/tags/tag_state.h"
#include "src/tags/tags.h"

const int kKvdCatalogueIds[KVD_CATALOGUE_SIZE] = {
    183, 184, 185, 6,   7,   12,  648, 323, 632, 633, 644, 606, 607, 604, 605, 40,
    41,  180, 181, 169, 20,  5,   21,  8,   109, 3,   575, 291, 171, 301, 308, 574,
    316, 382, 317, 383, 309, 646, 59,  647, 642, 634, 635, 636, 637, 638, 639, 640,
    641, 238, 239, 240, 241, 242, 243, 244, 245, 325, 17,  354, 321, 579, 178, 300,
    353, 290, 174, 344, 345, 30,  257, 572, 570, 571, 508, 578, 14,  196, 50,  234,
    488, 327, 56,  334, 552, 553, 380, 330, 331, 302, 303, 53,  628, 513, 598, 590,
    5000, 312, 310, 494, 650, 198, 324, 509, 569, 649, 653, 645, 5001, 5002, 5003,
};

namespace {

// Adjustments the model makes to framework defaults.
constexpr long long kTextMethodDefault = 6;
constexpr long long kUltrasonicDoubleFeedDefault = 1;
constexpr long long kUltrasonicDisableEndDefault = 86;
constexpr long long kColorUnevennessReductionDefault = 1;

}  // namespace

int enum_kvdtags(IKvdTags2* tags, IScanCtrl* scan, IVirtualScanner* scanner, IUnknown*) {
  using namespace kvdtag;
  // 183 first: every window parameter looks it up at creation.
  tags->add(new CTagWindow(tags));
  tags->add(new CTagWindowCountFront(tags));
  tags->add(new CTagWindowCountBack(tags));
  tags->add(new CXDpi(tags));
  tags->add(new CYDpi(tags));  // after 6, whose value it is
  tags->add(new CAutoSize(tags));
  tags->add(new kvdtag::CMaxPaperLength1200dpi(tags));
  // Page size and dimensions before the area, the area before its views.
  tags->add(new CPageSizeEx(tags, scanner));
  tags->add(new CPageSizeWidth1200dpi(tags));
  tags->add(new CPageSizeLength1200dpi(tags));
  tags->add(new CMarginLength1200dpi(tags));
  tags->add(new CXPos1200dpi(tags));
  tags->add(new CYPos1200dpi(tags));
  tags->add(new CImageWidth1200dpi(tags));
  tags->add(new CImageLength1200dpi(tags));
  tags->add(new CXPos(tags));
  tags->add(new CYPos(tags));
  tags->add(new CImageWidth(tags));
  tags->add(new CImageLength(tags));
  tags->add(new CSpp(tags));
  tags->add(new CBps(tags));
  tags->add(new CBrightness(tags));
  tags->add(new CContrast(tags));
  tags->add(new CCompression(tags));
  tags->add(new CJpegQuality(tags));
  tags->add(new CScanSide(tags));
  tags->add(new CScanSideOption(tags));
  {
    IKvdTag* text_method = new CTextMethod(tags);
    text_method->change_default(kTextMethodDefault);  // all eight windows; values stay 0
    tags->add(text_method);
  }
  tags->add(new CDither(tags));
  tags->add(new CSkipBlankPage(tags));
  tags->add(new CSkipBlankPageParam(tags));
  tags->add(new CDetectPageType(tags));
  tags->add(new CColorSaturationLevel(tags));
  tags->add(new CGraySaturationLevel(tags));
  tags->add(new CProportionOfColor(tags));
  tags->add(new CProportionOfGray(tags));
  tags->add(new CPrescan(tags));
  tags->add(new CPrescanOption(tags));
  tags->add(new CGamma(tags));
  tags->add(new CGammaOption(tags));
  tags->add(new CUIStorageAsci(642, tags, "KVDP_UI_GAMMA_NAME"));
  tags->add(new CUIStorageAsci(634, tags, "KVDP_UI_GAMMA_FACTOR_GRAY_FRONT"));
  tags->add(new CUIStorageAsci(635, tags, "KVDP_UI_GAMMA_FACTOR_RED_FRONT"));
  tags->add(new CUIStorageAsci(636, tags, "KVDP_UI_GAMMA_FACTOR_GREEN_FRONT"));
  tags->add(new CUIStorageAsci(637, tags, "KVDP_UI_GAMMA_FACTOR_BLUE_FRONT"));
  tags->add(new CUIStorageAsci(638, tags, "KVDP_UI_GAMMA_FACTOR_GRAY_BACK"));
  tags->add(new CUIStorageAsci(639, tags, "KVDP_UI_GAMMA_FACTOR_RED_BACK"));
  tags->add(new CUIStorageAsci(640, tags, "KVDP_UI_GAMMA_FACTOR_GREEN_BACK"));
  tags->add(new CUIStorageAsci(641, tags, "KVDP_UI_GAMMA_FACTOR_BLUE_BACK"));
  tags->add(new CGammaGrayFront(tags));
  tags->add(new CGammaRedFront(tags));
  tags->add(new CGammaGreenFront(tags));
  tags->add(new CGammaBlueFront(tags));
  tags->add(new CGammaGrayBack(tags));
  tags->add(new CGammaRedBack(tags));
  tags->add(new CGammaGreenBack(tags));
  tags->add(new CGammaBlueBack(tags));
  tags->add(new CAutoResolution(tags));
  tags->add(new CScanAhead(tags));
  tags->add(new CMoireRemoval(tags));
  tags->add(new CFolio(tags));
  tags->add(new CFolioOption(tags));
  tags->add(new CRotation(tags));
  tags->add(new CAutoRotation(tags));
  tags->add(new CLastPageSide(tags, scan));
  tags->add(new CSerialNumber(tags, scanner));
  {
    IKvdTag* ultrasonic = new CDoubleFeedDetectionUltrasonic(tags);
    ultrasonic->change_default(kUltrasonicDoubleFeedDefault);  // the value stays 0
    tags->add(ultrasonic);
  }
  tags->add(new CDoubleFeedDetectionUltrasonicDisablePositionStart(tags));
  {
    IKvdTag* disable_end = new CDoubleFeedDetectionUltrasonicDisablePositionEnd(tags);
    disable_end->change_default(kUltrasonicDisableEndDefault);  // the value stays 0
    tags->add(disable_end);
  }
  tags->add(new CDoubleFeedDetectionLength(tags));
  tags->add(new CDeskew(tags));
  tags->add(new CDeskewMethod(tags));
  tags->add(new CMaxScanAheadPages(tags));
  tags->add(new CIsScanDone(tags, scan));
  tags->add(new CIsBlankPage(tags, scan));
  tags->add(new CIsMultiFed(tags, scan));
  tags->add(new CFeedingOption(tags));
  tags->add(new CAutoStartWaitTime(tags));
  tags->add(new CDropout(tags));
  tags->add(new CColorEmphasis(tags));
  tags->add(new CBlackAndWhiteReversal(tags));
  tags->add(new CEraseDot(tags));
  tags->add(new CEraseNotch(tags));
  tags->add(new CRemoveShadow(tags));
  {
    IKvdTag* unevenness = new CColorUnevennessReduction(tags);
    unevenness->change_default(kColorUnevennessReductionDefault);
    unevenness->set_default();
    tags->add(unevenness);
  }
  tags->add(new CColorUnevennessReductionLevel(tags));
  tags->add(new CCharacterEmphasis(tags));
  tags->add(new CBackgroundSmoothing(tags));
  tags->add(new CRapidRecovery(tags));
  tags->add(new CBleedthrough(tags));
  tags->add(new CBleedthroughLevel(tags));
  tags->add(new CEdgeEmphasis(tags));
  tags->add(new CPassport(tags));
  tags->add(new CCarrierSheet(tags));
  tags->add(new CCustom3Gamma(tags));
  tags->add(new CCustom3GammaFilePath(tags));
  tags->add(new CCheck3DGammaFile(tags));
  tags->add(new CScannerName(tags, scanner));
  tags->add(new CTotalCounter(tags, scanner));
  tags->add(new CRollerCounter(tags, scanner));
  tags->add(new CMaxRollerCounter(tags, scanner));
  tags->add(new CFeederLoaded_using_ObjectPosition(tags, scanner));
  tags->add(new CFirmwareVersion(tags, scanner));
  tags->add(new CReductionRatio(tags, scanner));
  tags->add(new CScannerButton(tags, scanner));
  tags->add(new CDriverVersion(tags));
  tags->add(new CLastErrorMessage(tags, scan));
  tags->add(new CUIStorageAsci(645, tags, "KVDP_UI_MEMORY"));
  tags->add(new CNonSeparationFeed(tags, scanner));
  tags->add(new CDFRButtonLightControl(tags, scanner));
  tags->add(new CEjectPaper(tags, scanner));
  return 0;
}

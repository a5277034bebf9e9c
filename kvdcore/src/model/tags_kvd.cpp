/*
 * Defines the model's parameter catalogue twice over: as a constant list of ids, and as a function
 * that creates the tag objects and adds them to the collection. Each tag's constructor receives
 * the collection, through which it can reach tags added earlier, so the order of creation is part
 * of the behaviour. Some constructors also take the scan control or the virtual scanner. For four
 * tags the framework's default is replaced before the tag is added.
 */
#include "kvdcore/src/model/tags_kvd.h"

#include "border/kvd_parameter_ids.h"
#include "kvdcore/src/model/tags_kvd_model.h"
#include "src/tags/tag_options.h"
#include "src/tags/tag_page_size.h"
#include "src/tags/tag_scan_settings.h"
#include "src/tags/tag_state.h"
#include "src/tags/tags.h"

// The ids stand in the same sequence as the tags created in enum_kvdtags, so a new parameter goes
// at the same place in both. KVD_CATALOGUE_SIZE must change with the list: an id too many does not
// compile, but one too few compiles and leaves a 0 at the end.
const int kKvdCatalogueIds[KVD_CATALOGUE_SIZE] = {
    KVDP_ID_WINDOW_SELECTOR, KVDP_ID_WINDOWCOUNT_FRONT, KVDP_ID_WINDOWCOUNT_BACK, KVDP_ID_XRESOLUTION,
    KVDP_ID_YRESOLUTION, KVDP_ID_AUTOSIZE, KVDP_ID_MAXPAPERLENGTH1200DPI, KVDP_ID_PAGESIZE,
    KVDP_ID_PAGESIZE_WIDTH1200DPI, KVDP_ID_PAGESIZE_LENGTH1200DPI, KVDP_ID_MARGIN_LENGTH1200DPI,
    KVDP_ID_XOFFSET1200DPI, KVDP_ID_YOFFSET1200DPI, KVDP_ID_IMAGEWIDTH1200DPI, KVDP_ID_IMAGELENGTH1200DPI,
    KVDP_ID_XOFFSET_PIXELS, KVDP_ID_YOFFSET_PIXELS, KVDP_ID_IMAGEWIDTH_PIXELS, KVDP_ID_IMAGELENGTH_PIXELS,
    KVDP_ID_SAMPLESPERPIXEL, KVDP_ID_BITSPERSAMPLE, KVDP_ID_BRIGHTNESS, KVDP_ID_CONTRAST, KVDP_ID_COMPRESSION,
    KVDP_ID_JPEGQUALITY, KVDP_ID_FEEDER, KVDP_ID_FEEDER_OPTION, KVDP_ID_TEXTMODE_METHOD, KVDP_ID_DITHER,
    KVDP_ID_SKIPBLANKPAGE, KVDP_ID_SKIPBLANKPAGEPARAM, KVDP_ID_DETECT_PAGETYPE, KVDP_ID_COLOR_SATURATION_LEVEL,
    KVDP_ID_GRAY_SATURATION_LEVEL, KVDP_ID_PROPORTION_OF_COLOR, KVDP_ID_PROPORTION_OF_GRAY, KVDP_ID_PRESCAN,
    KVDP_ID_PRESCAN_OPTION, KVDP_ID_GRC, KVDP_ID_INTERNAL_GRC_OPTION, KVDP_ID_UI_GAMMA_NAME,
    KVDP_ID_UI_GAMMA_FACTOR_GRAY_FRONT, KVDP_ID_UI_GAMMA_FACTOR_RED_FRONT, KVDP_ID_UI_GAMMA_FACTOR_GREEN_FRONT,
    KVDP_ID_UI_GAMMA_FACTOR_BLUE_FRONT, KVDP_ID_UI_GAMMA_FACTOR_GRAY_BACK, KVDP_ID_UI_GAMMA_FACTOR_RED_BACK,
    KVDP_ID_UI_GAMMA_FACTOR_GREEN_BACK, KVDP_ID_UI_GAMMA_FACTOR_BLUE_BACK, KVDP_ID_GAMMAGRAY_FRONT,
    KVDP_ID_GAMMARED_FRONT, KVDP_ID_GAMMAGREEN_FRONT, KVDP_ID_GAMMABLUE_FRONT, KVDP_ID_GAMMAGRAY_BACK,
    KVDP_ID_GAMMARED_BACK, KVDP_ID_GAMMAGREEN_BACK, KVDP_ID_GAMMABLUE_BACK, KVDP_ID_AUTORESOLUTION,
    KVDP_ID_SCAN_AHEAD, KVDP_ID_MOIRE_REMOVAL, KVDP_ID_FOLIO, KVDP_ID_FOLIO_OPTION, KVDP_ID_PAPER_ORIENTATION,
    KVDP_ID_ROTATE_BYCHARDIRECTION, KVDP_ID_LAST_PAGE_SIDE, KVDP_ID_SERIAL_NUMBER, KVDP_ID_DBLFEEDUSS,
    KVDP_ID_DISABLE_DBLFEEDUSS_CENTER_START_Y, KVDP_ID_DISABLE_DBLFEEDUSS_CENTER_END_Y, KVDP_ID_DBLFEEDLENGTH,
    KVDP_ID_DESKEW, KVDP_ID_DESKEW_METHOD, KVDP_ID_MAX_AHEAD_PAGES, KVDP_ID_SCAN_DONE, KVDP_ID_BLANK_PAGE,
    KVDP_ID_MULTI_FED, KVDP_ID_FEEDINGOPTION, KVDP_ID_AUTOSTART_WAIT_TIME, KVDP_ID_DROPCOLOR, KVDP_ID_COLOREMPHASIS,
    KVDP_ID_BLACK_AND_WHITE_REVERSAL, KVDP_ID_ERASE_DOT, KVDP_ID_NOTCHERASE, KVDP_ID_REMOVE_SHADOW,
    KVDP_ID_COLOR_UNEVENNESS_REDUCTION, KVDP_ID_COLOR_UNEVENNESS_REDUCTION_LEVEL, KVDP_ID_CHARACTER_EMPHASIS,
    KVDP_ID_BACKGROUND_SMOOTHING, KVDP_ID_RAPID_RECOVERY, KVDP_ID_BLEED_THROUGH, KVDP_ID_BLEED_THROUGH_LEVEL,
    KVDP_ID_EDGEEMPHASIS, KVDP_ID_PASSPORT, KVDP_ID_CARRIER_SHEET, KVDP_ID_CUSTOM_3D_GAMMA,
    KVDP_ID_CUSTOM_3D_GAMMA_FILEPATH, KVDP_ID_CHECK_3D_GAMMA_FILE, KVDP_ID_SCANNER_NAME, KVDP_ID_TOTAL_COUNTER,
    KVDP_ID_ROLLER_COUNTER, KVDP_ID_ROLLER_COUNTER_LIMIT, KVDP_ID_FEEDER_LOADED, KVDP_ID_FIRMWARE_VERSION,
    KVDP_ID_REDUCTION_RATIO, KVDP_ID_SCANNER_BUTTON, KVDP_ID_DRIVER_VERSION, KVDP_ID_LAST_ERROR_MESSAGE,
    KVDP_ID_UI_MEMORY, KVDP_ID_NON_SEPARATION_FEED, KVDP_ID_DFR_BUTTON_LIGHT, KVDP_ID_EJECT_PAPER,
};

namespace {

// Adjustments the model makes to framework defaults.
constexpr long long kTextMethodDefault = 6;
// A default is not yet a value: changing it leaves the parameter's current value alone until the
// default is applied.
constexpr long long kUltrasonicDoubleFeedDefault = 1;
// Only the end position gets a model default; the start position keeps the one of its class.
constexpr long long kUltrasonicDisableEndDefault = 86;
constexpr long long kColorUnevennessReductionDefault = 1;

}  // namespace

// Answers 0 once every tag is added. The sequence below must be kept when a tag is inserted: a tag
// that looks up another at creation finds it only if that one was added before.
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
  // These four hold the area in 1200 dpi units, and the four after them are its views in pixels.
  // The views must therefore stay behind them.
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
  // Class names do not always follow the id names; the position tells which belong together. This
  // tag and the next stand where the list has KVDP_ID_FEEDER and KVDP_ID_FEEDER_OPTION.
  tags->add(new CScanSide(tags));
  tags->add(new CScanSideOption(tags));
  {
    // The local pointer is needed to reach the tag between creation and add. The default is
    // changed first, so the collection never holds this tag with the framework's default.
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
  // By position, this tag and the next belong to KVDP_ID_GRC and KVDP_ID_INTERNAL_GRC_OPTION.
  tags->add(new CGamma(tags));
  tags->add(new CGammaOption(tags));
  // One class serves ten parameters, these nine and KVDP_ID_UI_MEMORY near the end, so the id and
  // the key text are given here. They must be kept in step: the key is the id's name without
  // "ID_", as KVDP_ID_UI_GAMMA_NAME goes with KVDP_UI_GAMMA_NAME.
  tags->add(new CUIStorageAsci(KVDP_ID_UI_GAMMA_NAME, tags, "KVDP_UI_GAMMA_NAME"));
  tags->add(new CUIStorageAsci(KVDP_ID_UI_GAMMA_FACTOR_GRAY_FRONT, tags, "KVDP_UI_GAMMA_FACTOR_GRAY_FRONT"));
  tags->add(new CUIStorageAsci(KVDP_ID_UI_GAMMA_FACTOR_RED_FRONT, tags, "KVDP_UI_GAMMA_FACTOR_RED_FRONT"));
  tags->add(new CUIStorageAsci(KVDP_ID_UI_GAMMA_FACTOR_GREEN_FRONT, tags, "KVDP_UI_GAMMA_FACTOR_GREEN_FRONT"));
  tags->add(new CUIStorageAsci(KVDP_ID_UI_GAMMA_FACTOR_BLUE_FRONT, tags, "KVDP_UI_GAMMA_FACTOR_BLUE_FRONT"));
  tags->add(new CUIStorageAsci(KVDP_ID_UI_GAMMA_FACTOR_GRAY_BACK, tags, "KVDP_UI_GAMMA_FACTOR_GRAY_BACK"));
  tags->add(new CUIStorageAsci(KVDP_ID_UI_GAMMA_FACTOR_RED_BACK, tags, "KVDP_UI_GAMMA_FACTOR_RED_BACK"));
  tags->add(new CUIStorageAsci(KVDP_ID_UI_GAMMA_FACTOR_GREEN_BACK, tags, "KVDP_UI_GAMMA_FACTOR_GREEN_BACK"));
  tags->add(new CUIStorageAsci(KVDP_ID_UI_GAMMA_FACTOR_BLUE_BACK, tags, "KVDP_UI_GAMMA_FACTOR_BLUE_BACK"));
  // Same pattern as the eight factors above: gray, red, green and blue for the front, then the
  // four for the back.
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
  // By position, this tag belongs to KVDP_ID_PAPER_ORIENTATION and the next to
  // KVDP_ID_ROTATE_BYCHARDIRECTION.
  tags->add(new CRotation(tags));
  tags->add(new CAutoRotation(tags));
  // One of five tags that take the scan control; the others are scan done, blank page, multi-fed
  // and the last error message.
  tags->add(new CLastPageSide(tags, scan));
  tags->add(new CSerialNumber(tags, scanner));
  {
    // Value and default differ after this block: a new collection holds 0 here, and applying the
    // default later turns it into 1.
    IKvdTag* ultrasonic = new CDoubleFeedDetectionUltrasonic(tags);
    ultrasonic->change_default(kUltrasonicDoubleFeedDefault);  // the value stays 0
    tags->add(ultrasonic);
  }
  tags->add(new CDoubleFeedDetectionUltrasonicDisablePositionStart(tags));
  {
    // The same split as above: the value starts at 0, and applying the default gives 86.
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
  // By position, this tag belongs to KVDP_ID_DROPCOLOR.
  tags->add(new CDropout(tags));
  tags->add(new CColorEmphasis(tags));
  tags->add(new CBlackAndWhiteReversal(tags));
  tags->add(new CEraseDot(tags));
  tags->add(new CEraseNotch(tags));
  tags->add(new CRemoveShadow(tags));
  {
    // Unlike the other three changed defaults, this one is also made the current value, so value
    // and default are both 1 from the start.
    IKvdTag* unevenness = new CColorUnevennessReduction(tags);
    unevenness->change_default(kColorUnevennessReductionDefault);
    // Must follow change_default; the other way round, the value would be taken from the
    // framework's default.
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
  // Most tags from here on take the virtual scanner, as the page size and serial number tags did
  // above.
  tags->add(new CScannerName(tags, scanner));
  tags->add(new CTotalCounter(tags, scanner));
  tags->add(new CRollerCounter(tags, scanner));
  tags->add(new CMaxRollerCounter(tags, scanner));
  tags->add(new CFeederLoaded_using_ObjectPosition(tags, scanner));
  tags->add(new CFirmwareVersion(tags, scanner));
  tags->add(new CReductionRatio(tags, scanner));
  tags->add(new CScannerButton(tags, scanner));
  // Stands among the scanner's tags but, unlike the firmware version, is created from the
  // collection alone.
  tags->add(new CDriverVersion(tags));
  tags->add(new CLastErrorMessage(tags, scan));
  // The tenth use of the text storage class, again with its own id and key.
  tags->add(new CUIStorageAsci(KVDP_ID_UI_MEMORY, tags, "KVDP_UI_MEMORY"));
  tags->add(new CNonSeparationFeed(tags, scanner));
  tags->add(new CDFRButtonLightControl(tags, scanner));
  tags->add(new CEjectPaper(tags, scanner));
  return 0;
}

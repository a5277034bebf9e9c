// The parameter ids: the numbers of the C API's parameter calls, of the
// core's tags, of the per-page information and of the SANE options. Each id
// is defined here and nowhere else. Names follow the parameter's saved-file
// key ("KVDP_XRESOLUTION" is KVDP_ID_XRESOLUTION) where it has one.
#pragma once

// Every parameter at once, in the calls that take it (defaults, value stack, choice list of ids).
constexpr int KVDP_ID_ALL = 0;

// Scan windows: the window the window parameters answer for (1..4 front, -1..-4 back, 0 all) and how many.
constexpr int KVDP_ID_WINDOW_SELECTOR = 183;
constexpr int KVDP_ID_WINDOWCOUNT_FRONT = 184;
constexpr int KVDP_ID_WINDOWCOUNT_BACK = 185;

// Resolution and the delivered image's format.
constexpr int KVDP_ID_XRESOLUTION = 6;
constexpr int KVDP_ID_YRESOLUTION = 7;  // always the value of 6
constexpr int KVDP_ID_AUTORESOLUTION = 325;
constexpr int KVDP_ID_SAMPLESPERPIXEL = 169;
constexpr int KVDP_ID_BITSPERSAMPLE = 20;
constexpr int KVDP_ID_COMPRESSION = 8;
constexpr int KVDP_ID_JPEGQUALITY = 109;

// Page size and scan area: in 1/1200 inch, the four views in pixels at the current resolution.
constexpr int KVDP_ID_AUTOSIZE = 12;
constexpr int KVDP_ID_MAXPAPERLENGTH1200DPI = 648;
constexpr int KVDP_ID_PAGESIZE = 323;
constexpr int KVDP_ID_PAGESIZE_WIDTH1200DPI = 632;
constexpr int KVDP_ID_PAGESIZE_LENGTH1200DPI = 633;
constexpr int KVDP_ID_MARGIN_LENGTH1200DPI = 644;
constexpr int KVDP_ID_XOFFSET1200DPI = 606;
constexpr int KVDP_ID_YOFFSET1200DPI = 607;
constexpr int KVDP_ID_IMAGEWIDTH1200DPI = 604;
constexpr int KVDP_ID_IMAGELENGTH1200DPI = 605;
constexpr int KVDP_ID_XOFFSET_PIXELS = 40;
constexpr int KVDP_ID_YOFFSET_PIXELS = 41;
constexpr int KVDP_ID_IMAGEWIDTH_PIXELS = 180;
constexpr int KVDP_ID_IMAGELENGTH_PIXELS = 181;

// Feeding, sides and batches.
constexpr int KVDP_ID_FEEDER = 3;  // 0 simplex, else duplex
constexpr int KVDP_ID_FEEDER_OPTION = 575;  // simplex: above 0 drops the front sides, 0 the back sides
constexpr int KVDP_ID_FEEDINGOPTION = 14;
constexpr int KVDP_ID_AUTOSTART_WAIT_TIME = 196;
constexpr int KVDP_ID_PRESCAN = 309;
constexpr int KVDP_ID_PRESCAN_OPTION = 646;
constexpr int KVDP_ID_SCAN_AHEAD = 17;
constexpr int KVDP_ID_MAX_AHEAD_PAGES = 570;
constexpr int KVDP_ID_MAXDOCUMENT = 172;
constexpr int KVDP_ID_RAPID_RECOVERY = 331;
constexpr int KVDP_ID_CARRIER_SHEET = 513;
constexpr int KVDP_ID_PASSPORT = 628;
constexpr int KVDP_ID_DOCUMENT_PLACE = 329;  // a SANE option's; the core has no such parameter

// Double-feed detection.
constexpr int KVDP_ID_DBLFEEDUSS = 174;
constexpr int KVDP_ID_DISABLE_DBLFEEDUSS_CENTER_START_Y = 344;
constexpr int KVDP_ID_DISABLE_DBLFEEDUSS_CENTER_END_Y = 345;
constexpr int KVDP_ID_DBLFEEDLENGTH = 30;

// Tone, gamma tables and the custom 3D gamma.
constexpr int KVDP_ID_BRIGHTNESS = 5;
constexpr int KVDP_ID_CONTRAST = 21;
constexpr int KVDP_ID_GRC = 59;  // gamma correction by the tables below
constexpr int KVDP_ID_INTERNAL_GRC_OPTION = 647;
constexpr int KVDP_ID_GAMMAGRAY_FRONT = 238;
constexpr int KVDP_ID_GAMMARED_FRONT = 239;
constexpr int KVDP_ID_GAMMAGREEN_FRONT = 240;
constexpr int KVDP_ID_GAMMABLUE_FRONT = 241;
constexpr int KVDP_ID_GAMMAGRAY_BACK = 242;
constexpr int KVDP_ID_GAMMARED_BACK = 243;
constexpr int KVDP_ID_GAMMAGREEN_BACK = 244;
constexpr int KVDP_ID_GAMMABLUE_BACK = 245;
constexpr int KVDP_ID_CUSTOM_3D_GAMMA = 598;
constexpr int KVDP_ID_CUSTOM_3D_GAMMA_FILEPATH = 590;
constexpr int KVDP_ID_CHECK_3D_GAMMA_FILE = 5000;

// Texts kept for a user interface.
constexpr int KVDP_ID_UI_GAMMA_NAME = 642;
constexpr int KVDP_ID_UI_GAMMA_FACTOR_GRAY_FRONT = 634;
constexpr int KVDP_ID_UI_GAMMA_FACTOR_RED_FRONT = 635;
constexpr int KVDP_ID_UI_GAMMA_FACTOR_GREEN_FRONT = 636;
constexpr int KVDP_ID_UI_GAMMA_FACTOR_BLUE_FRONT = 637;
constexpr int KVDP_ID_UI_GAMMA_FACTOR_GRAY_BACK = 638;
constexpr int KVDP_ID_UI_GAMMA_FACTOR_RED_BACK = 639;
constexpr int KVDP_ID_UI_GAMMA_FACTOR_GREEN_BACK = 640;
constexpr int KVDP_ID_UI_GAMMA_FACTOR_BLUE_BACK = 641;
constexpr int KVDP_ID_UI_MEMORY = 645;

// Binarisation and the detection of colour, gray or black-and-white pages.
constexpr int KVDP_ID_TEXTMODE_METHOD = 291;
constexpr int KVDP_ID_DITHER = 171;
constexpr int KVDP_ID_DETECT_PAGETYPE = 574;
constexpr int KVDP_ID_COLOR_SATURATION_LEVEL = 316;
constexpr int KVDP_ID_COLOR_SATURATION_LEVEL_BACK = 608;
constexpr int KVDP_ID_GRAY_SATURATION_LEVEL = 382;
constexpr int KVDP_ID_GRAY_SATURATION_LEVEL_BACK = 630;
constexpr int KVDP_ID_PROPORTION_OF_COLOR = 317;
constexpr int KVDP_ID_PROPORTION_OF_COLOR_BACK = 629;
constexpr int KVDP_ID_PROPORTION_OF_GRAY = 383;
constexpr int KVDP_ID_PROPORTION_OF_GRAY_BACK = 631;

// Image clean-up: drop-out and emphasis colours, filters, deskew.
constexpr int KVDP_ID_DROPCOLOR = 50;
constexpr int KVDP_ID_COLOREMPHASIS = 234;
constexpr int KVDP_ID_HUE_START = 51;  // the hue range of drop-out and emphasis colour 4
constexpr int KVDP_ID_HUE_END = 52;
constexpr int KVDP_ID_EDGEEMPHASIS = 53;
constexpr int KVDP_ID_NOTCHERASE = 56;
constexpr int KVDP_ID_ERASE_DOT = 327;
constexpr int KVDP_ID_BLACK_AND_WHITE_REVERSAL = 488;
constexpr int KVDP_ID_REMOVE_SHADOW = 334;
constexpr int KVDP_ID_COLOR_UNEVENNESS_REDUCTION = 552;
constexpr int KVDP_ID_COLOR_UNEVENNESS_REDUCTION_LEVEL = 553;
constexpr int KVDP_ID_CHARACTER_EMPHASIS = 380;    // key KVDP_LINE_THICKING
constexpr int KVDP_ID_BACKGROUND_SMOOTHING = 330;  // key KVDP_COLOR_SATURATION
constexpr int KVDP_ID_BLEED_THROUGH = 302;
constexpr int KVDP_ID_BLEED_THROUGH_LEVEL = 303;
constexpr int KVDP_ID_MOIRE_REMOVAL = 354;
constexpr int KVDP_ID_PUNCH_HOLE_REMOVAL = 328;
constexpr int KVDP_ID_NOISE_REDUCTION = 624;
constexpr int KVDP_ID_NOISE_REDUCTION_LEVEL = 625;
constexpr int KVDP_ID_DESKEW = 257;
constexpr int KVDP_ID_DESKEW_METHOD = 572;

// Blank pages.
constexpr int KVDP_ID_SKIPBLANKPAGE = 301;
constexpr int KVDP_ID_SKIPBLANKPAGEPARAM = 308;
constexpr int KVDP_ID_DETECT_BLANKPAGE = 507;

// Rotation, folio, split and mirror.
constexpr int KVDP_ID_PAPER_ORIENTATION = 178;
constexpr int KVDP_ID_ROTATE_BYCHARDIRECTION = 300;
constexpr int KVDP_ID_FOLIO = 321;
constexpr int KVDP_ID_FOLIO_OPTION = 579;
constexpr int KVDP_ID_SPLITIMAGE = 602;
constexpr int KVDP_ID_SPLITIMAGE_OPTION = 603;
constexpr int KVDP_ID_MIRROR = 651;

// Facts of the running batch and of each page, answered by the scan and its page information.
constexpr int KVDP_ID_SCAN_DONE = 571;
constexpr int KVDP_ID_LAST_PAGE_SIDE = 353;  // 0 front, 1 back
constexpr int KVDP_ID_BLANK_PAGE = 508;
constexpr int KVDP_ID_BLANK_PAGE_COPY = 311;  // the same flag again
constexpr int KVDP_ID_MULTI_FED = 578;
constexpr int KVDP_ID_LAST_ERROR_MESSAGE = 653;

// The scanner's state, read from or written to it at the moment of the call.
constexpr int KVDP_ID_SCANNER_NAME = 312;
constexpr int KVDP_ID_SCANNER_MODEL = 441;
constexpr int KVDP_ID_SERIAL_NUMBER = 290;
constexpr int KVDP_ID_FIRMWARE_VERSION = 324;
constexpr int KVDP_ID_TOTAL_COUNTER = 310;
constexpr int KVDP_ID_ROLLER_COUNTER = 494;
constexpr int KVDP_ID_ROLLER_COUNTER_LIMIT = 650;
constexpr int KVDP_ID_FEEDER_LOADED = 198;
constexpr int KVDP_ID_REDUCTION_RATIO = 509;
constexpr int KVDP_ID_SCANNER_BUTTON = 569;
constexpr int KVDP_ID_POWER_OFF_TIME = 576;
constexpr int KVDP_ID_SLEEP_TIME = 577;
constexpr int KVDP_ID_NON_SEPARATION_FEED = 5001;
constexpr int KVDP_ID_DFR_BUTTON_LIGHT = 5002;
constexpr int KVDP_ID_EJECT_PAPER = 5003;

// The driver.
constexpr int KVDP_ID_DRIVER_VERSION = 649;

// The option tags: ids, keys, choices and defaults, and the four with
// behaviour of their own (pages ahead, 3D gamma file path, driver version,
// scanner model).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/tags/tag_options.h"
#include "src/tags/tag_scan_settings.h"
#include "src/tags/tags.h"
#include "support/log_capture.h"
#include "support/runtime_standin.h"
#include "tests/tags/tag_table_check.h"
#include "tests/tags/tag_test_support.h"

using tag_test::KvdFile;
using tag_test::text_arg;
using tag_test::text_of;
using tag_test::value_of;

namespace {
namespace ss = kvdsdk::single_stream;
}  // namespace

// Table test: each row pairs a class with the id, ini key and values expected of it, and
// check_tag_row does the comparing. A nullptr key marks an option without a key, such as
// CScanAhead. The single_stream classes repeat the id and key of their namesakes but have rows of
// their own, because the choices or the last flag differ: CRotation has no list, while its
// single_stream form lists 0, 90, 180 and 270.
TEST(OptionTags, each_class_has_its_id_key_choices_and_default) {
  // The number after the key tells how to read the braces: 0 goes with an empty list, 1 with a
  // range whose first and last numbers are the limits, as in {0, 1, 100}, and 2 with the full list
  // of choices, as in {0, 4, 6}. The last flag is true for CTextMethod, which the final test of
  // this file shows being saved once per window.
  const TagRow rows[] = {
      {"CAutoSize", maker<CAutoSize>(), 12, "KVDP_AUTOSIZE", 0, {}, 0, 0, false},
      {"CTextMethod", maker<CTextMethod>(), 291, "KVDP_TEXTMODE_METHOD", 2, {0, 4, 6}, 0, 0, true},
      {"CDither", maker<CDither>(), 171, "KVDP_DITHER", 0, {}, 0, 0, true},
      {"CSkipBlankPage", maker<CSkipBlankPage>(), 301, "KVDP_SKIPBLANKPAGE", 0, {}, 0, 0, false},
      {"CSkipBlankPageParam", maker<CSkipBlankPageParam>(), 308, "KVDP_SKIPBLANKPAGEPARAM", 1, {0, 1, 100}, 10, 10, false},
      {"CPrescan", maker<CPrescan>(), 309, "KVDP_PRESCAN", 0, {}, 0, 0, false},
      {"CPrescanOption", maker<CPrescanOption>(), 646, nullptr, 0, {}, 0, 0, false},
      {"CAutoResolution", maker<CAutoResolution>(), 325, "KVDP_AUTORESOLUTION", 0, {}, 0, 0, false},
      {"CScanAhead", maker<CScanAhead>(), 17, nullptr, 0, {}, 1, 1, false},
      {"CMoireRemoval", maker<CMoireRemoval>(), 354, "KVDP_MOIRE_REMOVAL", 0, {}, 0, 0, false},
      {"CFolio", maker<CFolio>(), 321, "KVDP_FOLIO", 0, {}, 0, 0, false},
      {"CFolioOption", maker<CFolioOption>(), 579, "KVDP_FOLIO_OPTION", 0, {}, 0, 0, false},
      {"CRotation", maker<CRotation>(), 178, "KVDP_PAPER_ORIENTATION", 0, {}, 0, 0, true},
      {"CAutoRotation", maker<CAutoRotation>(), 300, "KVDP_ROTATE_BYCHARDIRECTION", 0, {}, 0, 0, true},
      {"CDoubleFeedDetectionUltrasonic", maker<CDoubleFeedDetectionUltrasonic>(), 174, "KVDP_DBLFEEDUSS", 0, {}, 0, 0, false},
      {"CDoubleFeedDetectionUltrasonicDisablePositionStart",
       maker<CDoubleFeedDetectionUltrasonicDisablePositionStart>(), 344, "KVDP_DISABLE_DBLFEEDUSS_CENTER_START_Y", 0, {}, 0, 0, false},
      {"CDoubleFeedDetectionUltrasonicDisablePositionEnd", maker<CDoubleFeedDetectionUltrasonicDisablePositionEnd>(),
       345, "KVDP_DISABLE_DBLFEEDUSS_CENTER_END_Y", 0, {}, 0, 0, false},
      {"CDoubleFeedDetectionLength", maker<CDoubleFeedDetectionLength>(), 30, "KVDP_DBLFEEDLENGTH", 0, {}, 0, 0, false},
      {"CDeskew", maker<CDeskew>(), 257, "KVDP_DESKEW", 0, {}, 0, 0, false},
      {"CDeskewMethod", maker<CDeskewMethod>(), 572, "KVDP_DESKEW_METHOD", 0, {}, 0, 0, false},
      {"CFeedingOption", maker<CFeedingOption>(), 14, "KVDP_FEEDINGOPTION", 0, {}, 0, 0, false},
      {"CAutoStartWaitTime", maker<CAutoStartWaitTime>(), 196, "KVDP_AUTOSTART_WAIT_TIME", 1, {0, 1, 60}, 0, 0, false},
      {"CDropout", maker<CDropout>(), 50, "KVDP_DROPCOLOR", 0, {}, 0, 0, true},
      {"CColorEmphasis", maker<CColorEmphasis>(), 234, "KVDP_COLOREMPHASIS", 0, {}, 0, 0, true},
      {"CBlackAndWhiteReversal", maker<CBlackAndWhiteReversal>(), 488, "KVDP_BLACK_AND_WHITE_REVERSAL", 0, {}, 0, 0, false},
      {"CEraseDot", maker<CEraseDot>(), 327, "KVDP_ERASE_DOT", 0, {}, 0, 0, false},
      {"CEraseNotch", maker<CEraseNotch>(), 56, "KVDP_NOTCHERASE", 0, {}, 0, 0, false},
      {"CRemoveShadow", maker<CRemoveShadow>(), 334, "KVDP_REMOVE_SHADOW", 0, {}, 1, 0, false},
      {"CCharacterEmphasis", maker<CCharacterEmphasis>(), 380, "KVDP_LINE_THICKING", 0, {}, 0, 0, false},
      {"CBackgroundSmoothing", maker<CBackgroundSmoothing>(), 330, "KVDP_COLOR_SATURATION", 0, {}, 0, 0, false},
      {"CRapidRecovery", maker<CRapidRecovery>(), 331, "KVDP_RAPID_RECOVERY", 0, {}, 0, 0, false},
      {"CBleedthrough", maker<CBleedthrough>(), 302, "KVDP_BLEED_THROUGH", 0, {}, 0, 0, false},
      {"CBleedthroughLevel", maker<CBleedthroughLevel>(), 303, "KVDP_BLEED_THROUGH_LEVEL", 0, {}, 4, 4, false},
      {"CEdgeEmphasis", maker<CEdgeEmphasis>(), 53, "KVDP_EDGEEMPHASIS", 2, {1, 2, 3, 4, 5}, 3, 3, false},
      {"CPassport", maker<CPassport>(), 628, "KVDP_PASSPORT", 0, {}, 0, 0, false},
      {"CCarrierSheet", maker<CCarrierSheet>(), 513, "KVDP_CARRIER_SHEET", 0, {}, 0, 0, false},
      {"CCustom3Gamma", maker<CCustom3Gamma>(), 598, "KVDP_CUSTOM_3D_GAMMA", 0, {}, 0, 0, false},
      {"CMaxScanAheadPages", maker<CMaxScanAheadPages>(), 570, nullptr, 0, {}, 10, 10, false},
      {"CDetectBlankPage", maker<CDetectBlankPage>(), 507, "KVDP_DETECT_BLANKPAGE", 0, {}, 0, 0, false},
      {"CPunchHoleRemoval", maker<CPunchHoleRemoval>(), 328, "KVDP_PUNCH_HOLE_REMOVAL", 0, {}, 0, 0, false},
      {"CSplitImage", maker<CSplitImage>(), 602, "KVDP_SPLITIMAGE", 0, {}, 0, 0, false},
      {"CSplitImageOption", maker<CSplitImageOption>(), 603, "KVDP_SPLITIMAGE_OPTION", 0, {}, 0, 0, false},
      {"CNoiseReduction", maker<CNoiseReduction>(), 624, "KVDP_NOISE_REDUCTION", 0, {}, 0, 0, false},
      {"CNoiseReductionLevel", maker<CNoiseReductionLevel>(), 625, "KVDP_NOISE_REDUCTION_LEVEL", 0, {}, 2, 2, false},
      {"CMirror", maker<CMirror>(), 651, "KVDP_MIRROR", 0, {}, 0, 0, false},
      {"CMaxDocuments", maker<CMaxDocuments>(), 172, "KVDP_MAXDOCUMENT", 0, {}, 0, 0, false},
      {"single_stream::CTextMethod", maker<ss::CTextMethod>(), 291, "KVDP_TEXTMODE_METHOD", 2, {0, 4, 6}, 0, 0, false},
      {"single_stream::CDither", maker<ss::CDither>(), 171, "KVDP_DITHER", 2, {0, 1}, 0, 0, false},
      {"single_stream::CRotation", maker<ss::CRotation>(), 178, "KVDP_PAPER_ORIENTATION", 2, {0, 90, 180, 270}, 0, 0, false},
      {"single_stream::CAutoRotation", maker<ss::CAutoRotation>(), 300, "KVDP_ROTATE_BYCHARDIRECTION", 2, {0, 1}, 0, 0, false},
      {"single_stream::CDropout", maker<ss::CDropout>(), 50, "KVDP_DROPCOLOR", 2, {0, 1, 2, 3, 4, 5}, 0, 0, false},
  };
  for (const TagRow& row : rows) check_tag_row(row);
}

// Each refused value lies just past a limit: 101 and -1 for the range 0 to 100, 61 for 0 to 60,
// and 0 and 6 for the list 1 to 5. An off-by-one in a limit would therefore show.
TEST(OptionTags, ranged_and_listed_options_ignore_values_outside) {
  const struct {
    IKvdTag* (*make)(IKvdTags2*);
    long long refused;
  } cases[] = {
      {[](IKvdTags2* o) -> IKvdTag* { return new CSkipBlankPageParam(o); }, 101},
      {[](IKvdTags2* o) -> IKvdTag* { return new CSkipBlankPageParam(o); }, -1},
      {[](IKvdTags2* o) -> IKvdTag* { return new CAutoStartWaitTime(o); }, 61},
      {[](IKvdTags2* o) -> IKvdTag* { return new CEdgeEmphasis(o); }, 0},
      {[](IKvdTags2* o) -> IKvdTag* { return new CEdgeEmphasis(o); }, 6},
  };
  for (const auto& c : cases) {
    // Built without a collection, so the tag is tested on its own. It is given up through Release
    // at the end of the loop body, not with delete.
    IKvdTag* tag = c.make(nullptr);
    // Read before the refused set, so the comparison needs no knowledge of the class's default.
    const long long before = value_of(tag);
    // A refused value still returns 0. A caller cannot tell from the result that nothing was
    // stored and has to read the value back.
    EXPECT_EQ(tag->set(c.refused), 0);
    EXPECT_EQ(value_of(tag), before) << tag->id() << " <- " << c.refused;
    tag->Release();
  }
}

// ---- 570 ----------------------------------------------------------------------

TEST(MaxScanAheadPages, takes_positive_ini_values_and_logs_a_change_once) {
  // Zero, negative and non-numeric texts fall back to 10. The text 10 is valid but equals the
  // built-in value, so it logs nothing, while 4 and 25 each log one line.
  const struct {
    const char* ini;  // nullptr: no key
    long long expected;
    int logs;
  } cases[] = {{nullptr, 10, 0}, {"0", 10, 0}, {"-3", 10, 0}, {"abc", 10, 0}, {"10", 10, 0}, {"4", 4, 1}, {"25", 25, 1}};
  for (const auto& c : cases) {
    // Settings and captured lines would otherwise carry over from the case before: the nullptr
    // case relies on the key being absent, and the counts below start from zero.
    vkt_test::clear_ini();
    vkt_test::clear_captured_logs();
    if (c.ini) vkt_test::set_ini("KVDP", "KVDP_MAX_AHEAD_PAGES", c.ini);
    CMaxScanAheadPages tag(nullptr);
    EXPECT_EQ(value_of(&tag), c.expected) << (c.ini ? c.ini : "none");
    // The ini value replaces the default as well as the current value, so with 4 in the ini both
    // read 4.
    EXPECT_EQ(tag_test::default_of(&tag), c.expected);
    const std::string line = "KVDP_MAX_AHEAD_PAGES was changed as " + std::to_string(c.expected) + " by ini file";
    EXPECT_EQ(vkt_test::log_count(line), c.logs);
    // The total is compared too, so a line with different wording also fails the case. Where logs
    // is 0, nothing at all may have been written.
    EXPECT_EQ(static_cast<int>(vkt_test::captured_log().size()), c.logs);
  }
}

// Covers two rules through a real collection: a reset goes back to the ini value, not to 10, and
// saving leaves only the section heading because this option has no key.
TEST(MaxScanAheadPages, reset_to_defaults_keeps_the_ini_value_and_nothing_is_saved) {
  vkt_test::set_ini("KVDP", "KVDP_MAX_AHEAD_PAGES", "4");
  CKvdTags tags(nullptr, nullptr, nullptr);
  tags.add(new CMaxScanAheadPages(&tags));
  // Moves the value away from 4 first; otherwise the check after the reset would pass even if
  // set_default did nothing.
  tags.set(570, 7);
  tags.set_default(0);
  EXPECT_EQ(value_of(tags.get(570)), 4);
  KvdFile file;
  tags.save_value(&tag_test::save_to_file, &file);
  EXPECT_EQ(file.text, "[Kvd]\n");
}

// ---- 590 ----------------------------------------------------------------------

TEST(Custom3GammaFilePath, stores_only_empty_text_or_a_file_that_passes_the_check) {
  // Lists the paths that the file check accepts in this test, so no such file has to exist on
  // disk.
  vkt_test::accept_3d_gamma_files({"/good/srgb.dat"});
  CCustom3GammaFilePath tag(nullptr);
  EXPECT_EQ(tag.id(), 590);
  EXPECT_STREQ(tag.id_name(), "KVDP_CUSTOM_3D_GAMMA_FILEPATH");
  EXPECT_EQ(text_of(&tag), "");
  EXPECT_EQ(tag.set(text_arg("/good/srgb.dat")), 0);
  EXPECT_EQ(text_of(&tag), "/good/srgb.dat");
  // A refused path gives -1, unlike the ranged options above, which return 0. The path stored
  // before stays in place and one log line names the refused one.
  EXPECT_EQ(tag.set(text_arg("/bad/file")), -1);
  EXPECT_EQ(text_of(&tag), "/good/srgb.dat");
  EXPECT_EQ(vkt_test::log_count("\"/bad/file\" is invalid custom 3d gamma file"), 1);
  // An argument of 0 carries no text pointer. It is refused like a bad path and leaves the stored
  // one alone.
  EXPECT_EQ(tag.set(0), -1);
  EXPECT_EQ(text_of(&tag), "/good/srgb.dat");
  EXPECT_EQ(tag.set(text_arg("")), 0);
  EXPECT_EQ(text_of(&tag), "");
  // Stores a path again so that the reset on the next line has something to remove.
  tag.set(text_arg("/good/srgb.dat"));
  tag.set_default();
  EXPECT_EQ(text_of(&tag), "");
}

TEST(Custom3GammaFilePath, a_path_longer_than_the_text_field_is_refused) {
  const std::string long_path = "/" + std::string(600, 'p');
  // Both the path of 601 characters and its first 511 are accepted by the file check, so the
  // refusal below can come only from the length. It also shows that a long path is not cut and
  // then stored: the cut form would have passed the check.
  vkt_test::accept_3d_gamma_files({long_path, long_path.substr(0, 511)});
  CCustom3GammaFilePath tag(nullptr);
  EXPECT_EQ(tag.set(text_arg(long_path.c_str())), -1);
  EXPECT_EQ(text_of(&tag), "");
  // The longest path shown to fit: 511 characters, which take 512 bytes with the terminator.
  EXPECT_EQ(tag.set(text_arg(long_path.substr(0, 511).c_str())), 0);
  EXPECT_EQ(text_of(&tag), long_path.substr(0, 511));
}

// A saved path may name a file that no longer passes the check. Restoring it must then leave the
// current path as it was, so the tag first gets a good path that differs from the saved one.
TEST(Custom3GammaFilePath, restore_goes_through_the_check) {
  vkt_test::accept_3d_gamma_files({"/good/a.dat"});
  CCustom3GammaFilePath tag(nullptr);
  tag.set(text_arg("/good/a.dat"));
  KvdFile file;
  file.set("KVDP_CUSTOM_3D_GAMMA_FILEPATH", "/gone/b.dat");
  tag.restore_value(&tag_test::restore_from_file, &file);
  EXPECT_EQ(text_of(&tag), "/good/a.dat");
}

// ---- 649 and 441 ----------------------------------------------------------------

TEST(DriverVersion, reads_the_ini_text_and_cannot_be_changed) {
  // With nullptr the key is absent and the built-in version text is expected; a text in the ini,
  // such as 2.5.1, replaces it.
  const struct {
    const char* ini;
    std::string expected;
  } cases[] = {{nullptr, "1.0.12302.06001"}, {"2.5.1", "2.5.1"}, {"", ""}};
  for (const auto& c : cases) {
    vkt_test::clear_ini();
    if (c.ini) vkt_test::set_ini("KVDP", "KVDP_DRIVER_VERSION", c.ini);
    CDriverVersion tag(nullptr);
    EXPECT_EQ(tag.id(), 649);
    EXPECT_EQ(tag.id_name(), nullptr);
    EXPECT_EQ(text_of(&tag), c.expected);
    // Both calls report 0 although they change nothing, so success here does not mean that the
    // text was stored. The read that follows proves it is unchanged.
    EXPECT_EQ(tag.set(text_arg("9.9")), 0);
    EXPECT_EQ(tag.set_default(), 0);
    EXPECT_EQ(text_of(&tag), c.expected);
    // Filled beforehand so that a get_default which leaves the buffer untouched fails the
    // comparison.
    char d[16] = "x";
    tag.get_default(d);
    EXPECT_STREQ(d, "");
  }
}

// Of the 300 characters only the first 127 come back, which makes 128 bytes with the terminator.
// The rest is dropped without an error, unlike the file path option, which refuses a text that is
// too long.
TEST(DriverVersion, a_long_ini_text_is_cut_to_127_characters) {
  vkt_test::set_ini("KVDP", "KVDP_DRIVER_VERSION", std::string(300, '7'));
  CDriverVersion tag(nullptr);
  EXPECT_EQ(text_of(&tag), std::string(127, '7'));
}

// Without an ini model the scanner's full name is used in upper case, and set returns 0 without
// changing it.
TEST(ScannerModel, answers_the_ini_model_or_the_upper_cased_full_name) {
  vkt_test::set_scanner_name_full("vk-a220");
  CScannerModel plain(nullptr, nullptr);
  EXPECT_EQ(plain.id(), 441);
  EXPECT_EQ(text_of(&plain), "VK-A220");
  EXPECT_EQ(plain.set(text_arg("other")), 0);
  EXPECT_EQ(text_of(&plain), "VK-A220");

  // The scanner name set above still holds, so this also shows that the ini entry wins over it.
  // The model is cut to 15 characters, which is why the expected text ends right after the third
  // hyphen.
  vkt_test::set_ini("KVDP", "KVDP_SCANNER_MODEL", "MODEL-FROM-INI-TOO-LONG");
  CScannerModel from_ini(nullptr, nullptr);
  EXPECT_EQ(text_of(&from_ini), "MODEL-FROM-INI-");
  // A null destination is answered with -1 instead of being written to.
  EXPECT_EQ(from_ini.get(nullptr), -1);
}

// Only CTextMethod should leave keys in the file. The other option tags added here have no key,
// and the window tag must not add one either.
TEST(OptionTags, saved_windows_of_the_text_method_and_no_unkeyed_options) {
  CKvdTags tags(nullptr, nullptr, nullptr);
  tags.add(new CTagWindow(&tags));
  tags.add(new CTextMethod(&tags));
  tags.add(new CScanAhead(&tags));
  tags.add(new CMaxScanAheadPages(&tags));
  tags.add(new CPrescanOption(&tags));
  tags.add(new CDriverVersion(&tags));
  KvdFile file;
  tags.save_value(&tag_test::save_to_file, &file);
  // The comparison covers order as well as content: windows 4 down to 1, then -1 down to -4, with
  // no entry for 0. A changed save order or one extra key fails the test.
  EXPECT_EQ(file.keys, (std::vector<std::string>{"KVDP_TEXTMODE_METHOD(4)", "KVDP_TEXTMODE_METHOD(3)",
                                                 "KVDP_TEXTMODE_METHOD(2)", "KVDP_TEXTMODE_METHOD(1)",
                                                 "KVDP_TEXTMODE_METHOD(-1)", "KVDP_TEXTMODE_METHOD(-2)",
                                                 "KVDP_TEXTMODE_METHOD(-3)", "KVDP_TEXTMODE_METHOD(-4)"}));
}

// The image-processing stage and its per-page steps over recording page
// operations: the operations and their arguments in order, the messages
// and information the stage emits, automatic colour-mode detection and the
// window the stage reads its parameters in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "kvdcore/src/sequences/ipsequence_kvd.h"
#include "kvdcore/src/sequences/ipsequence_kvd_steps.h"
#include "kvdcore/src/model/settings_kvd.h"
#include "support/runtime_standin.h"
#include "vs/src/commands/command_stream.h"
#include "src/pipeline/sdk_information.h"
#include "tests/ipseq/stage_fakes.h"

using ipseq_test::make_page;
using ipseq_test::RecordingOperations;
using ipseq_test::VectorQueue;
using ipseq_test::WindowTags;
using Strings = std::vector<std::string>;

namespace {

// One parameter for the fake collection. Negative windows are valid and belong to back sides in
// the tests below.
struct Param {
  int id;
  long window;  // 0: every window
  long long value;
};

// Later entries replace earlier ones with the same id and window, so a test can apply common
// settings first and then its own on top.
void apply(WindowTags& tags, const std::vector<Param>& params) {
  for (const Param& p : params) {
    if (p.window == 0) {
      tags.put(p.id, p.value);
    } else {
      tags.put(p.id, p.window, p.value);
    }
  }
}

// ----- per-page steps -------------------------------------------------------

struct StepCase {
  // Becomes part of the test's name, so it must be unique in the suite and hold just letters,
  // digits and underscores.
  const char* name;
  std::vector<Param> params;
  // Geometry of the page before the steps; dpi is used for both directions.
  long width, height, spp, bps, dpi;
  // The complete list of calls: an extra, missing or reordered operation fails the case.
  Strings expected;
};

class PageSteps : public ::testing::TestWithParam<StepCase> {};

// Runs the steps on a single page without the stage, its queues or its threads. Detection is off,
// so the parameters alone choose the operations.
TEST_P(PageSteps, operations_run_in_order_with_their_arguments) {
  const StepCase& c = GetParam();
  WindowTags tags;
  apply(tags, c.params);
  CTagsWrapper view(&tags);
  view.detect = 0;
  view.set(183, 1);
  RecordingOperations ops;
  IZelImage* page = make_page(c.width, c.height, c.spp, c.bps, c.dpi, c.dpi);
  // Steps may put another page in place of the one passed in, so the pointer goes in by address
  // and the release below is of the page that came out.
  CIPImageSteps(view, ops).image_process(&page, 0);
  EXPECT_EQ(ops.calls, c.expected);
  page->Release();
}

// Sizes are scaled by the ratio of resolutions and cut, not rounded: 4000 rows from 600 to 400 dpi
// give 2666. Scaling up comes last, on the turned page: 1000x600 at 150 dpi turns to 600x1000 and
// grows to 1200x2000 at 300. Contrast (21) mostly arrives as a level, so 37 gives 2, 128 gives 4
// and an unset one gives 1, but gray2binary_osrim gets the raw value 200.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PageSteps,
    ::testing::Values(
        StepCase{"colour_300_to_200_with_moire_reduces_once",
                 {{6, 0, 200}, {354, 0, 1}, {20, 0, 8}, {169, 0, 3}},
                 3000, 2000, 3, 8, 300,
                 {"moire_reduction(2000,1333,200)", "srgb_and_gamma(none,0,no path)", "build_table(1,0,1)",
                  "gamma_rgb(7,7,7,256)"}},
        StepCase{"gray_600_to_400_with_moire_converts_plainly",
                 {{6, 0, 400}, {354, 0, 1}, {20, 0, 8}, {169, 0, 1}},
                 6000, 4000, 1, 8, 600,
                 {"resolution_convert(4000,2666,400)", "color2gray(0)", "gamma_built(0,0,1)"}},
        StepCase{"page_below_the_asked_resolution_is_scaled_up_after_binarising_and_turning",
                 {{6, 0, 300}, {20, 0, 1}, {169, 0, 1}, {178, 0, 90}, {5, 0, 140}, {21, 0, 37}},
                 1000, 600, 1, 8, 150,
                 {"color2gray(0)", "gamma_built(4,140,2)", "gray2binary(140,2)", "rotate(90)",
                  "resolution_convert(1200,2000,300)"}},
        StepCase{"one_bit_by_method_4_with_user_gamma_gets_no_edge_emphasis_nor_gray_gamma",
                 {{6, 0, 300}, {20, 0, 1}, {169, 0, 1}, {291, 0, 4}, {59, 0, 1}, {53, 0, 3}, {21, 0, 200}},
                 100, 100, 1, 8, 300,
                 {"color2gray(0)", "gray2binary_osrim(0,200)"}},
        StepCase{"one_bit_by_method_6_with_user_gamma_gets_no_edge_emphasis_nor_gray_gamma",
                 {{6, 0, 300}, {20, 0, 1}, {169, 0, 1}, {291, 0, 6}, {59, 0, 1}, {53, 0, 3}},
                 100, 100, 1, 8, 300,
                 {"color2gray(0)", "gray2binary_active_threshold(0,0)"}},
        StepCase{"drop_out_5_and_emphasis_4_both_run_drop_out_first",
                 {{6, 0, 300}, {20, 0, 8}, {169, 0, 1}, {50, 0, 5}, {234, 0, 4}, {51, 0, 10}, {52, 0, 20}},
                 100, 100, 3, 8, 300,
                 {"fullcolordrop(0,359)", "fullcoloremphasis(10,20)", "color2gray(0)", "gamma_built(0,0,1)"}},
        StepCase{"emphasis_colour_picks_the_gray_type",
                 {{6, 0, 300}, {20, 0, 8}, {169, 0, 1}, {50, 0, 2}, {234, 0, 3}, {647, 0, 2}},
                 100, 100, 3, 8, 300,
                 {"color2gray(6)", "gamma(T[0]=0,T[255]=255,256)"}},
        StepCase{"halftone_and_error_diffusion_with_notch_and_dot_erasing",
                 {{6, 0, 300}, {20, 0, 1}, {169, 0, 1}, {171, 0, 1}, {56, 0, 1}, {327, 0, 1}, {380, 0, 3},
                  {488, 0, 1}},
                 100, 100, 1, 8, 300,
                 {"color2gray(0)", "gamma_built(5,0,1)", "gray2binary_error_diffusion(0,1)",
                  "isolate_and_notch_filter(15)", "kindle_filter(2)", "invert_bw()"}},
        StepCase{"gray_with_smoothing_and_text_rotation",
                 {{6, 0, 300}, {20, 0, 8}, {169, 0, 1}, {330, 0, 1}, {300, 0, 1}, {178, 0, 90}, {647, 0, 1}},
                 100, 100, 1, 8, 300,
                 {"color2gray(0)", "gamma_built(2,0,1)", "colorsaturate(2)", "auto_rotate_ex()"}},
        // Brightness 20 of the frontend (153): the tone follows it and edge
        // emphasis still runs after it, on colour and gray pages alike.
        StepCase{"brightened_colour_page_keeps_its_edge_emphasis",
                 {{6, 0, 300}, {20, 0, 8}, {169, 0, 3}, {5, 0, 153}, {21, 0, 128}, {53, 0, 3}},
                 100, 100, 3, 8, 300,
                 {"srgb_and_gamma(none,0,no path)", "build_table(1,153,4)", "gamma_rgb(7,7,7,256)",
                  "edge_emphasis(3)"}},
        StepCase{"brightened_gray_page_keeps_its_edge_emphasis",
                 {{6, 0, 300}, {20, 0, 8}, {169, 0, 1}, {5, 0, 153}, {21, 0, 128}, {53, 0, 3}},
                 100, 100, 1, 8, 300,
                 {"color2gray(0)", "gamma_built(0,153,4)", "edge_emphasis(3)"}},
        StepCase{"bleed_through_and_photo_colour_curve",
                 {{6, 0, 300}, {20, 0, 8}, {169, 0, 3}, {302, 0, 1}, {303, 0, 3}, {647, 0, 1}, {53, 0, 2}},
                 100, 100, 3, 8, 300,
                 {"erase_background(3)", "srgb_and_gamma(none,0,no path)", "build_table(3,0,1)",
                  "gamma_rgb(7,7,7,256)", "edge_emphasis(2)"}}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// With a custom gamma the tone goes into the colour conversion as a table, so that is the single
// call and no separate gamma follows. Both rows fit a shift by brightness minus 128, held within 0
// to 255: 150 lifts entry 0 to 22 and caps entry 255 at 255, while 100 keeps entry 0 at 0 and
// lowers entry 255 to 227.
TEST(PageStepsCustomGamma, the_file_and_a_brightness_table_reach_the_colour_conversion) {
  struct Row {
    std::string path;
    long brightness;
    std::string expected;
  };
  for (const Row& row : std::vector<Row>{{"/x/custom.dat", 150, "srgb_and_gamma(T[0]=22,T[255]=255,256,/x/custom.dat)"},
                                         {"", 100, "srgb_and_gamma(T[0]=0,T[255]=227,256,no path)"}}) {
    WindowTags tags;
    apply(tags, {{6, 0, 300}, {20, 0, 8}, {169, 0, 3}, {598, 0, 1}, {5, 0, row.brightness}});
    tags.put_text(590, row.path);
    CTagsWrapper view(&tags);
    view.detect = 0;
    RecordingOperations ops;
    IZelImage* page = make_page(10, 10, 3, 8, 300, 300);
    CIPImageSteps(view, ops).image_process(&page, 0);
    // Comparing the whole list also proves that build_table() and gamma() were not called.
    EXPECT_EQ(ops.calls, Strings{row.expected}) << row.path;
    page->Release();
  }
}

// Checks both sides of the steps 36/37, 72/73 and 216/217, where an off-by-one would show. Values
// above 255 do not go to the top level but fall back to level 3.
TEST(ContrastLevel, boundaries_of_the_seven_levels) {
  struct Row {
    long contrast, level;
  };
  for (const Row& r : {Row{0, 1}, Row{36, 1}, Row{37, 2}, Row{72, 2}, Row{73, 3}, Row{128, 4}, Row{216, 6},
                       Row{217, 7}, Row{255, 7}, Row{256, 3}, Row{1000, 3}})
    EXPECT_EQ(CIPImageSteps::contrast_level(r.contrast), r.level) << r.contrast;
}

// ----- the stage's messages -------------------------------------------------

class Stage : public ::testing::Test {
 protected:
  // Gives a colour page at its own resolution as the starting point. The error text is set up
  // front because the stage reports it as fact 653 for a double feed or a device error.
  void SetUp() override {
    settings = new CSettingsKvd(nullptr);
    settings->tags(&tags);
    settings->last_error_message("double feed detected");
    apply(tags, {{6, 0, 300}, {20, 0, 8}, {169, 0, 3}});
  }
  void TearDown() override { settings->Release(); }

  // The core-side framing of one page side; with a device reply of a
  // double feed when asked.
  void side(long side, IZelImage* image, bool doublefeed = false) {
    in.push(create_message(IZelMessage::MID_PAGE_START, static_cast<long long>(side)));
    // A lost image leaves out its whole frame, not just the image message, while the information
    // still follows.
    if (image) {
      in.push(create_message(IZelMessage::MID_IMAGE_START, static_cast<long long>(side)));
      // Stored as IUnknown, the form from which describe() casts back.
      in.push(create_message(IZelMessage::MID_IMAGE, static_cast<IUnknown*>(image)));
      in.push(create_message(IZelMessage::MID_IMAGE_END, static_cast<long long>(side)));
    }
    CZelImageInformationCmd* info = create_vskvdsdk_information_cmd();
    // The device's reply travels inside the side's information; its double feed flag is what the
    // expected facts 578 and 653 come from.
    auto* eject = new CStreamCmd(CStreamCmd::DT_EJECT, 0);
    eject->doublefeed(doublefeed);
    info->set(eject);
    in.push(create_message(IZelMessage::MID_INFO_START, static_cast<long long>(side)));
    in.push(create_message(IZelMessage::MID_INFO, static_cast<IUnknown*>(info)));
    in.push(create_message(IZelMessage::MID_INFO_END, static_cast<long long>(side)));
    in.push(create_message(IZelMessage::MID_PAGE_END, static_cast<long long>(side)));
  }

  Strings run() { return run_with(ops); }
  // Frames the queued sides as one batch, runs the stage to its end and describes what it left in
  // the output queue. The whole queue is described, so a test that runs twice must release and
  // clear the output in between.
  Strings run_with(CIPPageOperations& operations) {
    // Goes in at the front because the sides were queued before this call.
    in.items().push_front(create_message(IZelMessage::MID_BATCH_START, nullptr));
    in.push(create_message(IZelMessage::MID_BATCH_END, nullptr));
    CIPSequenceKvd* stage = new CIPSequenceKvd(&in, &out, settings, operations);
    stage->proc();
    stage->Release();
    Strings described;
    for (IZelMessage* message : out.items()) described.push_back(ipseq_test::describe(message));
    return described;
  }

  // The eight messages expected of one good side, in order. The facts are passed as text, since
  // they are what differs between tests.
  static Strings page(long side, const std::string& image, const std::string& info) {
    const std::string s = "(" + std::to_string(side) + ")";
    return {"PAGE_START" + s, "IMAGE_START" + s, "IMAGE(" + image + ")", "IMAGE_END" + s, "INFO_START" + s,
            "INFO{" + info + "}", "INFO_END" + s, "PAGE_END" + s};
  }

  // Puts the expected pages between the batch messages. An error in place of a page is passed as a
  // list of its own, such as {"ERROR(-1)"}.
  static Strings batch(std::initializer_list<Strings> pages) {
    Strings all{"BATCH_START"};
    for (const Strings& p : pages) all.insert(all.end(), p.begin(), p.end());
    all.push_back("BATCH_END");
    return all;
  }

  WindowTags tags;
  CSettingsKvd* settings = nullptr;
  RecordingOperations ops;
  // The queues are declared last and so destroyed first, which releases leftover messages while
  // the other members still exist.
  VectorQueue in;
  VectorQueue out;
};

// Of the four facts, 353 is 0 for a front and 1 for a back in the tests that follow. The gap
// correction must be the first operation on the page.
TEST_F(Stage, simplex_page_leaves_with_its_own_messages_and_facts) {
  side(1, make_page(100, 50, 3, 8, 300, 300));
  EXPECT_EQ(run(), batch({page(1, "100x50@300", "353=0 508=0 311=0 578=0")}));
  EXPECT_EQ(ops.calls.front(), "colorgapcorrect(100x50@300)");
}

// A back normally has no 578, as side 14 shows, because its front has carried the flag. Front 11
// is blank here, so back 12 carries the flag as well. Blank pages are still emitted, marked by 508
// and 311, and 653 follows each side's own reply.
TEST_F(Stage, duplex_blank_skipping_moves_the_double_feed_flag_to_the_next_printed_back) {
  tags.put(301, 1);
  tags.put(308, 20);
  // Page widths serve as names: 11 and 12 are the first sheet, 13 and 14 the second, and just 11
  // is blank.
  ops.blank = [](IZelImage* image) { return image->width() == 11; };
  side(1, make_page(11, 50, 1, 8, 300, 300), true);
  side(0, make_page(12, 50, 1, 8, 300, 300), true);
  side(1, make_page(13, 50, 1, 8, 300, 300), true);
  side(0, make_page(14, 50, 1, 8, 300, 300), true);
  const std::string error = " 653=double feed detected";
  EXPECT_EQ(run(), batch({page(1, "11x50@300", "353=0 508=1 311=1 578=1" + error),
                          page(0, "12x50@300", "353=1 508=0 311=0 578=1" + error),
                          page(1, "13x50@300", "353=0 508=0 311=0 578=1" + error),
                          page(0, "14x50@300", "353=1 508=0 311=0 578=-" + error)}));
  // Shows that parameter 308 reaches the blank test as its skip level.
  EXPECT_NE(std::find(ops.calls.begin(), ops.calls.end(), "detect_blankpage(11x50@300,20)"), ops.calls.end());
}

// The fake says blank and failed at once, so the page stays at 508=0 only if the stage looks at
// the return value first.
TEST_F(Stage, a_failed_blank_test_never_calls_a_page_blank) {
  tags.put(507, 1);
  ops.blank = [](IZelImage*) { return true; };
  ops.blank_result = -1;
  side(1, make_page(10, 10, 1, 8, 300, 300));
  EXPECT_EQ(run(), batch({page(1, "10x10@300", "353=0 508=0 311=0 578=0")}));
}

// The back is turned by its own window's 180 before the join and keeps 80x50. The front's 90 is
// held back and applied to the join: 80+100 by 50 gives 180x50, turned to 50x180. One page leaves
// as side 1, and it carries the double feed that only the back reported.
TEST_F(Stage, folio_option_4_joins_back_first_and_turns_the_join_by_the_real_rotation) {
  apply(tags, {{321, 0, 1}, {579, 0, 4}, {178, 1, 90}, {178, -1, 180}});
  side(1, make_page(100, 50, 3, 8, 300, 300));
  side(0, make_page(80, 50, 3, 8, 300, 300), true);
  EXPECT_EQ(run(), batch({page(1, "50x180@300", "353=0 508=0 311=0 578=1 653=double feed detected")}));
  Strings turns;
  // Keeps just the turns and the join; their relative order is the point here.
  for (const std::string& call : ops.calls)
    if (call.rfind("rotate", 0) == 0 || call.rfind("folio", 0) == 0) turns.push_back(call);
  EXPECT_EQ(turns, (Strings{"rotate(180)", "folio(80x50@300,100x50@300,0)", "rotate(90)"}));
}

// Stacking takes the larger width and the sum of the heights: 80x40 above 100x50 gives 100x90.
TEST_F(Stage, folio_option_5_joins_back_above_front) {
  apply(tags, {{321, 0, 1}, {579, 0, 5}});
  side(1, make_page(100, 50, 1, 8, 300, 300));
  side(0, make_page(80, 40, 1, 8, 300, 300));
  EXPECT_EQ(run(), batch({page(1, "100x90@300", "353=0 508=0 311=0 578=0")}));
}

// Parameter 301 is on in both rows, yet without 507 no blank test runs and the back of width 20
// stays at 508=0. With 507 both sides are tested and that back is marked, but still emitted.
TEST_F(Stage, punch_hole_removal_emits_both_sides_and_tests_blank_only_with_507) {
  struct Row {
    long detect_blank;
    size_t tests;
  };
  for (const Row& row : {Row{0, 0}, Row{1, 2}}) {
    WindowTags local;
    apply(local, {{6, 0, 300}, {20, 0, 8}, {169, 0, 1}, {328, 0, 1}, {301, 0, 1}, {507, 0, row.detect_blank}});
    // Replaces the fixture's parameters for this row, so it has to happen before the run. The
    // recorded calls are emptied for the same reason: the count below is per row.
    settings->tags(&local);
    ops.calls.clear();
    ops.blank = [](IZelImage* image) { return image->width() == 20; };
    side(1, make_page(10, 10, 1, 8, 300, 300), true);
    side(0, make_page(20, 10, 1, 8, 300, 300));
    const std::string back_blank = row.detect_blank ? "1" : "0";
    EXPECT_EQ(run(), batch({page(1, "10x10@300", "353=0 508=0 311=0 578=1"),
                            page(0, "20x10@300", "353=1 508=" + back_blank + " 311=" + back_blank + " 578=0")}));
    size_t tests = 0;
    for (const std::string& call : ops.calls) tests += call.rfind("detect_blankpage", 0) == 0;
    EXPECT_EQ(tests, row.tests);
    // The queue owned these references; clearing without releasing would leak the messages, and
    // leaving them would add them to the next row's answer.
    for (IZelMessage* m : out.items()) m->Release();
    out.items().clear();
  }
}

// The information ahead of the error has no page facts, hence the four dashes; it carries just the
// text. The code 12 is passed on unchanged.
TEST_F(Stage, device_error_leaves_after_an_information_page_with_the_error_text) {
  settings->last_error_message("paper jam");
  in.push(create_message(IZelMessage::MID_ERROR, 12LL));
  EXPECT_EQ(run(), (Strings{"BATCH_START", "INFO_START(0)", "INFO{353=- 508=- 311=- 578=- 653=paper jam}",
                            "INFO_END(0)", "ERROR(12)", "BATCH_END"}));
}

// The error stands in for the whole page, with no page or information frame around it, and the
// next side is processed as usual.
TEST_F(Stage, a_side_without_image_becomes_an_error_and_the_batch_goes_on) {
  side(1, nullptr);
  side(1, make_page(10, 10, 1, 8, 300, 300));
  EXPECT_EQ(run(), batch({{"ERROR(-1)"}, page(1, "10x10@300", "353=0 508=0 311=0 578=0")}));
}

// A joined sheet needs both sides, so the good front does not leave on its own; the sheet gives a
// single error.
TEST_F(Stage, folio_sheet_missing_a_side_is_an_error) {
  tags.put(321, 1);
  side(1, make_page(10, 10, 1, 8, 300, 300));
  side(0, nullptr);
  EXPECT_EQ(run(), batch({{"ERROR(-1)"}}));
}

// ----- automatic colour-mode detection -------------------------------------

struct DetectionCase {
  const char* name;
  std::vector<Param> params;
  // What the fake detection answers; with a non-zero result, spp and bps are not handed out.
  long spp, bps, result;
  Strings expected;
};

// Takes the stage fixture and adds the case as a parameter, so detection is tested through a full
// run of the stage.
class ColourDetection : public Stage, public ::testing::WithParamInterface<DetectionCase> {};

// Each window gets its own tone, so the arguments of the later calls reveal which one was used:
// window 2 has brightness 111 and contrast 200, which is level 6, and window 3 has 99 and 20.
TEST_P(ColourDetection, chooses_the_detection_and_the_window_of_the_result) {
  const DetectionCase& c = GetParam();
  // Values 3, 4, 5 and 6 are distinct so that swapped detection arguments would be seen.
  apply(tags, {{574, 0, 1}, {316, 0, 3}, {317, 0, 4}, {382, 0, 5}, {383, 0, 6}, {5, 2, 111}, {21, 2, 200},
               {5, 3, 99}, {21, 3, 20}, {20, 2, 8}});
  // Applied second so that a case can override the common values, as {20, 2, 1} does with the 8
  // bits of window 2.
  apply(tags, c.params);
  ops.detected_spp = c.spp;
  ops.detected_bps = c.bps;
  ops.detection_result = c.result;
  side(1, make_page(10, 10, 3, 8, 300, 300));
  run();
  Strings interesting;
  for (const std::string& call : ops.calls)
    if (call.rfind("colorgap", 0) != 0) interesting.push_back(call);
  EXPECT_EQ(interesting, c.expected);
}

// With 574 on in window 3 the choice is among three kinds: gray goes to window 2 and black and
// white to window 3. With it off there, the bits of window 2 pick the two-way test, and then black
// and white also uses window 2, hence gray2binary(111,6). A failed detection stays in colour, with
// brightness unset and level 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ColourDetection,
    ::testing::Values(
        DetectionCase{"window_3_with_detection_decides_among_three_and_gray_takes_window_2",
                      {{574, 3, 1}}, 1, 8, 0,
                      {"detect_color_gray_bw(3,4,5,6)", "color2gray(0)", "gamma_built(0,111,6)"}},
        DetectionCase{"black_and_white_of_three_takes_window_3",
                      {{574, 3, 1}, {291, 3, 4}}, 1, 1, 0,
                      {"detect_color_gray_bw(3,4,5,6)", "color2gray(0)", "gray2binary_osrim(99,20)"}},
        DetectionCase{"window_2_of_8_bits_decides_colour_or_gray",
                      {{574, 3, 0}}, 1, 8, 0,
                      {"detect_color_gray(3,4)", "color2gray(0)", "gamma_built(0,111,6)"}},
        DetectionCase{"window_2_of_1_bit_decides_colour_or_black_and_white",
                      {{574, 3, 0}, {20, 2, 1}}, 1, 1, 0,
                      {"detect_color_bw(3,4)", "color2gray(0)", "gamma_built(4,111,6)", "gray2binary(111,6)"}},
        DetectionCase{"a_failed_detection_keeps_the_page_in_colour",
                      {{574, 3, 1}}, 1, 1, -1,
                      {"detect_color_gray_bw(3,4,5,6)", "srgb_and_gamma(none,0,no path)", "build_table(1,0,1)",
                       "gamma_rgb(7,7,7,256)"}}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.name); });

// ----- window selection -----------------------------------------------------

TEST_F(Stage, each_side_reads_its_own_window_and_the_selector_is_left_as_found) {
  // Fronts read window 1 and backs window -1, so the two turns tell which window each side used.
  apply(tags, {{3, 0, 1}, {178, 1, 90}, {178, -1, 270}});
  tags.set(183, 2);  // as another thread left it
  side(1, make_page(10, 20, 1, 8, 300, 300));
  side(0, make_page(30, 40, 1, 8, 300, 300));
  run();
  Strings turns;
  for (const std::string& call : ops.calls)
    if (call.rfind("rotate", 0) == 0) turns.push_back(call);
  EXPECT_EQ(turns, (Strings{"rotate(90)", "rotate(270)"}));
  // The stage changes the selector while it works, so it has to put back the 2 it found.
  EXPECT_EQ(tags.selector(), 2);
}

// ----- the sides of a duplex sheet at once ----------------------------------

// Operations that let two sides run at once. A front has an odd width w,
// its back w + 1: the front's first step waits (at most `patience`) until
// its back's first step has begun, which a front running beside its back
// sees.
class SidesAtOnce : public RecordingOperations {
 public:
  // Tells the stage that these operations may be called from two threads at a time.
  bool sides_at_once() const override { return true; }
  // Makes overlap visible: a front counts one if its back begins while the front is still inside
  // this step. If the sides run one after the other, the front waits out its patience first and
  // counts nothing.
  long colorgapcorrect(IZelImage* image) override {
    RecordingOperations::colorgapcorrect(image);
    std::unique_lock<std::mutex> hold(m_lock);
    const long width = image->width();
    if (width % 2 == 0) {
      // Kept in a list, not just signalled, so a back that begins before its front waits is still
      // found.
      m_backs_begun.push_back(width);
      m_began.notify_all();
    } else {
      const auto begun = [this, width] {
        return std::find(m_backs_begun.begin(), m_backs_begun.end(), width + 1) != m_backs_begun.end();
      };
      // The lock is given up during the wait, which lets the back get in. With a patience of 0 the
      // condition is checked and the front goes on at once.
      if (m_began.wait_for(hold, patience, begun)) ++overlaps;
    }
    return 0;
  }
  // Generous, because a front running beside its back wakes as soon as the back begins; tests
  // without a partner shorten it to avoid the full wait.
  std::chrono::milliseconds patience{5000};
  // Changed under the lock during a run; read it after the run has ended.
  int overlaps = 0;

 private:
  std::mutex m_lock;
  std::condition_variable m_began;
  std::vector<long> m_backs_begun;
};

class DuplexStage : public Stage {
 protected:
  void SetUp() override {
    Stage::SetUp();
    // Parameter 3 makes the batch duplex, which running two sides at once depends on.
    tags.put(3, 1);
  }
  void TearDown() override {
    // The thread count set by a test is a setting outside the fixture, so it must be cleared or it
    // would carry over to later tests.
    vkt_test::clear_ini();
    Stage::TearDown();
  }
  // Odd widths are fronts and each back is one wider, as SidesAtOnce expects. The double feed is
  // on the first front and the last back.
  void two_sheets() {
    side(1, make_page(11, 20, 3, 8, 300, 300), true);
    side(0, make_page(12, 20, 3, 8, 300, 300));
    side(1, make_page(13, 20, 3, 8, 300, 300));
    side(0, make_page(14, 20, 3, 8, 300, 300), true);
  }
  // Gives the reference answer with the plain recording operations. Its calls stay in ops for
  // comparison, while the output is emptied so that the next run describes just its own messages.
  Strings serial_answer() {
    two_sheets();
    Strings answer = run();
    for (IZelMessage* m : out.items()) m->Release();
    out.items().clear();
    return answer;
  }
};

// Running sides together may change the order of calls but not the messages. Back 14 reported a
// double feed, so it has the text in 653 but still no 578.
TEST_F(DuplexStage, both_sides_pass_their_steps_at_once_and_leave_in_order) {
  const Strings serial = serial_answer();
  const std::string error = " 653=double feed detected";
  EXPECT_EQ(serial, batch({page(1, "11x20@300", "353=0 508=0 311=0 578=1" + error),
                           page(0, "12x20@300", "353=1 508=0 311=0 578=-"),
                           page(1, "13x20@300", "353=0 508=0 311=0 578=0"),
                           page(0, "14x20@300", "353=1 508=0 311=0 578=-" + error)}));
  SidesAtOnce at_once;
  // The first run used up the input, so the same sheets are queued again.
  two_sheets();
  EXPECT_EQ(run_with(at_once), serial);
  EXPECT_EQ(at_once.overlaps, 2) << "each front ran beside its back";
  Strings serial_calls = ops.calls, calls = at_once.calls;
  // The sides interleave freely, so the calls are compared as sorted lists: the same calls, each
  // as often.
  std::sort(serial_calls.begin(), serial_calls.end());
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, serial_calls);
}

// The error must keep the lost side's position: ahead of the back when the front is lost, after
// the front when the back is lost.
TEST_F(DuplexStage, a_side_without_image_becomes_an_error_in_its_place) {
  struct Row {
    bool front_lost;
    Strings expected;
  };
  const Strings front = page(1, "11x20@300", "353=0 508=0 311=0 578=0");
  const Strings back = page(0, "12x20@300", "353=1 508=0 311=0 578=-");
  for (const Row& row : {Row{true, batch({{"ERROR(-1)"}, back})}, Row{false, batch({front, {"ERROR(-1)"}})}}) {
    SidesAtOnce at_once;
    // One side of the sheet has no image, so a front could wait for a back that does not begin.
    at_once.patience = std::chrono::milliseconds(0);
    side(1, row.front_lost ? nullptr : make_page(11, 20, 3, 8, 300, 300));
    side(0, row.front_lost ? make_page(12, 20, 3, 8, 300, 300) : nullptr);
    EXPECT_EQ(run_with(at_once), row.expected) << row.front_lost;
    for (IZelMessage* m : out.items()) m->Release();
    out.items().clear();
  }
}

// A front held for its back has to be let go when something else arrives: another front, a device
// error or the end of the batch. Otherwise it would be lost or leave behind a later message.
TEST_F(DuplexStage, a_front_without_its_back_leaves_before_what_comes_next) {
  SidesAtOnce at_once;
  // No back is queued at all, so waiting for one would just cost time.
  at_once.patience = std::chrono::milliseconds(0);
  side(1, make_page(11, 20, 3, 8, 300, 300));
  side(1, make_page(13, 20, 3, 8, 300, 300));
  in.push(create_message(IZelMessage::MID_ERROR, 5LL));
  side(1, make_page(15, 20, 3, 8, 300, 300));
  EXPECT_EQ(run_with(at_once), batch({page(1, "11x20@300", "353=0 508=0 311=0 578=0"),
                                      page(1, "13x20@300", "353=0 508=0 311=0 578=0"),
                                      {"INFO_START(0)", "INFO{353=- 508=- 311=- 578=- 653=double feed detected}",
                                       "INFO_END(0)", "ERROR(5)"},
                                      page(1, "15x20@300", "353=0 508=0 311=0 578=0")}));
}

// Colour detection answering by the page: fronts 11 gray and 13 colour,
// backs 12 lineart and 14 a kind that selects no window.
class DetectsBySide : public SidesAtOnce {
 public:
  long detect_color_gray_bw(IZelImage* image, long level, long proportion, long gray_level, long gray_proportion,
                            long* spp, long* bps) override {
    // The base call records the arguments; the answer it writes is then replaced according to the
    // width.
    RecordingOperations::detect_color_gray_bw(image, level, proportion, gray_level, gray_proportion, spp, bps);
    switch (image->width()) {
      case 11: *spp = 1, *bps = 8; break;
      case 12: *spp = 1, *bps = 1; break;
      case 13: *spp = 3, *bps = 8; break;
      default: *spp = 3, *bps = 1; break;
    }
    return 0;
  }
};

// A back whose detection selects no window keeps the tone of the window
// its own front's detection chose (as one thread gives it), not the tone
// of the sheet before.
TEST_F(DuplexStage, a_back_detected_without_a_window_keeps_the_tone_its_front_chose_at_once_too) {
  // Brightness differs in six windows, so a tone can be traced to its window. The contrasts 30 and
  // 220 give levels 1 and 7, while the other windows have 128, level 4.
  apply(tags, {{574, 0, 1}, {5, 1, 101}, {5, -1, 111}, {5, 2, 102}, {5, -2, 112}, {5, 3, 103}, {5, -3, 113},
               {21, 0, 128}, {21, -1, 30}, {21, -3, 220}});
  // Runs the two sheets with the given number of threads and returns the sorted calls, so runs
  // with different thread counts can be compared.
  const auto calls_of = [this](const char* threads, int* overlaps) {
    vkt_test::set_ini("KVDP", "KVDP_IP_THREADS", threads);
    DetectsBySide detects;
    // On one thread a front cannot see its back begin, so waiting is pointless.
    if (*threads == '1') detects.patience = std::chrono::milliseconds(0);
    two_sheets();
    run_with(detects);
    for (IZelMessage* m : out.items()) m->Release();
    out.items().clear();
    *overlaps = detects.overlaps;
    Strings calls = detects.calls;
    std::sort(calls.begin(), calls.end());
    return calls;
  };
  int overlaps = 0;
  const Strings serial = calls_of("1", &overlaps);
  EXPECT_EQ(overlaps, 0);
  // The expected tones are proved on one thread first, so the comparison below cannot pass with
  // two equally wrong runs. Back 12 takes 113 and level 7 from window -3.
  ASSERT_EQ(std::count(serial.begin(), serial.end(), "gray2binary(113,7)"), 1) << "back 12 in window -3";
  // Front 13 is colour and chose window 1, so its back gets 111 and level 1 from window -1.
  // Keeping the tone of the sheet before would give a second (113,7) instead.
  ASSERT_EQ(std::count(serial.begin(), serial.end(), "gray2binary(111,1)"), 1) << "back 14 in front 13's window -1";
  EXPECT_EQ(calls_of("2", &overlaps), serial);
  EXPECT_EQ(overlaps, 2) << "each front ran beside its back";
}

// Either limit alone must be enough: one thread in a duplex batch, or two threads in a simplex
// one.
TEST_F(DuplexStage, one_ip_thread_or_a_simplex_batch_keeps_every_side_on_the_stage_thread) {
  const Strings serial = serial_answer();
  for (const bool simplex : {false, true}) {
    vkt_test::set_ini("KVDP", "KVDP_IP_THREADS", simplex ? "2" : "1");
    tags.put(3, simplex ? 0 : 1);
    // Made anew per round, so the calls and the overlap count start empty.
    SidesAtOnce at_once;
    // Long enough to give a back running beside its front a chance to be noticed, short enough as
    // each front here waits it out.
    at_once.patience = std::chrono::milliseconds(50);
    two_sheets();
    EXPECT_EQ(run_with(at_once), serial) << simplex;
    EXPECT_EQ(at_once.overlaps, 0) << simplex;
    // Not sorted here, unlike the tests with two threads, because on a single thread the order
    // itself must match.
    EXPECT_EQ(at_once.calls, ops.calls) << "the serial order of calls";
    for (IZelMessage* m : out.items()) m->Release();
    out.items().clear();
  }
}

}  // namespace

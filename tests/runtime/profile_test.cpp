// The ini reader's rules, as a table over small literal files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "border/private_profile.h"
#include "tests/runtime/scratch_dir.h"

namespace {

// Compared by address, not by content, so it differs from an empty string, which would create an
// empty file.
constexpr const char* kNoFile = nullptr;

struct ReadCase {
    const char* behaviour;
    const char* file;  // kNoFile: the file does not exist
    const char* section;
    const char* key;
    // Handed to read_string as the buffer size. It must stay below 80, the length of the test's
    // real buffer, or no guard bytes remain behind it.
    long size;
    const char* default_value;
    // Also fixes the returned length, which must be the length of this text: for "abcdef" cut to
    // size 4 that is "abc" and 3.
    const char* expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ReadCase.
// Without it a failing case is printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.behaviour; }

// Only the first match of the section line matters: after it the search runs to the end of the
// file, and a later heading does not stop it. With "[A]", "x=1", "[B]", "k=fromB" a request for k
// in A therefore answers "fromB". Section lines are compared whole, so one trailing blank or
// carriage return gives the default.
const ReadCase kReadCases[] = {
    {"value_of_key_in_its_section", "[A]\nk=v\n", "A", "k", 64, "d", "v"},
    {"section_line_must_match_as_a_whole_line", "[A] \nk=v\n", "A", "k", 64, "d", "d"},
    {"leading_blank_makes_another_section_line", " [A]\nk=v\n", "A", "k", 64, "d", "d"},
    {"longer_section_name_does_not_match", "[AB]\nk=v\n", "A", "k", 64, "d", "d"},
    {"crlf_file_never_matches_a_section", "[A]\r\nk=v\r\n", "A", "k", 64, "d", "d"},
    {"key_found_under_a_later_section", "[A]\nx=1\n[B]\nk=fromB\n", "A", "k", 64, "d", "fromB"},
    {"key_before_the_section_is_ignored", "k=before\n[A]\nk=after\n", "A", "k", 64, "d", "after"},
    {"first_key_line_after_the_section_wins", "[A]\nk=1\nk=2\n", "A", "k", 64, "d", "1"},
    {"value_keeps_the_carriage_return", "[A]\nk=v\r\n", "A", "k", 64, "d", "v\r"},
    {"value_keeps_blanks_and_equals", "[A]\nk= a=b \n", "A", "k", 64, "d", " a=b "},
    {"empty_value_is_not_the_default", "[A]\nk=\n", "A", "k", 64, "d", ""},
    {"last_line_without_newline_counts", "[A]\nk=last", "A", "k", 64, "d", "last"},
    {"value_cut_to_size_minus_one", "[A]\nk=abcdef\n", "A", "k", 4, "d", "abc"},
    {"value_that_fits_exactly", "[A]\nk=abc\n", "A", "k", 4, "d", "abc"},
    {"missing_file_gives_default", kNoFile, "A", "k", 64, "d", "d"},
    {"missing_section_gives_default", "[B]\nk=v\n", "A", "k", 64, "dflt", "dflt"},
    {"missing_key_gives_default", "[A]\nother=v\n", "A", "k", 64, "dflt", "dflt"},
    {"default_cut_to_size_minus_one", kNoFile, "A", "k", 4, "default", "def"},
    {"null_default_reads_as_empty", kNoFile, "A", "k", 64, nullptr, ""},
    {"size_one_reads_nothing", "[A]\nk=v\n", "A", "k", 1, "xyz", ""},
    {"key_with_leading_blanks_is_not_the_key", "[A]\n k=v\n", "A", "k", 64, "d", "d"},
    {"longer_key_with_the_same_ending_is_not_the_key", "[A]\nCS_BlackTh=9\nBlackTh=5\n", "A",
     "BlackTh", 64, "d", "5"},
    {"key_without_equals_is_not_the_key", "[A]\nk\nk=v\n", "A", "k", 64, "d", "v"},
};

class IniReadTable : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTable, answers_value_or_default) {
    const ReadCase& c = GetParam();
    ScratchDir dir;
    const std::string path = c.file == kNoFile ? dir.path() + "/missing.ini"
                                               : dir.write("product.ini", c.file);
    char out[80];
    // No expected text contains '#', so a byte that is still '#' was not written. With size 4 and
    // "abcdef" the buffer holds "abc" and its terminator, and bytes 4 to 79 must be unchanged.
    std::memset(out, '#', sizeof out);
    const long length =
        zelsdk_profile::read_string(c.section, c.key, out, c.size, c.default_value, path.c_str());
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(length, static_cast<long>(std::strlen(c.expected)));
    // Nothing written past the buffer the caller declared.
    for (long i = c.size; i < static_cast<long>(sizeof out); ++i)
        ASSERT_EQ(out[i], '#') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Rules, IniReadTable, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             // The behaviour text becomes part of the test name, so it must be
                             // unique in its table and hold only letters, digits and underscores.
                             return std::string(info.param.behaviour);
                         });

TEST(IniRead, size_zero_writes_nothing_and_answers_zero) {
    ScratchDir dir;
    const std::string path = dir.write("product.ini", "[A]\nk=v\n");
    char out[4] = {'#', '#', '#', '#'};
    // With size 0 there is no room even for the terminator, so the buffer stays as it was, unlike
    // size 1, which gives an empty string.
    EXPECT_EQ(zelsdk_profile::read_string("A", "k", out, 0, "xyz", path.c_str()), 0);
    // The length is given because the buffer has no terminator.
    EXPECT_EQ(std::string(out, 4), "####");
}

TEST(IniRead, very_long_line_is_cut_to_the_buffer) {
    ScratchDir dir;
    const std::string value(10000, 'x');
    const std::string path = dir.write("product.ini", "[A]\nk=" + value + "\n");
    char out[128];
    // 127 characters plus the terminator fill the 128 bytes; the other 9873 of the value are
    // dropped.
    EXPECT_EQ(zelsdk_profile::read_string("A", "k", out, sizeof out, "d", path.c_str()), 127);
    EXPECT_EQ(std::string(out), value.substr(0, 127));
}

// Files that are not plain ini files read as missing, without blocking or
// reading without end.
struct UnreadableFileCase {
    const char* behaviour;
    // Runs inside the test body, once the scratch directory exists. The lambdas in the table must
    // capture nothing, or they would not convert to this plain function pointer.
    std::string (*make)(const ScratchDir& dir);  // answers the path to read
};
void PrintTo(const UnreadableFileCase& c, std::ostream* os) { *os << c.behaviour; }

const UnreadableFileCase kUnreadableFiles[] = {
    {"fifo", [](const ScratchDir& dir) {
         // Opening a fifo for reading normally waits for a writer. None ever comes here, so a
         // reader that simply opened the path would hang the test.
         const std::string path = dir.path() + "/fifo.ini";
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
         return path;
     }},
    {"dev_zero", [](const ScratchDir&) { return std::string("/dev/zero"); }},
    {"link_to_dev_zero", [](const ScratchDir& dir) {
         // The path itself is a link, so the reader has to judge what it points to.
         const std::string path = dir.path() + "/zero.ini";
         EXPECT_EQ(symlink("/dev/zero", path.c_str()), 0);
         return path;
     }},
    {"directory", [](const ScratchDir& dir) { return dir.path(); }},
    {"larger_than_a_mebibyte", [](const ScratchDir& dir) {
         // 8 bytes of valid ini text plus 1048576 of filler make 1048584. The key stands at the
         // very front, so getting the default shows that the file is refused as a whole and not
         // read up to a limit.
         return dir.write("big.ini", "[A]\nk=v\n" + std::string(1024 * 1024, '#'));
     }},
};

class IniUnreadableTable : public testing::TestWithParam<UnreadableFileCase> {};

TEST_P(IniUnreadableTable, reads_as_a_missing_file) {
    ScratchDir dir;
    const std::string path = GetParam().make(dir);
    char out[16];
    // The 1 is the length of the default "d".
    EXPECT_EQ(zelsdk_profile::read_string("A", "k", out, sizeof out, "d", path.c_str()), 1);
    EXPECT_STREQ(out, "d");
}

INSTANTIATE_TEST_SUITE_P(Files, IniUnreadableTable, testing::ValuesIn(kUnreadableFiles),
                         [](const testing::TestParamInfo<UnreadableFileCase>& info) {
                             return std::string(info.param.behaviour);
                         });

TEST(IniRead, a_file_of_exactly_a_mebibyte_is_read) {
    ScratchDir dir;
    std::string content = "[A]\nk=v\n";
    // The size is taken before the append: 8 bytes are there, 1048568 are added, and the file is
    // exactly 1048576 long.
    content += std::string(1024 * 1024 - content.size(), '#');
    const std::string path = dir.write("limit.ini", content);
    char out[16];
    EXPECT_EQ(zelsdk_profile::read_string("A", "k", out, sizeof out, "d", path.c_str()), 1);
    // The length is 1 for both the value and the default, so only this comparison shows that the
    // file was read.
    EXPECT_STREQ(out, "v");
}

struct IntCase {
    const char* behaviour;
    const char* value_line;  // nullptr: key missing
    int default_value;
    int expected;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.behaviour; }

// Where the key is present the expected number is never the default 7, so a result cannot be
// mistaken for it. Text that is no number gives 0, not the default. 99999999999 fits a 64-bit
// long, and merely narrowing it to int would give 1215752191, so the clamp needs its own rows.
const IntCase kIntCases[] = {
    {"decimal_number", "k=42", 7, 42},
    {"negative_number", "k=-7", 7, -7},
    {"leading_blanks_are_skipped", "k=  12", 7, 12},
    {"trailing_text_is_ignored", "k=12abc", 7, 12},
    {"carriage_return_after_number", "k=5\r", 7, 5},
    {"not_a_number_gives_zero", "k=abc", 7, 0},
    {"empty_value_gives_zero", "k=", 7, 0},
    {"hexadecimal_is_read_as_decimal", "k=0x10", 7, 0},
    {"missing_key_gives_default", nullptr, 7, 7},
    {"missing_key_gives_negative_default", nullptr, -3, -3},
    {"too_large_is_clamped", "k=99999999999", 7, INT_MAX},
    {"too_small_is_clamped", "k=-99999999999", 7, INT_MIN},
};

class IniIntTable : public testing::TestWithParam<IntCase> {};

TEST_P(IniIntTable, converts_with_base_ten) {
    const IntCase& c = GetParam();
    ScratchDir dir;
    // The "other=1" line keeps the section present and filled, so only the key is missing.
    const std::string content =
        std::string("[A]\n") + (c.value_line != nullptr ? c.value_line : "other=1") + "\n";
    const std::string path = dir.write("product.ini", content);
    EXPECT_EQ(zelsdk_profile::read_int("A", "k", c.default_value, path.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, IniIntTable, testing::ValuesIn(kIntCases),
                         [](const testing::TestParamInfo<IntCase>& info) {
                             return std::string(info.param.behaviour);
                         });

TEST(IniDouble, reads_number_default_and_non_number) {
    ScratchDir dir;
    const std::string path = dir.write("product.ini", "[A]\nx=2.5\nbad=abc\nexp=1e3\n");
    EXPECT_DOUBLE_EQ(zelsdk_profile::read_double("A", "x", 9.0, path.c_str()), 2.5);
    EXPECT_DOUBLE_EQ(zelsdk_profile::read_double("A", "exp", 9.0, path.c_str()), 1000.0);
    // A key that is present but no number gives 0.0; the 9.0 is used only when the key is missing.
    EXPECT_DOUBLE_EQ(zelsdk_profile::read_double("A", "bad", 9.0, path.c_str()), 0.0);
    EXPECT_DOUBLE_EQ(zelsdk_profile::read_double("A", "missing", 0.25, path.c_str()), 0.25);
}

TEST(IniDouble, default_goes_through_six_decimals) {
    // The default is formatted with "%f" before conversion.
    ScratchDir dir;
    const std::string missing = dir.path() + "/missing.ini";
    // "%f" keeps six decimals, so 1.0000004 becomes "1.000000" and reads back as 1.0. In the next
    // check -2.125 becomes "-2.125000" and loses nothing.
    EXPECT_DOUBLE_EQ(zelsdk_profile::read_double("A", "k", 1.0000004, missing.c_str()), 1.0);
    EXPECT_DOUBLE_EQ(zelsdk_profile::read_double("A", "k", -2.125, missing.c_str()), -2.125);
}

}  // namespace

// Names, paths and the core's ini forms on the product ini file. Every TEST
// runs in its own process, so the process-wide names start unset.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "src/base/global_apis.h"
#include "tests/runtime/scratch_dir.h"

namespace {

// Converting to std::string copies the text before the local buffer goes out of scope. The two
// helpers below do the same for their paths.
std::string library_path() {
    char out[ZELSDK_PATH_BUFFER_SIZE];
    return zelsdk_get_library_path(out);
}
std::string ini_path() {
    char out[ZELSDK_PATH_BUFFER_SIZE];
    return zelsdk_get_ini_path(out);
}
std::string zelip_path() {
    char out[ZELSDK_PATH_BUFFER_SIZE];
    return zelsdk_get_zelip_path(out);
}
// These wrappers take their string by value because data() must point to writable memory; a
// literal passed by the caller is copied first.
void set_library_path(std::string path) { zelsdk_set_library_path(path.data()); }
void set_scanner_name(std::string name) { zelsdk_set_scanner_name(name.data()); }
void set_module_name(std::string name) { zelsdk_set_module_name(name.data()); }

// One input yields two forms: "vK-a2-20" becomes "vka220", the form used in file and directory
// names, while the full name keeps its dashes and becomes "VK-A2-20".
TEST(ScannerName, short_name_is_lower_case_without_dashes_and_full_name_upper_case) {
    set_scanner_name("vK-a2-20");
    EXPECT_STREQ(zelsdk_get_scanner_name(), "vka220");
    EXPECT_STREQ(zelsdk_get_scanner_name_full(), "VK-A2-20");
}

TEST(ScannerName, first_model_wins) {
    EXPECT_STREQ(zelsdk_get_scanner_name(), "");
    EXPECT_STREQ(zelsdk_get_scanner_name_full(), "");
    set_scanner_name("");  // ignored: does not count as set
    set_scanner_name("VK-A220");
    set_scanner_name("VK-B999");
    EXPECT_STREQ(zelsdk_get_scanner_name(), "vka220");
    EXPECT_STREQ(zelsdk_get_scanner_name_full(), "VK-A220");
}

// The input has 21 characters. The first 15 are "AB-CDEFGHIJKLMN", and dropping the dash leaves 14
// for the short name. Removing dashes before the cut would leave 15 and end in "o".
TEST(ScannerName, model_longer_than_fifteen_is_cut_before_dashes_go) {
    set_scanner_name("AB-CDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(zelsdk_get_scanner_name_full(), "AB-CDEFGHIJKLMN");
    EXPECT_STREQ(zelsdk_get_scanner_name(), "abcdefghijklmn");
}

// "kvdcore" has exactly seven characters, so it is kept whole; the cut itself shows in the next
// test, where "modulename" loses its last three.
TEST(ModuleName, first_caller_wins_and_is_cut_to_seven) {
    EXPECT_STREQ(zelsdk_get_module_name(), "");
    set_module_name("kvdcore");
    set_module_name("vs");
    EXPECT_STREQ(zelsdk_get_module_name(), "kvdcore");
}

TEST(ModuleName, longer_name_is_cut_to_seven) {
    set_module_name("modulename");
    EXPECT_STREQ(zelsdk_get_module_name(), "modulen");
}

// One row of the table: what is stored and what the getter must answer afterwards. The behaviour
// text also becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
struct LibraryPathCase {
    const char* behaviour;
    const char* stored;  // nullptr: a null argument
    const char* expected;
};

// Lets GoogleTest print the row's name in failure messages instead of the raw bytes of the struct.
void PrintTo(const LibraryPathCase& c, std::ostream* os) { *os << c.behaviour; }

// A final backslash counts as a separator too, so no slash is added after it. The ignored inputs
// leave the directory unset, and with no scanner name the fallback is plain "/tmp/".
const LibraryPathCase kLibraryPathCases[] = {
    {"slash_appended", "/opt/x", "/opt/x/"},
    {"ending_slash_kept", "/opt/x/", "/opt/x/"},
    {"ending_backslash_kept", "C:\\x\\", "C:\\x\\"},
    {"empty_ignored", "", "/tmp/"},
    {"null_ignored", nullptr, "/tmp/"},
};

class LibraryPathTable : public testing::TestWithParam<LibraryPathCase> {};

TEST_P(LibraryPathTable, stored_with_final_separator) {
    const LibraryPathCase& c = GetParam();
    // Null has to go straight to the setter, since building a std::string from a null pointer is
    // undefined behaviour.
    if (c.stored == nullptr)
        zelsdk_set_library_path(nullptr);
    else
        set_library_path(c.stored);
    EXPECT_EQ(library_path(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, LibraryPathTable, testing::ValuesIn(kLibraryPathCases),
                         [](const testing::TestParamInfo<LibraryPathCase>& info) {
                             return std::string(info.param.behaviour);
                         });

// Unlike the scanner and module names, where the first caller wins, the library directory can be
// changed at any time.
TEST(LibraryPath, later_call_replaces_the_directory) {
    set_library_path("/opt/first");
    set_library_path("/opt/second/");
    EXPECT_EQ(library_path(), "/opt/second/");
}

// The input has 301 characters. The result keeps the leading slash and 253 of the letters, then
// the added slash, for 255 in all: the text is cut to 254 so that the separator still fits.
TEST(LibraryPath, long_path_is_cut_to_255_with_its_slash) {
    set_library_path("/" + std::string(300, 'd'));
    const std::string stored = library_path();
    EXPECT_EQ(stored.size(), 255u);
    EXPECT_EQ(stored, "/" + std::string(253, 'd') + "/");
}

// The fallback is worked out when the path is asked for, not stored: the same getter answers
// differently once a scanner name is known.
TEST(LibraryPath, unset_falls_back_to_tmp_with_the_short_name) {
    EXPECT_EQ(library_path(), "/tmp/");
    set_scanner_name("VK-A220");
    EXPECT_EQ(library_path(), "/tmp/vka220/");
}

TEST(Paths, ini_and_image_library_in_the_library_directory) {
    set_library_path("/opt/x");
    // Without a scanner name the ini file is called profiles.ini; with one, the short name
    // replaces it, while the image library's name doesn't depend on the model.
    EXPECT_EQ(ini_path(), "/opt/x/profiles.ini");
    set_scanner_name("VK-A220");
    EXPECT_EQ(ini_path(), "/opt/x/vka220.ini");
    EXPECT_EQ(zelip_path(), "/opt/x/libzelip.so");
    char out[ZELSDK_PATH_BUFFER_SIZE];
    EXPECT_STREQ(zelsdk_get_temp_folderpath(out), "/tmp/");
}

TEST(Paths, ini_path_falls_back_with_the_library_path) {
    set_scanner_name("VK-A220");
    EXPECT_EQ(ini_path(), "/tmp/vka220/vka220.ini");
}

// The stored directory has 252 characters with its slash, so libzelip.so would make 263 and
// vka220.ini 262. A cut path could name some other file, so the getters answer an empty string
// instead.
TEST(Paths, path_too_long_for_the_buffer_is_empty_not_cut) {
    set_scanner_name("VK-A220");
    set_library_path("/" + std::string(250, 'd'));
    char out[ZELSDK_PATH_BUFFER_SIZE + 16];
    // The 16 extra bytes are filled with a marker, so a write past the promised buffer size shows
    // up in the loop below.
    std::memset(out, '#', sizeof out);
    EXPECT_STREQ(zelsdk_get_zelip_path(out), "");
    EXPECT_STREQ(zelsdk_get_ini_path(out), "");
    for (size_t i = ZELSDK_PATH_BUFFER_SIZE; i < sizeof out; ++i)
        ASSERT_EQ(out[i], '#');
}

// Gives each test its own scratch directory holding vka220.ini, the name that the getter builds
// from VK-A220. The forms without a file argument find the file through the two process-wide
// settings made here.
class ProductIni : public testing::Test {
protected:
    void SetUp() override {
        set_library_path(dir_.path());
        set_scanner_name("VK-A220");
        ini_ = dir_.write("vka220.ini",
                          "[KVDP]\nKVDP_MAX_AHEAD_PAGES=12\nKVDP_SCANNER_MODEL=VK-A220\n"
                          "[MSS_Color]\ngamma=2.2\nlevel=abc\n");
    }
    ScratchDir dir_;
    std::string ini_;
};

// The return value is the length of the text without its terminator, for a value found in the file
// (7) as for a default that is copied out (15).
TEST_F(ProductIni, five_argument_form_reads_the_product_ini) {
    char out[32];
    EXPECT_EQ(zelsdk_get_private_profile_string("KVDP", "KVDP_SCANNER_MODEL", out, sizeof out, "x"),
              7);
    EXPECT_STREQ(out, "VK-A220");
    EXPECT_EQ(zelsdk_get_private_profile_string("KVDP", "KVDP_DRIVER_VERSION", out, sizeof out,
                                                "1.0.12302.06001"),
              15);
    EXPECT_STREQ(out, "1.0.12302.06001");
}

// Both files hold the same section and key with different values, so "OTHER" shows that the sixth
// argument overrides the product ini.
TEST_F(ProductIni, six_argument_form_reads_the_given_file) {
    const std::string other = dir_.write("other.ini", "[KVDP]\nKVDP_SCANNER_MODEL=OTHER\n");
    char out[32];
    zelsdk_get_private_profile_string("KVDP", "KVDP_SCANNER_MODEL", out, sizeof out, "x",
                                      other.c_str());
    EXPECT_STREQ(out, "OTHER");
}

TEST_F(ProductIni, int_and_double_forms_read_the_product_ini) {
    EXPECT_EQ(zelsdk_get_private_profile_int("KVDP", "KVDP_MAX_AHEAD_PAGES", 10), 12);
    EXPECT_EQ(zelsdk_get_private_profile_int("KVDP", "missing", 10), 10);
    // A key that is present but not a number gives 0, not the default 3; the default stands in for
    // a missing key.
    EXPECT_EQ(zelsdk_get_private_profile_int("MSS_Color", "level", 3), 0);
    EXPECT_DOUBLE_EQ(zelsdk_get_private_profile_double("MSS_Color", "gamma", 1.0), 2.2);
    EXPECT_DOUBLE_EQ(zelsdk_get_private_profile_double("MSS_Color", "missing", 1.5), 1.5);
}

// Covers both forms, without and with a file argument. Reading 12 back afterwards shows that
// neither changed the stored value to 3.
TEST_F(ProductIni, writing_answers_minus_one_and_leaves_the_file) {
    EXPECT_EQ(zelsdk_write_private_profile_string("KVDP", "KVDP_MAX_AHEAD_PAGES", "3"), -1);
    EXPECT_EQ(zelsdk_write_private_profile_string("KVDP", "KVDP_MAX_AHEAD_PAGES", "3", ini_.c_str()),
              -1);
    EXPECT_EQ(zelsdk_get_private_profile_int("KVDP", "KVDP_MAX_AHEAD_PAGES", 10), 12);
}

}  // namespace

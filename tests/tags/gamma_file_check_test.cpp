// The custom 3D gamma file check: a 16-byte header with the mark 61 and the
// product number of the product ini.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/base/global_apis.h"
#include "src/tags/custom_3d_gamma_file.h"

namespace {
// Backs the profile reader defined below. Each test sets it before calling the check, so no result
// depends on the order in which the tests run.
int g_product = 0;

// The path comes back even when the file cannot be opened, so the helper itself reports no error.
// An empty vector leaves a file of zero length.
std::string write_file(const std::string& name, const std::vector<unsigned char>& bytes) {
  const std::string path = std::string(TAGS_TEST_DIR) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Puts the mark at offset 0 and the product at offset 8, in the machine's byte order, and leaves
// the rest zero. With size 15 both still fit, so short.dat can fail only on its length.
std::vector<unsigned char> header(int32_t mark, int32_t product, std::size_t size = 16) {
  std::vector<unsigned char> b(size, 0);
  if (size >= 4) std::memcpy(b.data(), &mark, 4);
  if (size >= 12) std::memcpy(b.data() + 8, &product, 4);
  return b;
}
}  // namespace

// Only this section and key pair yields g_product. Any other lookup gets the caller's default, so
// a check that asked for another key would not see 1234.
int zelsdk_get_private_profile_int(const char* section, const char* key, int default_value) {
  if (std::strcmp(section, "SRGB") == 0 && std::strcmp(key, "SRGBProductInfo") == 0) return g_product;
  return default_value;
}

TEST(Custom3DGammaFile, header_must_carry_the_mark_and_the_products_number) {
  g_product = 1234;
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    bool ok;
  } cases[] = {
      {"good.dat", header(61, 1234), true},
      {"good_long.dat", header(61, 1234, 4096), true},
      {"bad_mark.dat", header(60, 1234), false},
      {"bad_product.dat", header(61, 1235), false},
      {"short.dat", header(61, 1234, 15), false},
      {"empty.dat", {}, false},
  };
  for (const auto& c : cases) {
    const std::string path = write_file(c.name, c.bytes);
    EXPECT_EQ(zelsdk_is_custom_3d_gamma_file_OK(path.c_str()), c.ok) << c.name;
  }
  EXPECT_FALSE(zelsdk_is_custom_3d_gamma_file_OK((std::string(TAGS_TEST_DIR) + "/missing.dat").c_str()));
  EXPECT_FALSE(zelsdk_is_custom_3d_gamma_file_OK(nullptr));
}

TEST(Custom3DGammaFile, without_a_product_number_the_header_must_hold_zero) {
  g_product = 0;
  EXPECT_TRUE(zelsdk_is_custom_3d_gamma_file_OK(write_file("zero.dat", header(61, 0)).c_str()));
  EXPECT_FALSE(zelsdk_is_custom_3d_gamma_file_OK(write_file("seven.dat", header(61, 7)).c_str()));
}

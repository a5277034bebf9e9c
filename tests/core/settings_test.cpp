// The settings holder and the virtual-scanner hook of the model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvdcore/src/model/settings_kvd.h"
#include "tests/core/fake_virtual_scanner.h"

namespace {

tagVSKVD_SDK_INIT_INFORMATION filled_record(long size) {
  tagVSKVD_SDK_INIT_INFORMATION record;
  std::memset(&record, 0x41, sizeof(record));
  record.dwSize = size;
  return record;
}

TEST(SettingsKvd, the_record_copy_takes_min_of_size_and_296_bytes_and_says_296) {
  struct Row {
    long size;
    std::size_t copied;
  };
  const Row rows[] = {{296, 296}, {1000, 296}, {100, 100}, {0, 0}, {-5, 0}};
  for (const Row& row : rows) {
    tagVSKVD_SDK_INIT_INFORMATION source = filled_record(row.size);
    tagVSKVD_SDK_INIT_INFORMATION copy;
    copy_init_information(&copy, &source);
    EXPECT_EQ(copy.dwSize, 296) << row.size;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&copy);
    for (std::size_t i = sizeof(long); i < sizeof(copy); ++i) {
      ASSERT_EQ(bytes[i], i < row.copied ? 0x41 : 0) << row.size << " byte " << i;
    }
  }
  tagVSKVD_SDK_INIT_INFORMATION from_null;
  copy_init_information(&from_null, nullptr);
  EXPECT_EQ(from_null.dwSize, 296);
  EXPECT_EQ(from_null.lpConnector, nullptr);
  EXPECT_STREQ(from_null.szLibraryPath, "");
}

TEST(SettingsKvd, the_last_error_text_is_cut_to_255_characters) {
  tagVSKVD_SDK_INIT_INFORMATION record = filled_record(296);
  IUnknown* holder = CreateKvdCoreDependentClass(&record);
  ASSERT_NE(holder, nullptr);
  CSettingsKvd* settings = CSettingsKvd::from(holder);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->last_error_message(), "");
  settings->last_error_message("double feed");
  EXPECT_EQ(settings->last_error_message(), "double feed");
  settings->last_error_message(std::string(400, 'e').c_str());
  EXPECT_EQ(settings->last_error_message(), std::string(255, 'e'));
  settings->last_error_message(nullptr);
  EXPECT_EQ(settings->last_error_message(), "");
  EXPECT_EQ(holder->AddRef(), 2);
  EXPECT_EQ(holder->Release(), 1);
  EXPECT_EQ(holder->Release(), 0);
}

TEST(SettingsKvd, the_scanner_hook_stores_the_connector_in_the_holders_record) {
  tagVSKVD_SDK_INIT_INFORMATION record{};
  record.dwSize = 296;
  std::strcpy(record.szModelName, "vk-a220");
  IUnknown* holder = CreateKvdCoreDependentClass(&record);
  IScannerConnector* connector = reinterpret_cast<IScannerConnector*>(&record);  // never used by the fake
  IVirtualScanner* scanner = create_virtual_scanner(CreateVirtualScanner, connector, holder);
  EXPECT_EQ(scanner, &core_test::fake_scanner());
  EXPECT_EQ(CSettingsKvd::from(holder)->info()->lpConnector, connector);
  EXPECT_EQ(core_test::last_create_record().lpConnector, connector);
  EXPECT_STREQ(core_test::last_create_record().szModelName, "vk-a220");
  scanner->Release();

  core_test::fail_next_create(true);
  EXPECT_EQ(create_virtual_scanner(CreateVirtualScanner, connector, holder), nullptr);
  EXPECT_EQ(create_virtual_scanner(CreateVirtualScanner, connector, nullptr), nullptr);
  EXPECT_EQ(create_virtual_scanner(nullptr, connector, holder), nullptr);
  holder->Release();
}

}  // namespace

// sdk_create_scanner over the recording stand-in transport.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <string>

#include "src/base/global_apis.h"
#include "src/vs/interface/virtual_scanner.h"
#include "tests/runtime/fake_transport.h"
#include "tests/runtime/scratch_dir.h"

namespace {

// Keeps the stand-in loaded so its record stays readable after the
// connector has closed its own handle.
class TransportLoader : public testing::Test {
protected:
    void SetUp() override {
        // Must name the same file the connector loads: dlopen then answers the copy already in the
        // process, and both sides share one record.
        const std::string path = std::string(RUNTIME_FAKE_TRANSPORT_DIR) + "ZelUSBLinux.so";
        library_ = dlopen(path.c_str(), RTLD_NOW);
        ASSERT_NE(library_, nullptr) << dlerror();
        auto record = reinterpret_cast<FakeTransportRecordFunction>(
            dlsym(library_, "fake_transport_record"));
        ASSERT_NE(record, nullptr);
        record_ = record();
    }
    // gtest calls this even after a fatal failure in SetUp, so the handle may still be null.
    void TearDown() override {
        if (library_ != nullptr)
            dlclose(library_);
    }
    void* library_ = nullptr;
    FakeTransportRecord* record_ = nullptr;
};

// Each exchange uses another length or first byte than the one before, so values left in the
// record by an earlier call cannot pass for the new ones.
TEST_F(TransportLoader, connector_forwards_every_exchange_to_the_transport) {
    IScannerConnector* connector = sdk_create_scanner(RUNTIME_FAKE_TRANSPORT_DIR, "0x1209:0x1:1");
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(record_->created, 1);
    EXPECT_STREQ(record_->init_string, "0x1209:0x1:1");

    char cdb[10] = {0x2a, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    char data[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(connector->exec_write(cdb, 10, data, 4), 0);
    EXPECT_STREQ(record_->last_call, "write");
    EXPECT_EQ(record_->last_cdb_first, 0x2a);
    EXPECT_EQ(record_->last_cdb_length, 10);
    EXPECT_EQ(record_->last_data_length, 4);
    EXPECT_EQ(record_->first_data_byte, 0x11);

    cdb[0] = 0x28;
    EXPECT_EQ(connector->exec_read(cdb, 10, data, 3), 0);
    EXPECT_STREQ(record_->last_call, "read");
    EXPECT_EQ(record_->last_data_length, 3);
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 0x5a);

    cdb[0] = 0x00;
    // The transport's code must arrive as the positive 2147500037 where long has 64 bits; sign
    // extension on the way would make it negative and fail here.
    EXPECT_EQ(connector->exec_none(cdb, 6), static_cast<long>(0x80004005L));
    EXPECT_STREQ(record_->last_call, "none");
    EXPECT_EQ(record_->last_cdb_length, 6);

    EXPECT_EQ(connector->lock(1234), 0);
    EXPECT_EQ(record_->lock_timeout, 1234);
    EXPECT_EQ(connector->unlock(), 0);
    EXPECT_EQ(record_->unlocks, 1);

    void* object = nullptr;
    EXPECT_EQ(connector->QueryInterface(1, &object), -1);
    // Drops the only reference, as no AddRef was made here.
    connector->Release();
}

// A new connector holds one reference, so AddRef answers 2. Release answers 0 both times and thus
// does not tell the remaining count; the record has to show when the transport goes.
TEST_F(TransportLoader, last_release_releases_the_transport) {
    IScannerConnector* connector = sdk_create_scanner(RUNTIME_FAKE_TRANSPORT_DIR, "");
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(connector->AddRef(), 2);
    EXPECT_EQ(connector->Release(), 0);
    EXPECT_EQ(record_->destroyed, 0);
    EXPECT_EQ(connector->Release(), 0);
    EXPECT_EQ(record_->releases, 1);
    EXPECT_EQ(record_->destroyed, 1);
}

// The transport is created before its init refuses, so the failure path has to give it back: one
// created, one destroyed, and no connector for the caller to release.
TEST_F(TransportLoader, refused_init_answers_null_and_releases_the_transport) {
    EXPECT_EQ(sdk_create_scanner(RUNTIME_FAKE_TRANSPORT_DIR, "refuse"), nullptr);
    EXPECT_EQ(record_->created, 1);
    EXPECT_EQ(record_->destroyed, 1);
}

TEST(TransportLoaderFailures, missing_library_answers_null_and_says_why_on_stderr) {
    ScratchDir empty;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // path() has no trailing slash, so it is added here, matching the directory form SetUp joins
    // with the file name.
    EXPECT_EQ(sdk_create_scanner((empty.path() + "/").c_str(), ""), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(err.rfind("dlopen() error ", 0), 0u) << err;
}

TEST(TransportLoaderFailures, library_without_factory_answers_null) {
    // The image-library stand-in exports no CreateZelUSB2.
    ScratchDir dir;
    const std::string link = dir.path() + "/ZelUSBLinux.so";
    // The link gives another valid library the transport's file name. Loading succeeds, and the
    // failure comes from the lookup of the factory.
    ASSERT_EQ(symlink((std::string(RUNTIME_TEST_MODULE_DIR) + "libzelip.so").c_str(), link.c_str()), 0);
    EXPECT_EQ(sdk_create_scanner((dir.path() + "/").c_str(), ""), nullptr);
}

// Null and empty are both refused up front. A bare file name without a directory would make dlopen
// search the system's library paths.
TEST(TransportLoaderFailures, no_directory_loads_nothing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(sdk_create_scanner(nullptr, ""), nullptr);
    EXPECT_EQ(sdk_create_scanner("", ""), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no library directory"), std::string::npos);
}

}  // namespace

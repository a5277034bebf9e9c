// Recording stand-in of the USB transport library: CreateZelUSB2 hands out
// an object that records every call into fake_transport_record(). An init
// string "refuse" makes init answer 1 (not open).
#include <cstring>

#include "tests/runtime/fake_transport.h"
#include "border/zelusb.h"

namespace {

// Static storage starts out zeroed. The copies below leave the last byte of each text field alone,
// so the texts stay terminated. Nothing here resets the record: its counters add up over the
// objects created.
FakeTransportRecord g_record;

class RecordingTransport final : public IZelUSBLinux2 {
public:
    ~RecordingTransport() override { ++g_record.destroyed; }
    long AddRef() override { return ++count_; }
    long Release() override {
        ++g_record.releases;
        // The count is copied first because the member is gone after the delete.
        const long left = --count_;
        if (left == 0)
            delete this;
        return left;
    }
    long init(const char* init_string) override {
        std::strncpy(g_record.init_string, init_string ? init_string : "(null)",
                     sizeof g_record.init_string - 1);
        return init_string != nullptr && std::strcmp(init_string, "refuse") == 0 ? 1 : 0;
    }
    void uninit() override { ++g_record.uninits; }
    long exec_write(const unsigned char* cdb, long cdb_length, const unsigned char* data,
                    long length) override {
        record("write", cdb, cdb_length, length);
        // -1 means that no data came, which keeps it apart from a first byte of 0.
        g_record.first_data_byte = data != nullptr && length > 0 ? data[0] : -1;
        return 0;
    }
    long exec_read(const unsigned char* cdb, long cdb_length, unsigned char* data,
                   long length) override {
        record("read", cdb, cdb_length, length);
        // Just the first byte is written, even for longer reads.
        if (data != nullptr && length > 0)
            data[0] = 0x5a;
        return 0;
    }
    long exec_none(const unsigned char* cdb, long cdb_length) override {
        record("none", cdb, cdb_length, 0);
        // Fails on each call, after recording it. Where long has 64 bits this value is positive
        // (2147500037), so a caller testing for less than 0 would miss it.
        return static_cast<long>(0x80004005L);
    }
    long request_sense(unsigned char*) override { return 0; }
    long lock(long timeout) override {
        g_record.lock_timeout = timeout;
        return 0;
    }
    long unlock() override {
        ++g_record.unlocks;
        return 0;
    }

private:
    static void record(const char* what, const unsigned char* cdb, long cdb_length, long length) {
        std::strncpy(g_record.last_call, what, sizeof g_record.last_call - 1);
        g_record.last_cdb_first = cdb != nullptr ? cdb[0] : -1;
        g_record.last_cdb_length = cdb_length;
        g_record.last_data_length = length;
    }
    // Starts at 1 for the reference that CreateZelUSB2 hands to its caller.
    long count_ = 1;
};

}  // namespace

// C linkage and default visibility keep the plain name available for a lookup by name.
extern "C" __attribute__((visibility("default"))) long CreateZelUSB2(IZelUSBLinux2** object) {
    if (object == nullptr)
        return static_cast<long>(0x80070057L);
    *object = new RecordingTransport();
    ++g_record.created;
    return 0;
}

extern "C" __attribute__((visibility("default"))) FakeTransportRecord* fake_transport_record() {
    // Points at the live record, so values read through it change with later calls.
    return &g_record;
}

// sdk_create_scanner: a stand-alone loader of the USB transport, wrapped as
// the core's command channel. Nothing in the system calls it.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "src/base/global_apis.h"
#include "src/vs/interface/virtual_scanner.h"
#include "border/library_files.h"
#include "border/zelusb.h"

namespace {

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

// Owns the transport library and its object; every exchange is forwarded.
// Callable from any thread; the transport serialises its own exchanges.
class TransportConnector final : public IScannerConnector {
public:
    TransportConnector() = default;

    // Loads "<directory>ZelUSBLinux.so" and creates its transport; false
    // (the reason on stderr) when the library or the object is missing.
    bool load(const std::string& directory) {
        const std::string path = directory + ZELUSB_LIBRARY_FILE;
        library_.reset(dlopen(path.c_str(), RTLD_LAZY));
        if (!library_) {
            const char* reason = dlerror();
            std::fprintf(stderr, "dlopen() error %s\r\n", reason != nullptr ? reason : path.c_str());
            return false;
        }
        auto create = reinterpret_cast<PFN_CreateZelUSB2>(dlsym(library_.get(), "CreateZelUSB2"));
        if (create == nullptr || create(&transport_) != ZELUSB_OK || transport_ == nullptr) {
            transport_ = nullptr;
            return false;
        }
        return true;
    }

    long init(const char* init_string) { return transport_->init(init_string); }

    long QueryInterface(long, void**) override { return -1; }
    long AddRef() override { return ++count_; }
    long Release() override {
        if (--count_ == 0)
            delete this;
        return 0;
    }

    long lock(long timeout) override { return transport_->lock(timeout); }
    long unlock() override { return transport_->unlock(); }
    long exec_write(char* cdb, long cdb_length, char* data, long data_length) override {
        return transport_->exec_write(bytes(cdb), cdb_length, bytes(data), data_length);
    }
    long exec_read(char* cdb, long cdb_length, char* data, long data_length) override {
        return transport_->exec_read(bytes(cdb), cdb_length, bytes(data), data_length);
    }
    long exec_none(char* cdb, long cdb_length) override {
        return transport_->exec_none(bytes(cdb), cdb_length);
    }

private:
    // The transport is released before its library is closed.
    ~TransportConnector() override {
        if (transport_ != nullptr)
            transport_->Release();
    }
    static unsigned char* bytes(char* data) { return reinterpret_cast<unsigned char*>(data); }

    std::atomic<long> count_{1};
    LibraryHandle library_;
    IZelUSBLinux2* transport_ = nullptr;
};

struct ConnectorReleaser {
    void operator()(TransportConnector* connector) const { connector->Release(); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IScannerConnector* sdk_create_scanner(
    const char* directory, const char* init_string) {
    // No fallback directory: without one, nothing is loaded.
    if (directory == nullptr || directory[0] == '\0') {
        std::fprintf(stderr, "sdk_create_scanner: no library directory given\r\n");
        return nullptr;
    }
    try {
        std::unique_ptr<TransportConnector, ConnectorReleaser> connector(
            new (std::nothrow) TransportConnector());
        if (!connector || !connector->load(directory) ||
            connector->init(init_string != nullptr ? init_string : "") != 0)
            return nullptr;
        return connector.release();
    } catch (...) {
        std::fprintf(stderr, "sdk_create_scanner: unexpected exception\r\n");
        return nullptr;
    }
}

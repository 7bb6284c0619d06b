// Feeds arbitrary bytes to the package unpacker as the downloaded package.
// Whatever the bytes, only bare 8.3 names are ever written or moved to, and
// nothing is run that has not been checked.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "file_names.h"
#include "service_package.h"

namespace {

class Input : public updater::PackageInput {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        size_t n = size < size_ - at_ ? size : size_ - at_;
        if (n) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class Target : public updater::PackageTarget, public updater::PackageProgress {
public:
    bool CreateTemp() override { return true; }
    bool WriteTemp(const uint8_t*, size_t size) override { return size <= updater::kPackagePiece; }
    bool CloseTemp() override { return true; }
    bool Replace(const char* from, const char* to) override {
        if (!commlib::IsBareDosName(from) || !commlib::IsBareDosName(to)) std::abort();
        if (std::strcmp(from, updater::kPackageTempName) == 0) {
            if (updater::IsProgramName(to) && !verified_) std::abort();
            verified_ = false;
        }
        return true;
    }
    bool Verify(const char*) override {
        verified_ = true;
        return true;
    }
    bool Run(const char* name) override {
        if (!commlib::IsBareDosName(name)) std::abort();
        return true;
    }
    void Status(const char*) override {}
    void CurrentFile(const char*) override {}
    void Bytes(uint32_t done, uint32_t length, uint32_t) override {
        if (done > length) std::abort();
    }
    void Percent(int percent) override {
        if (percent < 0 || percent > 100) std::abort();
    }

private:
    bool verified_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    Target target;
    updater::UnpackServicePackage(input, target, target);
    return 0;
}

// The service-package fuzzer's body (service_package_fuzz_body.h).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "file_names.h"
#include "service_package.h"
#include "service_package_fuzz_body.h"

namespace {

class Input : public updater::PackageInput {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        // at_ never passes size_, so the subtraction cannot wrap, and a read at the end returns 0.
        size_t n = size < size_ - at_ ? size : size_ - at_;
        // An empty input may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (n) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Remembers which staged files passed the check: a program name may only
// receive one of those, and only those are run.
class Target : public updater::PackageTarget, public updater::PackageProgress {
public:
    bool CreateTemp(const char* name) override {
        if (!IsOurs(name)) std::abort();
        // New contents start unchecked, even under a name that had passed before.
        files_[name] = false;
        return true;
    }
    // The bytes are dropped and only the piece size is checked. A placing record longer than 512
    // bytes also fails here, which sends the unpacker down its undo path.
    bool WriteTemp(const uint8_t*, size_t size) override { return size <= updater::kPackagePiece; }
    bool CloseTemp() override { return true; }
    bool Exists(const char* name) override { return files_.count(name) != 0; }
    bool Replace(const char* from, const char* to) override {
        if (!commlib::IsBareDosName(from) || !commlib::IsBareDosName(to)) std::abort();
        // The engine and the data are never moved away, but to be kept aside.
        for (const char* kept : {"VIRSIG.DAT", "SCANENG.DLL"})
            if (commlib::SameName(from, kept) && !IsOurs(to) && !commlib::SameName(to, kept)) std::abort();
        auto it = files_.find(from);
        if (it == files_.end()) return false;
        const bool trusted = it->second;
        // An unchecked README.TXT moved to SETUP.EXE stops the run here, whether the move belongs
        // to the placing or comes after it.
        if (updater::IsProgramName(to) && !trusted) std::abort();
        files_.erase(it);
        // The mark follows the contents and replaces that of an overwritten file. Erasing first
        // keeps the entry when both names are equal.
        files_[to] = trusted;
        return true;
    }
    bool Remove(const char* name) override {
        if (!commlib::IsBareDosName(name)) std::abort();
        return files_.erase(name) != 0;
    }
    // Passes every existing file, so that inputs get through to the placing and the runs; asking
    // about a file that was never created aborts.
    bool Verify(const char* name) override {
        auto it = files_.find(name);
        if (it == files_.end()) std::abort();
        it->second = true;
        return true;
    }
    bool CheckData(const char* name, const char* engine) override {
        if (!commlib::IsBareDosName(name) || !commlib::IsBareDosName(engine)) std::abort();
        return true;
    }
    bool Run(const char* name) override {
        auto it = files_.find(name);
        // Running needs both a file under this exact name and a mark that came with it from its
        // staging name.
        if (it == files_.end() || !it->second) std::abort();
        return true;
    }
    void Status(const char*) override {}
    void CurrentFile(const char*) override {}
    void Bytes(uint32_t done, uint32_t length, uint32_t) override {
        if (done > length) std::abort();
    }
    void Percent(int percent) override {
        // The percent is done * 100 / size with done at most size, so 512 of 1024 bytes gives 50
        // and the last piece 100.
        if (percent < 0 || percent > 100) std::abort();
    }

private:
    static bool IsOurs(const char* name) { return std::strstr(name, ".$T$") != nullptr; }
    std::map<std::string, bool> files_;  // name -> its contents passed the check
};

}  // namespace

namespace updater {

void FuzzServicePackageOnce(const uint8_t* data, size_t size) {
    Input input(data, size);
    Target target;
    // One object serves as both directory and progress window. The result is ignored because
    // refusing a malformed package is a normal outcome; only an abort or a crash counts as a
    // finding.
    UnpackServicePackage(input, target, target);
}

}  // namespace updater

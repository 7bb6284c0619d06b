// Fuzzes the line-based INI reader and writer and the profile reader over
// any file contents (an in-memory file system holds the file).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "private_ini.h"
#include "profile.h"

namespace {

// Files are map entries keyed by the exact path text, so case and separators matter, unlike on a
// real Windows disk.
class MemoryFs : public av::FileSystem {
public:
    std::map<std::string, std::string> files;
    bool Read(const char* p, std::string& out, size_t maxSize) override {
        auto it = files.find(p);
        // A file over the caller's limit fails like a missing one, and out keeps its old contents.
        if (it == files.end() || it->second.size() > maxSize) return false;
        out = it->second;
        return true;
    }
    bool Write(const char* p, const void* d, size_t n) override {
        files[p].assign(static_cast<const char*>(d), n);
        return true;
    }
    bool CanRead(const char* p) override { return files.count(p) != 0; }
    // Only existence is reported; the info structure isn't filled in.
    bool Stat(const char* p, av::FileInfo& i) override { return files.count(p) != 0; }
    bool List(const char*, std::vector<av::DirectoryEntry>&) override { return false; }
    bool MakeDirectory(const char*) override { return true; }
    bool Remove(const char* p) override { return files.erase(p) != 0; }
    bool Copy(const char* f, const char* t) override { return files.count(f) && (files[t] = files[f], true); }
    bool Replace(const char* f, const char* t) override {
        auto it = files.find(f);
        if (it == files.end()) return false;
        // Adding a map entry leaves the iterator valid, so the source can still be read here.
        files[t] = it->second;
        files.erase(f);
        return true;
    }
    bool ShortPath(const char*, std::string&) override { return false; }
    bool IsNtFamily() override { return true; }
    bool ReplaceAtReboot(const char*, const char*) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    MemoryFs fs;
    // The path must match the one passed to the calls below, or they would see no file.
    fs.files["C:\\AV.INI"] = text;
    char value[64];
    size_t n = av::ReadIniValue(fs, "Update", "SourceDir", "x", value, sizeof value, "C:\\AV.INI");
    // Both the returned length and the stored text must leave room for the null: at most 63
    // characters here.
    if (n >= sizeof value || std::strlen(value) >= sizeof value) std::abort();
    // MemoryFs writes can't fail, so any result but 1 comes from the INI code itself.
    if (av::WriteIniValue(fs, "Update", "Method", "Server", "C:\\AV.INI") != 1) std::abort();
    av::ReadIniValue(fs, "Update", "Method", "", value, sizeof value, "C:\\AV.INI");
    if (std::strcmp(value, "Server") != 0) std::abort();  // what was written reads back
    av::AddLineOnce(fs, "C:\\AV.INI", "CALL C:\\AV\\ZORVUPD.BAT\n");
    // The profile parses the original input, not the file as changed by the writes above.
    av::TextProfile profile(text);
    // These results aren't checked; the calls are run for crashes and memory errors only.
    profile.GetString("Product", "Title", "", value, sizeof value);
    profile.GetInt("Product", "VersionOffset", 0);
    return 0;
}

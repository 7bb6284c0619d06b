// sigc: our signature compiler. See README.md in this directory.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sigcompile.h"

namespace {

// Goes to stderr with exit code 2 when arguments are too few or the mode is unknown; failures
// while working go through Error and give 1, so a caller can tell the two apart.
const char kUsage[] =
    "usage: sigc -o VIRSIG.DAT SOURCE...       compile sources into a data file\n"
    "       sigc --dump FILE                    print a data file as source text\n"
    "       sigc --package OUT [--old-version N] FILE...\n"
    "                                           an older-format file with FILEs packed behind it\n"
    "       sigc --ndb OUT SOURCE...            ClamAV body signatures of the sources\n"
    "       sigc --yara OUT SOURCE...           YARA rules of the sources\n";

// Binary mode keeps every byte as it is, which data files need. False means the file could not be
// opened; an empty file reads as an empty string and counts as success.
bool ReadFile(const char* name, std::string* out) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Replaces a file that is already there. If the open fails, the write does nothing and the stream
// stays in its failed state, so the one test at the end covers both steps.
bool WriteFile(const char* name, const void* data, size_t n) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(n));
    return bool(out);
}

// Returns 1 so that main can report and leave in one statement.
int Error(const std::string& msg) {
    std::fprintf(stderr, "sigc: %s\n", msg.c_str());
    return 1;
}

// All files go into the one src, in command-line order, so a record may refer to a label from
// another file. The first failure stops the loop and leaves its message in error.
bool ParseAll(int argc, char** argv, int from, sigc::Source* src, std::string* error) {
    for (int i = from; i < argc; ++i) {
        std::string text;
        if (!ReadFile(argv[i], &text)) {
            *error = std::string("cannot read ") + argv[i];
            return false;
        }
        if (!sigc::ParseSource(text, argv[i], src, error)) return false;
    }
    return true;
}

// Takes both kinds of slash: "in/a\X.DAT" gives "X.DAT". The result points into path and lives
// only as long as it does.
const char* BaseName(const char* path) {
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string mode = argv[1];
    std::string error;
    // Handled before the argc check below because a dump needs one argument fewer than the other
    // modes. The text is printed only after the whole file has been decoded.
    if (mode == "--dump") {
        std::string bytes, text;
        if (!ReadFile(argv[2], &bytes)) return Error(std::string("cannot read ") + argv[2]);
        if (!sigc::Dump(std::vector<uint8_t>(bytes.begin(), bytes.end()), &text, &error)) return Error(error);
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (argc < 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* out = argv[2];
    if (mode == "-o") {
        sigc::Source src;
        std::vector<uint8_t> file;
        // Compile runs only when all sources have parsed, so error holds the message of the step
        // that failed.
        if (!ParseAll(argc, argv, 3, &src, &error) || !sigc::Compile(src, &file, &error)) return Error(error);
        // Warnings do not stop the file from being written and leave the exit code alone.
        for (const std::string& w : sigc::Warnings(src)) std::fprintf(stderr, "sigc: warning: %s\n", w.c_str());
        return WriteFile(out, file.data(), file.size()) ? 0 : Error(std::string("cannot write ") + out);
    }
    if (mode == "--ndb" || mode == "--yara") {
        sigc::Source src;
        if (!ParseAll(argc, argv, 3, &src, &error)) return Error(error);
        int skipped = 0;
        const std::string text = mode == "--ndb" ? sigc::ExportNdb(src, &skipped) : sigc::ExportYara(src, &skipped);
        // Signatures left out are only counted and reported; the exit code is still 0 if the file
        // is written.
        if (skipped) std::fprintf(stderr, "sigc: %d signatures the peer cannot express were left out\n", skipped);
        return WriteFile(out, text.data(), text.size()) ? 0 : Error(std::string("cannot write ") + out);
    }
    if (mode == "--package") {
        sigc::OldHeader header;
        int i = 3;
        // The option is recognised only directly after OUT; anywhere later it would be taken as a
        // file name.
        if (i + 1 < argc && std::strcmp(argv[i], "--old-version") == 0) {
            // Base 0 lets the number be written in decimal or with 0x: 16 and 0x10 are the same
            // version.
            header.version = uint16_t(std::strtoul(argv[i + 1], nullptr, 0));
            i += 2;
        }
        std::vector<sigc::PackageEntry> entries;
        for (; i < argc; ++i) {
            std::string bytes;
            if (!ReadFile(argv[i], &bytes)) return Error(std::string("cannot read ") + argv[i]);
            sigc::PackageEntry e;
            e.name = BaseName(argv[i]);
            // Refused here because MakePackageFile cuts a name that does not fit its field without
            // a word.
            if (e.name.size() > 13) return Error("package names have at most 13 characters: " + e.name);
            e.bytes.assign(bytes.begin(), bytes.end());
            entries.push_back(std::move(e));
        }
        // The output is opened only after this check, so an empty request leaves an existing file
        // as it was.
        if (entries.empty()) return Error("nothing to pack");
        const std::vector<uint8_t> file = sigc::MakePackageFile(header, entries);
        return WriteFile(out, file.data(), file.size()) ? 0 : Error(std::string("cannot write ") + out);
    }
    std::fputs(kUsage, stderr);
    return 2;
}

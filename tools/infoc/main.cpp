// infoc: packs our description sources into "VIRINFO.DAT" and prints a
// description file back as source text (README.md).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "infomodel.h"

namespace {

// Runs one of two jobs chosen on the command line: packing sources into a description file, or
// printing such a file as source text. Pack parses the sources in order into one model, builds the
// bytes in memory and writes them last. Dump reads the file, prints what could be recovered and
// lists the problems on stderr. The exit status is 0 for success, 1 for a failed job and 2 for
// wrong usage.
bool ReadAll(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: infoc -o VIRINFO.DAT SOURCE...   pack description sources\n"
                 "       infoc --dump FILE                print a description file as source text\n");
    return 2;
}

int Pack(const char* outPath, int count, char** sources) {
    infoc::Descriptions d;
    std::string error;
    for (int i = 0; i < count; ++i) {
        std::string text;
        if (!ReadAll(sources[i], &text)) {
            std::fprintf(stderr, "infoc: cannot read %s\n", sources[i]);
            return 1;
        }
        // The model is shared by all sources, so a number or version repeated in a later one is
        // refused.
        if (!infoc::ParseSource(text, sources[i], &d, &error)) {
            std::fprintf(stderr, "infoc: %s\n", error.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> file;
    if (!infoc::BuildFile(d, &file, &error)) {
        std::fprintf(stderr, "infoc: %s\n", error.c_str());
        return 1;
    }
    // Opened only after everything was built, so a bad source leaves an existing output file as it
    // was.
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // Closing writes out buffered bytes, so the check below also sees errors that come only then,
    // as well as a failed open.
    out.close();
    if (!out) {
        std::fprintf(stderr, "infoc: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

int Dump(const char* path) {
    std::string bytes;
    if (!ReadAll(path, &bytes)) {
        std::fprintf(stderr, "infoc: cannot read %s\n", path);
        return 1;
    }
    infoc::Descriptions d;
    std::vector<std::string> problems;
    std::string error;
    if (!infoc::ReadFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), &d, &problems, &error)) {
        std::fprintf(stderr, "infoc: %s: %s\n", path, error.c_str());
        return 1;
    }
    std::fputs(infoc::FormatSource(d).c_str(), stdout);
    for (const std::string& p : problems) std::fprintf(stderr, "infoc: %s: %s\n", path, p.c_str());
    // Damaged entries make the status 1 although the readable ones were printed.
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--dump") return Dump(argv[2]);
    if (argc >= 4 && std::string(argv[1]) == "-o") return Pack(argv[2], argc - 3, argv + 3);
    return Usage();
}

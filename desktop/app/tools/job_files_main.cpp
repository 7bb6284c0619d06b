// scandesk_job_files: writes the files of an unattended scandesk run with
// the desktop's own writers.
//
//   scandesk_job_files scan-list OUT.SCL LETTER
//       a scan list that ticks the whole drive LETTER (a fixed drive);
//   scandesk_job_files options OUT.OPT REPORT_DIRECTORY REPORT_NAME [report-only]
//       the options of a scan that asks nothing and writes its report as
//       REPORT_DIRECTORY\REPORT_NAME (see MakeUnattendedOptions); with
//       report-only it repairs nothing and leaves every object as found.
// Exit status: 0 written, 1 not written, 2 usage.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "job_files.h"

namespace {

// The one fixed drive the list names; it has no entries to list.
class OneDriveHost : public av::JobTreeHost {
public:
    explicit OneDriveHost(char letter) : letter_(letter) {}
    void GetDrives(uint8_t kinds[26]) override {
        std::memset(kinds, 0, 26);
        kinds[letter_ - 'A'] = uint8_t(av::desk::kKindFixed);
    }
    int FindFirst(const char*, av::desk::TreeSearch&, std::string&) override { return av::desk::kEntryNone; }
    int FindNext(av::desk::TreeSearch&, std::string&) override { return av::desk::kEntryNone; }
    void FindClose(av::desk::TreeSearch&) override {}

private:
    char letter_;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: scandesk_job_files scan-list OUT.SCL LETTER\n"
                 "       scandesk_job_files options OUT.OPT REPORT_DIRECTORY REPORT_NAME [report-only]\n");
    return 2;
}

int ScanList(const char* out, const char* letterText) {
    if (std::strlen(letterText) != 1 || !std::isalpha(static_cast<unsigned char>(letterText[0]))) return Usage();
    const char letter = char(std::toupper(static_cast<unsigned char>(letterText[0])));
    OneDriveHost host(letter);
    av::desk::ScanTargetTree* tree = nullptr;
    if (av::desk::ZorvFileInitialize(&tree, av::desk::kDesktopNameSize, av::desk::kDesktopPathSize, 0, 0, 0,
                                     &host) != av::desk::kTreeOk) {
        std::fprintf(stderr, "scandesk_job_files: no tree\n");
        return 1;
    }
    const std::string drive = std::string(1, letter) + ":";
    const bool ok = av::TickPaths(*tree, {drive}) && av::WriteScanListFile(*tree, out);
    av::desk::ZorvFileTerminate(tree);
    if (!ok) std::fprintf(stderr, "scandesk_job_files: cannot write %s\n", out);
    return ok ? 0 : 1;
}

int Options(const char* out, const char* directory, const char* name, bool reportOnly) {
    av::OptionsRecord options;
    if (!av::MakeUnattendedOptions(options, directory, name, reportOnly)) {
        std::fprintf(stderr, "scandesk_job_files: unusable report directory or name\n");
        return 1;
    }
    if (!av::WriteOptionsFileTo(options, out)) {
        std::fprintf(stderr, "scandesk_job_files: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 4 && std::strcmp(argv[1], "scan-list") == 0) return ScanList(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "options") == 0) return Options(argv[2], argv[3], argv[4], false);
    if (argc == 6 && std::strcmp(argv[1], "options") == 0 && std::strcmp(argv[5], "report-only") == 0) {
        return Options(argv[2], argv[3], argv[4], true);
    }
    return Usage();
}

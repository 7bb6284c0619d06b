/*
 * Runs one ZMODEM session into a directory sink whose name filter maps an accepted wire name to a
 * fixed spelling. Each call of the step builds its own sink, so a repeated attempt starts with a
 * fresh list of completed files.
 */
#include "pay_line_receive.h"

#include "file_names.h"
#include "file_sink.h"
#include "zmodem_receiver.h"

namespace updater {

namespace {
constexpr const char* kExpectedNames[] = {"VIRSIG.DW_", "SCANENG.DW_"};
}

bool PayLineStoredName(const std::string& wireName, std::string& storedName) {
    // A sender may put its own directory before the name; only the last
    // part counts, and it must be one of ours.
    const size_t cut = wireName.find_last_of("/\\");
    // "up/virsig.dw_" leaves "virsig.dw_"; a name that ends in a separator leaves an empty string,
    // which matches neither expected name.
    const std::string base = cut == std::string::npos ? wireName : wireName.substr(cut + 1);
    for (const char* name : kExpectedNames) {
        if (commlib::SameName(base.c_str(), name)) {
            storedName = name;
            return true;
        }
    }
    return false;
}

ReceiveStep MakePayLineReceive(commlib::ByteChannel& line, commlib::Clock& clock, const std::string& programDirectory) {
    return [&line, &clock, programDirectory](commlib::TransferMonitor& monitor, std::vector<std::string>& completed) {
        commlib::DirectorySink sink(programDirectory, kMaxDownloadSize, false, PayLineStoredName);
        commlib::ReceiveOptions options;
        options.errorLimit = kPayLineErrorLimit;
        const int result = commlib::ReceiveFiles(line, clock, sink, &monitor, options);
        // Copied out whatever the result, because the sink ends with this call.
        completed = sink.CompletedFiles();
        return result;
    };
}

}  // namespace updater

/*
 * Reads and deletes the scanner's request in the settings file and turns its text into a job's
 * program, parameters and description.
 */
#include "scan_request.h"

#include "numbers.h"

namespace av::sched {

std::string ReadScanJobRequest(ProfileFiles& profiles, const char* avIni) {
    return profiles.GetString(avIni, kScanJobSection, kScanJobKey, "", kScanJobValueMax);
}

void DeleteScanJobRequest(ProfileFiles& profiles, const char* avIni) {
    // The null value makes this a deletion of the key.
    profiles.WriteString(avIni, kScanJobSection, kScanJobKey, nullptr);
}

HandOver FillHandedOverJob(const std::string& request, JobRecord& job) {
    std::vector<std::string> pieces = SplitPieces(request, '*', 3);
    if (pieces.empty()) return HandOver::kNoPiece;
    for (const std::string& piece : pieces)
        for (unsigned char c : piece)
            if (c == '"' || c < 0x20) return HandOver::kBadName;
    // Built apart from the job, whose fields are set only after the length check, so a refusal
    // never leaves it half filled.
    std::string parameters;
    if (pieces.size() > 1) {
        parameters = "\"" + pieces[1] + "\"";
        if (pieces.size() > 2) parameters += " \"-O" + pieces[2] + "\"";
    }
    parameters += " \"/X\"";
    if (pieces[0].size() > kJobTextMax || parameters.size() > kJobTextMax) return HandOver::kTooLong;
    job.program = pieces[0];
    job.parameters = parameters;
    job.description = kScanJobDescription;
    return HandOver::kFilled;
}

}  // namespace av::sched

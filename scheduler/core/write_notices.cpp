/*
 * Puts each notice together from a fixed text and the quoted file name, to which the folder is
 * added when the name has none. The functions keep no state and touch no file; showing the text is
 * left to the caller. Job file and options go through DescribeProfileFile and the log through
 * DescribeLogFile, because a bare name lies in a different folder for each.
 */
#include "write_notices.h"

namespace av::sched {

namespace {

// The colon counts too, so "C:JOBS.INI" is shown as it stands with no folder added.
bool HasDirectory(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

std::string DescribeProfileFile(const std::string& name) {
    return HasDirectory(name) ? Quoted(name) : Quoted(name) + " in the Windows directory";
}

std::string DescribeLogFile(const std::string& name) {
    return HasDirectory(name) ? Quoted(name) : Quoted(name) + " in the current directory";
}

std::string JobSaveFailureText(const std::string& jobFile) {
    return "The job was not saved: the job file " + DescribeProfileFile(jobFile) +
           " cannot be written. On the Options page, choose a data file in a folder you may write to.";
}

std::string JobFileUpdateFailureText(const std::string& jobFile) {
    return "The change was not saved: the job file " + DescribeProfileFile(jobFile) +
           " cannot be written. The list shows the jobs as the file holds them.";
}

std::string OptionsSaveFailureText(const std::string& avIni) {
    return "The options were not saved: " + DescribeProfileFile(avIni) + " cannot be written.";
}

std::string LogWriteFailureText(const std::string& logFile) {
    return "The log file " + DescribeLogFile(logFile) +
           " cannot be written: the runs of jobs are not logged. On the Options page, choose a log file in a "
           "folder you may write to.";
}

std::string LogClearFailureText(const std::string& logFile) {
    return "The log file " + DescribeLogFile(logFile) + " could not be erased.";
}

}  // namespace av::sched

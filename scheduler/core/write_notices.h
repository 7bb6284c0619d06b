// What the scheduler tells the user when one of its files cannot be
// written: the job file and "AV.INI" (through the profile functions; a name
// without a directory lies in the Windows directory, which a standard user
// of current Windows may not write) and the log file (a name without a
// directory lies in the current directory).
#pragma once

#include <string>

namespace av::sched {

// The file as the user can find it: "\"C:\\AV\\JOBS.INI\"", or
// "\"AVSCHD.INI\" in the Windows directory" for a bare profile name ("in
// the current directory" for a bare log name).
std::string DescribeProfileFile(const std::string& name);
std::string DescribeLogFile(const std::string& name);

// A new or changed job that could not be written: it is not saved.
std::string JobSaveFailureText(const std::string& jobFile);
// A deletion or an enabled flag that could not be written: the list is
// shown as the file holds it.
std::string JobFileUpdateFailureText(const std::string& jobFile);
// Options that could not be written to "AV.INI": they are not saved.
std::string OptionsSaveFailureText(const std::string& avIni);
// A log entry that could not be written (told once a run).
std::string LogWriteFailureText(const std::string& logFile);
// The log file that could not be erased.
std::string LogClearFailureText(const std::string& logFile);

}  // namespace av::sched

// A peer program (lrzsz's sz or rz) run as a child process whose standard
// input and output are pipes; the test talks to it through a ByteChannel.
// POSIX only (the native tree).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "byte_channel.h"

namespace commlib_test {

class PeerProcess : public commlib::ByteChannel {
public:
    // Starts `argv[0]` (a path) with the arguments in `directory`; its
    // standard error goes to `errorFile` (or /dev/null when empty).
    PeerProcess(const std::vector<std::string>& argv, const std::string& directory,
                const std::string& errorFile = std::string());
    ~PeerProcess() override;

    bool Started() const { return pid_ > 0; }
    int Read(uint8_t* buffer, int size, int timeoutMs) override;
    bool Write(const uint8_t* data, int size) override;
    // Closes our ends and waits (up to `timeoutMs`) for the child's exit
    // status; -1 when it had to be killed.
    int Finish(int timeoutMs);
    // Sends the child a signal (SIGSTOP to freeze it, SIGKILL to end it).
    void Signal(int signal);

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

// True when the program exists and can be run.
bool HavePeer(const char* path);

}  // namespace commlib_test

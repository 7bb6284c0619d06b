// A peer program (lrzsz's sz or rz) run as a child process whose standard
// input and output are pipes, or a pseudo-terminal in raw mode (as a serial
// line is to a program on the other side of a modem); the test talks to it
// through a ByteChannel. POSIX only (the native tree).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "byte_channel.h"

namespace commlib_test {

class PeerProcess : public commlib::ByteChannel {
public:
    enum class Link { kPipes, kTerminal };

    // Starts `argv[0]` (a path) with the arguments in `directory`; its
    // standard error goes to `errorFile` (or /dev/null when empty). With
    // kTerminal its standard input and output are the terminal side of a
    // new pseudo-terminal (raw, 8 bits, no echo), which is also its
    // controlling terminal; the test holds the other side.
    PeerProcess(const std::vector<std::string>& argv, const std::string& directory,
                const std::string& errorFile = std::string(), Link link = Link::kPipes);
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
    void StartOnTerminal(const std::vector<std::string>& argv, const std::string& directory,
                         const std::string& errorFile);

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

// True when the program exists and can be run.
bool HavePeer(const char* path);

}  // namespace commlib_test

/*
 * Starts a peer program with fork and execv and serves its standard input and output as a
 * ByteChannel. The constructor makes two pipes or hands over to StartOnTerminal; on either way the
 * child ends in RunChild and the parent keeps the process number and two descriptors. Read and
 * Write use those until Finish closes them and collects the exit status, which the destructor does
 * as well. After a failed start both descriptors are -1, so Read reports a lost line and Write
 * fails.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace commlib_test {

namespace {

// The child's side of the process: standard error, the directory, the
// program.
[[noreturn]] void RunChild(const std::vector<std::string>& argv, const std::string& directory,
                           const std::string& errorFile) {
    int err = open(errorFile.empty() ? "/dev/null" : errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    // Closes the inherited originals of the descriptors already copied to 0 and 1. A child that
    // kept the write end of its own input pipe would never see the end of that input.
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and buffered output copied
    // from the test process.
    _exit(127);
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& directory,
                         const std::string& errorFile, Link link) {
    // A write to a pipe whose reader has exited would otherwise end the test process; ignored, the
    // signal becomes an error from write and Write returns false. The setting holds for the whole
    // process.
    signal(SIGPIPE, SIG_IGN);
    if (link == Link::kTerminal) {
        StartOnTerminal(argv, directory, errorFile);
        return;
    }
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        RunChild(argv, directory, errorFile);
    }
    // The parent gives up the child's ends. If it kept out[1] open, reading out[0] would never
    // report the end after the child exits.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (pid_ < 0) {
        close(toChild_);
        close(fromChild_);
        toChild_ = fromChild_ = -1;
    }
}

void PeerProcess::StartOnTerminal(const std::vector<std::string>& argv, const std::string& directory,
                                  const std::string& errorFile) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return;
    const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    const int terminal = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    termios settings{};
    if (terminal < 0 || tcgetattr(terminal, &settings) != 0) {
        if (terminal >= 0) close(terminal);
        close(master);
        return;
    }
    cfmakeraw(&settings);
    cfsetispeed(&settings, B19200);
    cfsetospeed(&settings, B19200);
    tcsetattr(terminal, TCSANOW, &settings);
    pid_ = fork();
    if (pid_ == 0) {
        // Must come before TIOCSCTTY: only a session leader can take a controlling terminal.
        setsid();
        ioctl(terminal, TIOCSCTTY, 0);
        dup2(terminal, 0);
        dup2(terminal, 1);
        RunChild(argv, directory, errorFile);
    }
    close(terminal);
    if (pid_ < 0) {
        close(master);
        return;
    }
    toChild_ = master;
    // A second descriptor for the same master, so that Finish can close both members without
    // closing one number twice.
    fromChild_ = dup(master);
}

PeerProcess::~PeerProcess() { Finish(2000); }

int PeerProcess::Read(uint8_t* buffer, int size, int timeoutMs) {
    if (fromChild_ < 0) return kLineLost;
    pollfd p{fromChild_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r == 0) return 0;
    if (r < 0) return errno == EINTR ? 0 : kLineLost;
    ssize_t n = read(fromChild_, buffer, size_t(size));
    if (n <= 0) return kLineLost;
    return int(n);
}

bool PeerProcess::Write(const uint8_t* data, int size) {
    if (toChild_ < 0) return false;
    while (size > 0) {
        ssize_t n = write(toChild_, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= int(n);
    }
    return true;
}

int PeerProcess::Finish(int timeoutMs) {
    // Closing comes before waiting: a peer that waits for input then sees its end and can exit by
    // itself.
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    toChild_ = fromChild_ = -1;
    if (pid_ <= 0) return -1;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child has been collected, so its number may be reused: Signal must not use it again, and
    // a second Finish returns -1 at once.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PeerProcess::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

bool HavePeer(const char* path) { return access(path, X_OK) == 0; }

}  // namespace commlib_test

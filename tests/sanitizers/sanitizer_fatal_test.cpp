// Each case provokes one undefined-behaviour report in a child process and
// checks that the child dies at the report instead of running on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

volatile int g_sink;

// Returns through _exit(0) only when the report let the child go on.
[[noreturn]] void RunAndSurvive(void (*provoke)()) {
  provoke();
  _exit(0);
}

void SignedOverflow() {
  volatile int big = INT_MAX - 4;
  volatile int step = 512;
  g_sink = big + step;
}

void ShiftPastWidth() {
  volatile int value = 1;
  volatile int count = 40;
  g_sink = value << count;
}

void IndexPastArray() {
  int table[4] = {1, 2, 3, 4};
  volatile int index = 6;
  g_sink = table[index];
}

void DivideByZero() {
  volatile int zero = 0;
  g_sink = 7 / zero;
}

struct Case {
  const char* name;
  void (*provoke)();
};

TEST(SanitizerBuild, EveryUndefinedBehaviourReportEndsTheProcess) {
  const Case cases[] = {{"signed overflow", SignedOverflow},
                        {"shift past width", ShiftPastWidth},
                        {"index past array", IndexPastArray},
                        {"divide by zero", DivideByZero}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Keep the child's report out of the test's own output.
      if (freopen("/dev/null", "w", stderr) == nullptr) _exit(3);
      RunAndSurvive(c.provoke);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const bool ran_on = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_FALSE(ran_on) << "the report did not stop the process";
  }
}

}  // namespace

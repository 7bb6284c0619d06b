// crash_probe.exe: writes through a null pointer and so ends in an access
// violation (exit code 0xC0000005 once the exception is unhandled).
#include <cstdio>

int main()
{
    std::puts("crash_probe: writing through a null pointer");
    std::fflush(stdout);
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

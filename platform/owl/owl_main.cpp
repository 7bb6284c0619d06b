#include "owl_main.h"

#include <windows.h>

// The entry the runtime calls (for console and windowed programs alike). An
// exception that escapes OwlMain ends the program with exit code 3 and a
// line for the debugger, instead of the runtime's abort.
int main(int argc, char* argv[])
{
    try {
        return OwlMain(argc, argv);
    } catch (...) {
        OutputDebugStringA("OwlMain ended with an exception\n");
        return 3;
    }
}

// A stand-in for the online service's client program in the tests: started
// with the service area as its argument, it does nothing and ends.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }

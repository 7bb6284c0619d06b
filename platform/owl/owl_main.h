// The program's main function under this layer: a program links the owl_main
// library and defines OwlMain instead of main or WinMain, as the class
// library's programs do.
#pragma once

// Called with the program's command line (argv[0] is the program's path);
// its result is the program's exit code.
int OwlMain(int argc, char* argv[]);

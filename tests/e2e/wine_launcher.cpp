// Starts a Windows program with a command line of the caller's choosing, so that the program's
// argument 0 is exactly what an end-to-end case asks for (wine always passes the full path).
//
//   wine_launcher.exe PROGRAM COMMAND-LINE
//
// Standard input, output and error are handed on; the exit status is the program's.
#include <cstdio>

#include "wine_child.h"

int wmain(int argc, wchar_t **argv) {
  if (argc != 3) {
    fputws(L"usage: wine_launcher PROGRAM COMMAND-LINE\n", stderr);
    return 125;
  }
  return runChildProcess(L"wine_launcher", argv[1], argv[2]);
}

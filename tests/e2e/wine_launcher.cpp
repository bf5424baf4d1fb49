// Starts a Windows program with a command line of the caller's choosing, so that the program's
// argument 0 is exactly what an end-to-end case asks for (wine always passes the full path).
//
//   wine_launcher.exe PROGRAM COMMAND-LINE
//
// Standard input, output and error are handed on; the exit status is the program's.
#include <windows.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t **argv) {
  if (argc != 3) {
    fputws(L"usage: wine_launcher PROGRAM COMMAND-LINE\n", stderr);
    return 125;
  }
  // CreateProcessW may write into the command line: it needs its own copy.
  std::vector<wchar_t> commandLine(argv[2], argv[2] + wcslen(argv[2]) + 1);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    fwprintf(stderr, L"wine_launcher: cannot start %ls (error %lu)\n", argv[1], GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

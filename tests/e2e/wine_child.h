// Starts a Windows program with an exact command line and waits for it: the test helpers run
// under wine use it so that argument 0 is what a case asks for (wine always passes the full path).
#pragma once

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

// Runs program with commandLine, standard input, output and error handed on. Returns the
// program's exit status, or 125 (after a message naming tool) when it cannot be started.
inline int runChildProcess(const wchar_t *tool, const wchar_t *program,
                           const wchar_t *commandLine) {
  // CreateProcessW may write into the command line: it needs its own copy.
  std::vector<wchar_t> line(commandLine, commandLine + wcslen(commandLine) + 1);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    fwprintf(stderr, L"%ls: cannot start %ls (error %lu)\n", tool, program, GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

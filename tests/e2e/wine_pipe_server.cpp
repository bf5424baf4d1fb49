// Serves a file to a Windows program through a named pipe, so that an end-to-end case can give
// the program a pipe by name (\\.\pipe\NAME) where it takes an input file.
//
//   wine_pipe_server.exe PIPE-NAME FILE PROGRAM COMMAND-LINE
//
// The pipe is made first, then the program is started with the command line (which names the
// pipe); once the program opens the pipe, the file's octets are written into it and the pipe is
// closed after the program has read them. Standard input, output and error are handed on; the
// exit status is the program's.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

struct Served {
  HANDLE pipe;
  std::vector<char> octets;
};

bool readWholeFile(const wchar_t *path, std::vector<char> *octets) {
  FILE *file = _wfopen(path, L"rb");
  if (file == nullptr) {
    return false;
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
    octets->insert(octets->end(), buffer, buffer + got);
  }
  fclose(file);
  return true;
}

DWORD WINAPI serve(void *argument) {
  Served *served = static_cast<Served *>(argument);
  if (!ConnectNamedPipe(served->pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
    return 1;
  }
  size_t done = 0;
  while (done < served->octets.size()) {
    DWORD wrote = 0;
    DWORD part = static_cast<DWORD>(served->octets.size() - done);
    if (!WriteFile(served->pipe, served->octets.data() + done, part, &wrote, nullptr)) {
      return 1;
    }
    done += wrote;
  }
  // Waits until the program has read everything; closing the pipe then reads as its end.
  FlushFileBuffers(served->pipe);
  CloseHandle(served->pipe);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc != 5) {
    fputws(L"usage: wine_pipe_server PIPE-NAME FILE PROGRAM COMMAND-LINE\n", stderr);
    return 125;
  }
  Served served;
  if (!readWholeFile(argv[2], &served.octets)) {
    fwprintf(stderr, L"wine_pipe_server: cannot read %ls\n", argv[2]);
    return 125;
  }
  served.pipe = CreateNamedPipeW(argv[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 65536, 65536, 0, nullptr);
  if (served.pipe == INVALID_HANDLE_VALUE) {
    fwprintf(stderr, L"wine_pipe_server: cannot make %ls (error %lu)\n", argv[1], GetLastError());
    return 125;
  }
  HANDLE server = CreateThread(nullptr, 0, serve, &served, 0, nullptr);
  if (server == nullptr) {
    return 125;
  }

  // CreateProcessW may write into the command line: it needs its own copy.
  std::vector<wchar_t> commandLine(argv[4], argv[4] + wcslen(argv[4]) + 1);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[3], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    fwprintf(stderr, L"wine_pipe_server: cannot start %ls (error %lu)\n", argv[3], GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // A program that never opened the pipe leaves the server waiting: the process ends it.
  return static_cast<int>(status);
}

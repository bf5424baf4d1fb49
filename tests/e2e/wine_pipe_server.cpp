// Serves a file to a Windows program through a named pipe, so that an end-to-end case can give
// the program a pipe by name (\\.\pipe\NAME) where it takes an input file.
//
//   wine_pipe_server.exe PIPE-NAME FILE PROGRAM COMMAND-LINE
//
// The pipe is made first, then the program is started with the command line (which names the
// pipe); once the program opens the pipe, the file's octets are written into it and the pipe is
// closed after the program has read them. Standard input, output and error are handed on; the
// exit status is the program's.
#include <cstdio>
#include <vector>

#include "wine_child.h"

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

  // A program that never opened the pipe leaves the server waiting: the process ends it.
  return runChildProcess(L"wine_pipe_server", argv[3], argv[4]);
}

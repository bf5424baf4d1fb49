// Names and labels from the command line or the input, as they are shown on a terminal: a file
// name with a newline must not forge a line, nor one with an escape sequence drive the terminal.
#pragma once

#include <cstddef>
#include <string>

// An octet of a name or label as it is shown: printable ASCII as itself, any other octet (a
// control character, DEL, an octet of the upper half) as '.'.
constexpr char shownOctet(unsigned char octet) {
  return octet >= 0x20 && octet <= 0x7E ? static_cast<char>(octet) : '.';
}

// The name as it is shown, every octet through shownOctet.
inline std::string shownName(const char *name) {
  std::string shown;
  for (const char *p = name; *p != '\0'; p++) {
    shown += shownOctet(static_cast<unsigned char>(*p));
  }
  return shown;
}

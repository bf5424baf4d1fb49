// A strict check of JSON Lines (RFC 8259, one value a line), for the output of --json under the
// fuzzer: the bytes are UTF-8, every string is closed and holds no raw control character and no
// escape of a lone surrogate, numbers have the JSON form, no object holds a member twice, and
// each line is one object of a run, whose members end with "summary", as every run object is
// closed by the end of its run.
#pragma once

#include <cstddef>
#include <cstdint>

// Null when text is JSON Lines as above, else what is wrong with it; *faultAt is then the
// offset of the fault in text.
const char *checkJsonLines(const uint8_t *text, size_t length, size_t *faultAt);

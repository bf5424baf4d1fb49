#pragma once

#include <cstdint>
#include <cstdio>

// Shows length content octets as hex rows (with -t a text column beside them) and consumes them;
// with isInteger set, checks the two leading octets of an INTEGER/ENUMERATED value.
void hexDumpContent(FILE *input, int32_t length, int32_t level, int isInteger);

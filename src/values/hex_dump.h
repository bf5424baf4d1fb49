#pragma once

#include <cstdint>
#include <cstdio>

// Shows length content octets as hex rows (with -t a text column beside them) and consumes them;
// with isInteger set, checks the two leading octets of an INTEGER/ENUMERATED value.
void hexDumpContent(FILE *input, int64_t length, int32_t level, int isInteger);

// The checks of an INTEGER or ENUMERATED value's leading octets, count of its octets having been
// read into leading (only the first two are looked at): a redundant leading octet, then a negative
// value.
void reportIntegerLead(const uint8_t *leading, int64_t count, int32_t level);

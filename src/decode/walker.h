#pragma once

#include <cstdint>
#include <cstdio>

// Budget with which the run walks the top level.
constexpr int32_t TOP_LEVEL_MARK = 177545;

// Walks the items of one nesting level. Returns 0 when the level ended in order (or its end was
// reported here), else the octets by which a definite-length level overran, or 1 for one stray
// octet.
int64_t walkLevel(FILE *input, int32_t level, int64_t budget, int32_t indefiniteLevel);

// Walks the top level of the input, as the run does once. Returns 1 when at least one item was
// read there, 0 when none was (the input is empty, or ends or fails inside the first header).
int walkTopLevel(FILE *input);

// Character strings and times.
#pragma once

#include <cstdint>
#include <cstdio>

// How the text printer treats string content.
using StringKind = int;
constexpr StringKind STR_NONE = 0;          // 8-bit text, no character check
constexpr StringKind STR_UTCTIME = 1;       // UTCTime
constexpr StringKind STR_GENERALIZED = 2;   // GeneralizedTime
constexpr StringKind STR_PRINTABLE = 3;     // checked against the PrintableString set
constexpr StringKind STR_IA5 = 4;           // checked against the IA5String set
constexpr StringKind STR_TELETEX = 5;       // TeletexString
constexpr StringKind STR_UTF8 = 6;          // UTF-8
constexpr StringKind STR_BMP = 7;           // 16-bit, most significant octet first
constexpr StringKind STR_BMP_REVERSED = 8;  // 16-bit, least significant octet first
constexpr StringKind STR_UNIVERSAL = 9;     // UCS-4: 32-bit, most significant octet first

void printTextValue(FILE *input, int64_t length, int32_t level, StringKind kind);

// Chooses the writer of shown text for a run: the text dump's, or the JSON output's.
void selectTextRenderer(bool json);

// Writes one character (a code point) when level is displayed; returns 1.
int printWideChar(uint32_t character, int32_t level);

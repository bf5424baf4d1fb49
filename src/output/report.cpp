#include "output/report.h"

#include "core/options.h"
#include "output/columns.h"
#include "output/emit.h"

int32_t errorCount = 0;
int32_t warningCount = 0;

// An error line stands one step deeper than its item; at a level that is not displayed the text
// still appears, at the left margin.
static void writeErrorPrefix(int32_t level) {
  if (level < dumpOptions.displayDepthLimit) {
    writeBlankColumn(level);
    writeIndent(level + 1);
  }
  // The message itself is written to outStream directly, a whole line.
  flushEmitted();
  noteWholeLine();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void reportError(const char *format, int32_t value, int32_t level) {
  writeErrorPrefix(level);
  fputs("Error: ", outStream);
  fprintf(outStream, format, value);
  fputs(".\n", outStream);
  errorCount++;
}

void reportErrorAt(const char *format, int64_t value, int32_t level) {
  writeErrorPrefix(level);
  fputs("Error: ", outStream);
  fprintf(outStream, format, static_cast<long long>(value));
  fputs(".\n", outStream);
  errorCount++;
}
#pragma GCC diagnostic pop

void reportBadLength(const TlvHeader *header, int32_t level) {
  writeErrorPrefix(level);
  fprintf(outStream, "Error: %s has invalid length %lld.\n",
          tagName(static_cast<uint32_t>(header->tagNumber)),
          static_cast<long long>(header->length));
  errorCount++;
}

void reportNonCanonicalLength(const TlvHeader *header, int32_t level) {
  writeErrorPrefix(level);
  fputs("Error: Length '", outStream);
  for (int32_t i = header->nonCanonicalAt; i < header->headerLength && i < 16; i++) {
    fprintf(outStream, i == header->nonCanonicalAt ? "%02X" : " %02X", header->octets[i]);
  }
  fputs("' has non-canonical encoding.\n", outStream);
  errorCount++;
}

void reportNonDerInteger(const uint8_t *bytes, int32_t level) {
  writeErrorPrefix(level);
  fprintf(outStream, "Error: Integer '%02X %02X ...' has non-DER encoding.\n", bytes[0], bytes[1]);
  errorCount++;
}

void reportEof(int32_t level, int64_t missing) {
  emitAt(level, "%c", '\n');
  if (missing <= 1) {
    reportError("Unexpected EOF, 1 byte missing", 0, level);
    return;
  }
  // The count may pass 2^31: printed here, not through the 32-bit value of reportError.
  writeErrorPrefix(level);
  fprintf(outStream, "Error: Unexpected EOF, %lld bytes missing.\n",
          static_cast<long long>(missing));
  errorCount++;
}

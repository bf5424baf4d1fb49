/*
 * Turns finding ids and their arguments into printed or JSON output. An ordinary finding is
 * counted in one of two global counters; with JSON active its formatted message goes to the JSON
 * writer, otherwise the reporters print it to outStream. Stops take a separate path: reportFatal
 * gets the stream and surrounding text from fatalStyle, counts nothing and returns to its caller.
 * Dump text may still be held in a buffer while messages go straight to the stream, so the order
 * of flushing and printing matters.
 */
#include "output/report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/options.h"
#include "core/run_end.h"
#include "output/json/json_writer.h"
#include "output/text/columns.h"
#include "output/text/emit.h"

// Also feeds the exit status: outputFailureStatus passes this count on, with 1 in place of zero.
int64_t errorCount = 0;
int64_t warningCount = 0;

// Findings of items are short; a stop that names a file is written piece by piece.
constexpr size_t MESSAGE_SIZE = 512;

// Any severity other than SEVERITY_ERROR lands in warningCount.
static void countFinding(FindingId id) {
  if (findingInfo(id).severity == SEVERITY_ERROR) {
    errorCount++;
  } else {
    warningCount++;
  }
}

// An error line stands one step deeper than its item; at a level that is not displayed the text
// still appears, at the left margin.
static void writeErrorPrefix(int32_t level) {
  // For example, at level 2, well inside the limit, with 4-digit columns and two-blank steps, the
  // message follows 11 characters of column and 6 of indentation.
  if (level < dumpOptions.displayDepthLimit) {
    writeBlankColumn(level);
    writeIndent(level + 1);
  }
  // The message itself is written to outStream directly, a whole line.
  flushEmitted();
  // The prefix left the line marked open, and the direct writes that follow bypass that tracking,
  // so the closed state is set here by hand.
  noteWholeLine();
}

void reportFinding(FindingId id, int32_t level, FindingArgs args) {
  char message[MESSAGE_SIZE];
  formatFindingMessage(id, args, message, sizeof(message));
  // Counted before anything is written, because flushEmitted can end the run on a failed write and
  // the exit status is then taken from errorCount.
  countFinding(id);
  if (jsonActive()) {
    jsonFinding(id, message, -1);
    return;
  }
  writeErrorPrefix(level);
  fputs(findingInfo(id).severity == SEVERITY_ERROR ? "Error: " : "Warning: ", outStream);
  fputs(message, outStream);
  fputs(".\n", outStream);
}

void noteFinding(FindingId id) {
  countFinding(id);
  if (jsonActive()) {
    char message[MESSAGE_SIZE];
    formatFindingMessage(id, FindingArgs{0, nullptr}, message, sizeof(message));
    jsonFinding(id, message, -1);
  }
}

void reportInconsistentLength(int64_t difference) {
  char message[MESSAGE_SIZE];
  formatFindingMessage(F_ITEM_INCONSISTENT_LENGTH, FindingArgs{difference, nullptr}, message,
                       sizeof(message));
  countFinding(F_ITEM_INCONSISTENT_LENGTH);
  if (jsonActive()) {
    jsonFinding(F_ITEM_INCONSISTENT_LENGTH, message, -1);
    return;
  }
  // Without this, the line would overtake dump text that is still held.
  flushEmitted();
  fprintf(outStream, "Error: %s.\n", message);
}

// Nothing is flushed here, so held dump text must already be out for this line to follow it.
void reportInputFinding(FindingId id, int64_t position) {
  char message[MESSAGE_SIZE];
  formatFindingMessage(id, FindingArgs{position, nullptr}, message, sizeof(message));
  countFinding(id);
  if (jsonActive()) {
    jsonFinding(id, message, position);
    return;
  }
  fprintf(outStream, "%s: %s.\n", findingInfo(id).severity == SEVERITY_ERROR ? "Error" : "Warning",
          message);
}

void reportInputText(FindingId id, const char *text) {
  char message[MESSAGE_SIZE];
  formatFindingMessage(id, FindingArgs{0, text}, message, sizeof(message));
  countFinding(id);
  if (jsonActive()) {
    jsonFinding(id, message, -1);
    return;
  }
  fprintf(outStream, "%s: %s.\n", findingInfo(id).severity == SEVERITY_ERROR ? "Error" : "Warning",
          message);
}

// How the text form of a stop is written: where, and around the message.
struct FatalStyle {
  FILE *stream;
  const char *prefix;
  const char *suffix;
};

// An id without a case of its own gets the default, so a new stop meant for stderr or an "Error: "
// prefix needs a case here.
static FatalStyle fatalStyle(FindingId id) {
  switch (id) {
    case F_DATA_INVALID:
    case F_LENGTH_BAD_FIELD:
    case F_OID_TOO_LONG:
      return FatalStyle{stderr, "\nError: ", ".\n"};
    case F_INPUT_BASE64:
      return FatalStyle{stderr, "Error: ",
                        ".\n       In order to display it you first need to decode it into its\n"
                        "       binary form.\n"
                        "       Use --pem to read PEM or base64 text.\n"};
    case F_OUTPUT_FAILED:
      return FatalStyle{stderr, "Error: ", ".\n"};
    case F_INPUT_UNREADABLE:
    case F_EXTRACT_FAILED:
      return FatalStyle{stderr, "", "\n"};
    case F_INPUT_SEEK:
    case F_PEM_TEMPORARY_FILE:
      return FatalStyle{stderr, "", ".\n"};
    case F_EXTRACT_NO_SEEK:
    case F_EXTRACT_STDIN:
    case F_EXTRACT_SEVERAL:
      // These refusals have always been written without a full stop.
      return FatalStyle{stdout, "", "\n"};
    default:
      // Refusals of the input: a line on standard output.
      return FatalStyle{stdout, "", ".\n"};
  }
}

static void appendToString(const char *piece, size_t length, void *context) {
  static_cast<std::string *>(context)->append(piece, length);
}

static void writeToStream(const char *piece, size_t length, void *context) {
  fwrite(piece, 1, length, static_cast<FILE *>(context));
}

void reportFatal(FindingId id, FindingArgs args) {
  if (jsonActive()) {
    // Collected in a growing string, so a long file name is not cut at MESSAGE_SIZE. The pointer
    // passed on is valid only until this block ends.
    std::string message;
    writeFindingMessage(id, args, appendToString, &message);
    jsonNoteFatal(id, message.c_str());
    return;
  }
  const FatalStyle style = fatalStyle(id);
  fputs(style.prefix, style.stream);
  // The callback casts its context back, so writeToStream must be paired with a FILE pointer and
  // appendToString with a string.
  writeFindingMessage(id, args, writeToStream, style.stream);
  fputs(style.suffix, style.stream);
}

void reportBadLength(const TlvHeader *header, int32_t level) {
  reportFinding(F_LENGTH_INVALID, level,
                FindingArgs{header->length, tagName(static_cast<uint32_t>(header->tagNumber))});
}

void reportNonCanonicalLength(const TlvHeader *header, int32_t level) {
  char octets[HEADER_OCTETS_TEXT_SIZE];
  formatHeaderOctets(header, header->nonCanonicalAt, header->headerLength, octets, sizeof(octets));
  // octets may be a local buffer because reportFinding formats it into its own message before
  // returning.
  reportFinding(F_LENGTH_NON_CANONICAL, level, FindingArgs{0, octets});
}

// Reads two bytes unconditionally, so the caller must have at least two. Bytes 0x00 and 0x7F give
// "00 7F", which with its terminator takes 6 of the 8 characters.
void reportNonDerInteger(const uint8_t *bytes, int32_t level) {
  char octets[8];
  snprintf(octets, sizeof(octets), "%02X %02X", bytes[0], bytes[1]);
  reportFinding(F_INTEGER_NON_DER, level, FindingArgs{0, octets});
}

void reportEof(int32_t level, int64_t missing) {
  // If held, this newline is written out by the flush in writeErrorPrefix, ahead of the message.
  emitAt(level, "%c", '\n');
  // "1 byte missing" also stands for a count that is not above 1.
  reportFinding(F_EOF, level, FindingArgs{missing <= 1 ? 1 : missing, nullptr});
}

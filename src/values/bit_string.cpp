// Primitive BIT STRING: the unused-bits octet, then a short named-bit list shown as bits, or
// longer content (keys, signatures, encapsulated items) handed on.
#include "values/bit_string.h"

#include "core/input.h"
#include "core/options.h"
#include "decode/encapsulation.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "schema/schema_cursor.h"

// Bit content of up to this many octets is taken to be a set of flags.
constexpr int32_t MAX_FLAG_OCTETS = 4;

// "hex" and "bits" of a short BIT STRING: its octets, and its bits in the order the dump shows
// them.
static void writeJsonBits(uint32_t value, int32_t octetCount, const char *bits, int32_t bitCount) {
  uint8_t octets[MAX_FLAG_OCTETS];
  for (int32_t i = 0; i < octetCount; i++) {
    octets[i] = static_cast<uint8_t>(value >> (8 * (octetCount - 1 - i)));
  }
  jsonBeginHex();
  jsonHexOctets(octets, static_cast<size_t>(octetCount));
  jsonEndHex(0);
  jsonMemberString("bits", bits, static_cast<size_t>(bitCount));
}

// With --names, the names of the bits set, in bit order, close the line: "'100001'B
// (digitalSignature, keyCertSign)"; a bit the schema does not name is "bit N".
template <typename BitAt>
static void writeNamedBits(int32_t bitCount, BitAt bitAt, int32_t level) {
  const char *names[32];
  char unnamed[32][12];
  int32_t count = 0;
  emitAt(level, "%s", "'B");
  for (int32_t i = 0; i < bitCount && i < 32; i++) {
    if (!bitAt(i)) {
      continue;
    }
    const char *name = schemaNamedBit(i);
    if (name == nullptr) {
      snprintf(unnamed[count], sizeof(unnamed[count]), "bit %d", static_cast<int>(i));
      name = unnamed[count];
    }
    emitAt(level, "%s%s", count == 0 ? " (" : ", ", name);
    names[count++] = name;
  }
  emitAt(level, "%s", count > 0 ? ")\n" : "\n");
  if (jsonActive()) {
    jsonItemNamedBits(names, count);
  }
}

// Reads and shows the bits. Returns 0 when the input ended inside the bit content (reported);
// octetsRead tells how many bit-content octets were consumed.
static int showBits(FILE *input, int64_t length, int32_t unused, int32_t level,
                    int32_t *octetsRead) {
  *octetsRead = 0;
  const bool validUnused = unused >= 0 && unused <= 7;
  if (!validUnused) {
    reportFinding(F_BITSTRING_UNUSED_INVALID, level, FindingArgs{unused, nullptr});
  }
  // The bit content is of 1 to 4 octets here.
  int32_t bitCount = 8 * static_cast<int32_t>(length) - unused;

  uint32_t value = 0;
  int octet;
  bool truncated = false;
  if (readOctet(input, &octet)) {
    value = static_cast<uint32_t>(octet);
    *octetsRead = 1;
  } else {
    truncated = true;
    bitCount = 0;
  }
  // With a valid count this reads the whole content; with a larger one only what the bits need.
  for (int32_t k = 1; bitCount - 8 * k > 0; k++) {
    if (!readOctet(input, &octet)) {
      emitAt(level, "%c", '\n');
      reportFinding(F_BITSTRING_TRUNCATED, level);
      return 0;
    }
    value = (value << 8) | static_cast<uint32_t>(octet);
    ++*octetsRead;
  }
  if (truncated) {
    emitAt(level, "%c", '\n');
    reportFinding(F_BITSTRING_TRUNCATED, level);
    return 0;
  }

  // Bit i of the BIT STRING is the i-th bit from the top of the octets read.
  const int32_t valueBits = 8 * *octetsRead;
  auto bitAt = [&](int32_t i) -> uint32_t { return (value >> (valueBits - 1 - i)) & 1u; };
  // DER drops trailing zero bits of a named-bit list: a zero last bit shows they were kept. The
  // bits from the last one on are all zero exactly when the last bit and the unused bits after it
  // are.
  const bool spuriousZero = dumpOptions.bitDisplayOrder == 1 && bitCount > 0 &&
                            (value & ((uint64_t{1} << (valueBits - (bitCount - 1))) - 1)) == 0;

  if (outputShown(level)) {
    emitAt(level, "%c", '\n');
    writeBlankColumn(level);
    writeIndent(level + 1);
    // The bits in display order: reversed (the last bit first) unless -r is given.
    char bits[1 + 32];
    int32_t used = 0;
    bits[used++] = '\'';
    int32_t ones = 0;
    int32_t firstOne = 0;
    for (int32_t d = 0; d < bitCount; d++) {
      uint32_t bit = bitAt(dumpOptions.bitDisplayOrder == 1 ? bitCount - 1 - d : d);
      if (bit) {
        if (ones == 0) {
          firstOne = d;
        }
        ones++;
      }
      bits[used++] = bit ? '1' : '0';
    }
    emitText(level, bits, static_cast<size_t>(used));
    if (jsonActive()) {
      writeJsonBits(value, *octetsRead, bits + 1, used - 1);
    }
    if (schemaNamesOn && schemaHasNamedBits()) {
      writeNamedBits(bitCount, bitAt, level);
    } else if (ones == 1) {
      emitAt(level, "'B (bit %d)\n", static_cast<int>(bitCount - 1 - firstOne));
    } else {
      emitAt(level, "%s", "'B\n");
    }
  }

  if (spuriousZero) {
    reportFinding(F_BITSTRING_ZERO_BITS, level);
  }
  // X.690 wants the unused bits of the last octet to be zero.
  if (validUnused && unused > 0 && (value & ((1u << unused) - 1)) != 0) {
    reportFinding(F_BITSTRING_ONE_BITS, level);
  }
  return 1;
}

// DER wants the unused bits zero at any length: the last content octet, looked at once the
// content is consumed (a stream still holds it in its window), or -1 when it cannot be.
static int lastConsumedOctet(FILE *input) {
  uint8_t last = 0;
  const int64_t position = inputPosition(input);
  // An input that is not held in the window gives nothing to copy.
  if (position < 1 || copyInputAt(input, position - 1, &last, 1) != 1) {
    return -1;
  }
  return last;
}

void printBitsValue(FILE *input, int64_t length, int32_t unused, int32_t level) {
  int32_t octetsRead;
  showBits(input, length, unused, level, &octetsRead);
}

void printBitStringItem(FILE *input, TlvHeader *header, int32_t level) {
  int unused;
  if (!readOctet(input, &unused)) {
    reportEof(level, header->length);
    return;
  }
  if (jsonActive()) {
    jsonOpenValue();
    jsonMemberNumber("unusedBits", unused);
  }
  if (unused != 0) {
    if (outputShown(level)) {
      emitAt(level, " %d unused bit%s", unused, unused == 1 ? "" : "s");
    }
    if (header->length == 1) {
      reportFinding(F_BITSTRING_EMPTY_UNUSED, level);
      return;
    }
  }
  // From here on the length counts the bit content only.
  header->length--;

  if (header->length > MAX_FLAG_OCTETS) {
    const bool derCheck = dumpOptions.derCheck && unused >= 1 && unused <= 7;
    // The content read whole is told by the octets consumed: a position plus the length could
    // pass the range of a position.
    const int64_t contentStart = streamPos;
    printOctetContent(input, header, level);
    const bool readWhole = streamPos - contentStart == header->length;
    const int last = derCheck && readWhole ? lastConsumedOctet(input) : -1;
    if (last >= 0 && (last & ((1 << unused) - 1)) != 0) {
      reportFinding(F_BITSTRING_ONE_BITS, level);
    }
    return;
  }
  if (header->length == 0) {
    if (outputShown(level)) {
      emitAt(level, " %s\n", "(no bits set)");
      if (jsonActive()) {
        writeJsonBits(0, 0, "", 0);
      }
    }
  } else {
    int32_t octetsRead;
    if (showBits(input, header->length, unused, level, &octetsRead)) {
      // An unused-bits count above 7 leaves content the bits did not need: drop it, so that it
      // is not taken for items of its own.
      int64_t rest = header->length - octetsRead;
      if (rest > 0) {
        int64_t got = discardOctets(input, rest);
        if (got < rest) {
          reportEof(level, rest - got);
        }
      }
    }
  }
  if (header->nonCanonicalAt != 0) {
    reportNonCanonicalLength(header, level);
  }
}

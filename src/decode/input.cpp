/*
 * Octet-level input over a stdio FILE, with the shared counter streamPos recording how much has
 * been consumed. Reading, skipping and discarding move both the file position and the counter,
 * whereas looking ahead, positioning and copying move only the file. A caller that looked ahead
 * gives the octets back with seekBack, after which the two agree again.
 */
#include "decode/input.h"

int32_t streamPos = 0;

int readOctet(FILE *input, int *octet) {
  int c = getc(input);
  if (c == EOF) {
    return 0;
  }
  *octet = c;
  streamPos = wrapAdd(streamPos, 1);
  return 1;
}

int32_t readOctets(FILE *input, uint8_t *buffer, int32_t count) {
  if (count <= 0) {
    return 0;
  }
  int32_t got = static_cast<int32_t>(fread(buffer, 1, static_cast<size_t>(count), input));
  streamPos = wrapAdd(streamPos, got);
  return got;
}

int readAheadOctet(FILE *input, int *octet) {
  int c = getc(input);
  if (c == EOF) {
    return 0;
  }
  *octet = c;
  return 1;
}

int peekOctet(FILE *input, int *octet) {
  int c = getc(input);
  if (c == EOF) {
    return 0;
  }
  // A single octet of pushback is what ungetc guarantees, so a peek also works on a pipe, where a
  // seek would fail.
  ungetc(c, input);
  *octet = c;
  return 1;
}

int seekBack(FILE *input, long count) {
  if (count == 0) {
    return 1;
  }
  return fseek(input, -count, SEEK_CUR) == 0 ? 1 : 0;
}

void seekForward(FILE *input, long count) {
  if (count != 0) {
    fseek(input, count, SEEK_CUR);
  }
}

void rewindTo(FILE *input, int32_t savedPos) {
  // The distance is what was counted since savedPos: from 120 back to 100 it is 20 octets. Octets
  // read ahead uncounted must be given back before this, or the input ends up too far on.
  seekBack(input, static_cast<long>(wrapSub(streamPos, savedPos)));
  streamPos = savedPos;
}

int32_t skipOctets(FILE *input, int32_t count) {
  if (count <= 0) {
    return 0;
  }
  // A seek past the end would succeed silently, so measure what is left first.
  long here = ftell(input);
  int32_t available = count;
  if (here >= 0 && fseek(input, 0, SEEK_END) == 0) {
    long end = ftell(input);
    fseek(input, here, SEEK_SET);
    // With 10 octets left, a count of 16 is cut to 10.
    if (end >= here && end - here < count) {
      available = static_cast<int32_t>(end - here);
    }
  }
  fseek(input, available, SEEK_CUR);
  streamPos = wrapAdd(streamPos, available);
  return available;
}

int32_t discardOctets(FILE *input, int32_t count) {
  int32_t done = 0;
  while (done < count && getc(input) != EOF) {
    done++;
  }
  streamPos = wrapAdd(streamPos, done);
  return done;
}

void positionInput(FILE *input, long offset, int isStream) {
  if (!isStream) {
    fseek(input, offset, SEEK_SET);
    return;
  }
  for (long i = 0; i < offset && getc(input) != EOF; i++) {
  }
}

int32_t copyOctets(FILE *input, FILE *output, int32_t count) {
  int32_t copied = 0;
  int c;
  while (copied < count && (c = getc(input)) != EOF) {
    putc(c, output);
    copied++;
  }
  return copied;
}

int octetsFollow(FILE *input, int32_t count) {
  int32_t seen = 0;
  while (seen < count && getc(input) != EOF) {
    seen++;
  }
  return seen == count ? 1 : 0;
}

/* The floor for a full check of a BER file: maps the file, walks every item header (definite and
 * indefinite lengths, nested to any depth) and touches every primitive content octet once. It
 * prints the number of items and a sum of the content octets, so that no work can be left out.
 *
 *   floor FILE
 *
 * Exit status 0 when the walk ended exactly at the end of the file, 1 otherwise. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static const uint8_t *data;
static size_t size;
static uint64_t items;
static uint64_t sum;

/* Reads the header at *at; 1 with the content length (or -1 for the indefinite form) and whether
 * the item is constructed, 0 when the data ends or cannot be BER. */
static int readHeader(size_t *at, int64_t *length, int *constructed) {
  size_t p = *at;
  if (p >= size) {
    return 0;
  }
  int first = data[p++];
  *constructed = (first & 0x20) != 0;
  if ((first & 0x1F) == 0x1F) {
    while (p < size && (data[p] & 0x80) != 0) {
      p++;
    }
    p++;
  }
  if (p >= size) {
    return 0;
  }
  int octet = data[p++];
  if (octet < 0x80) {
    *length = octet;
  } else if (octet == 0x80) {
    *length = -1;
  } else {
    int count = octet & 0x7F;
    if (count > 4 || size - p < (size_t)count) {
      return 0;
    }
    uint64_t value = 0;
    while (count-- > 0) {
      value = (value << 8) | data[p++];
    }
    *length = (int64_t)value;
  }
  *at = p;
  items++;
  return 1;
}

/* Walks the items from *at up to end (a definite budget) or up to an end-of-contents item
 * (indefinite). Returns 0 when the data is broken. */
static int walk(size_t *at, size_t end, int indefinite, int depth) {
  if (depth > 100) {
    return 0;
  }
  while (*at < end) {
    if (indefinite && end - *at >= 2 && data[*at] == 0 && data[*at + 1] == 0) {
      *at += 2;
      items++;
      return 1;
    }
    int64_t length;
    int constructed;
    if (!readHeader(at, &length, &constructed)) {
      return 0;
    }
    if (length < 0) {
      if (!constructed || !walk(at, end, 1, depth + 1)) {
        return 0;
      }
      continue;
    }
    if ((uint64_t)length > end - *at) {
      return 0;
    }
    size_t contentEnd = *at + (size_t)length;
    if (constructed) {
      if (!walk(at, contentEnd, 0, depth + 1) || *at != contentEnd) {
        return 0;
      }
      continue;
    }
    uint64_t local = 0;
    for (size_t i = *at; i < contentEnd; i++) {
      local += data[i];
    }
    sum += local;
    *at = contentEnd;
  }
  return !indefinite;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[1]);
    return 2;
  }
  size = (size_t)st.st_size;
  if (size > 0) {
    data = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      perror("mmap");
      return 2;
    }
  }
  size_t at = 0;
  int ok = walk(&at, size, 0, 0) && at == size;
  printf("%llu items, content sum %llu\n", (unsigned long long)items, (unsigned long long)sum);
  return ok ? 0 : 1;
}

#include "cli/extract.h"

#include <cerrno>
#include <string>

#include "core/input.h"
#include "core/run_end.h"
#include "decode/tlv_header.h"
#include "output/report.h"
#include "platform/platform.h"

// The extraction file while the item is copied into it: a run stopped then removes it, so that no
// partial copy is left behind.
static FILE *extractFile = nullptr;
static const char *extractName = nullptr;

void discardExtraction() {
  if (extractFile == nullptr) {
    return;
  }
  bool regular = platformFileKind(extractFile) == FILE_KIND_REGULAR;
  fclose(extractFile);
  if (regular) {
    remove(extractName);
  }
  extractFile = nullptr;
}

int checkExtractionTargets(FILE *input, const RunSettings *run) {
  for (const char *name : run->extractNames) {
    if (platformSameFile(input, name)) {
      printf("Cannot extract into the input file '%s'.\n", name);
      return 1;
    }
  }
  return -1;
}

int checkExtraction(FILE *input, const RunSettings *run) {
  if (run->extractNames.empty()) {
    return -1;
  }
  if (!run->inputCanSeek) {
    puts("Can't use -f when the input cannot seek");
    return 1;
  }
  return checkExtractionTargets(input, run);
}

// Creates every -f file in the order named; the last one, returned, receives the item. Null when
// one cannot be created (its name and the reason printed).
static FILE *createExtractFiles(const RunSettings *run) {
  FILE *file = nullptr;
  for (const char *name : run->extractNames) {
    if (file != nullptr) {
      fclose(file);
    }
    file = fopen(name, "wb");
    if (file == nullptr) {
      const std::string text = systemFaultText(name, errno);
      reportFatal(F_EXTRACT_FAILED, FindingArgs{0, text.c_str()});
      return nullptr;
    }
  }
  extractName = run->extractNames.back();
  return file;
}

// Copies the header and content into the extraction file and closes it. Returns 1, or 0 when a
// write or the close failed: the reason is printed with the file's name and the partial file
// removed.
static int copyItem(FILE *input, const TlvHeader *header) {
  errno = 0;
  fwrite(header->octets, 1, static_cast<size_t>(header->headerLength), extractFile);
  if (!ferror(extractFile)) {
    copyOctets(input, extractFile, header->length);
  }
  int error = ferror(extractFile) ? (errno != 0 ? errno : EIO) : 0;
  bool regular = platformFileKind(extractFile) == FILE_KIND_REGULAR;
  errno = 0;
  if (fclose(extractFile) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  extractFile = nullptr;
  if (error == 0) {
    return 1;
  }
  fflush(stdout);
  const std::string text = systemFaultText(extractName, error);
  reportFatal(F_EXTRACT_FAILED, FindingArgs{0, text.c_str()});
  if (regular) {
    remove(extractName);
  }
  return 0;
}

int extractItem(FILE *input, const RunSettings *run) {
  extractFile = createExtractFiles(run);
  if (extractFile == nullptr) {
    return 1;
  }
  TlvHeader header;
  int result = readTlvHeader(input, &header);
  FindingId refusal = FINDING_COUNT;
  if (result < 0) {
    refusal = F_EXTRACT_INVALID;
  } else if (result == 0) {
    refusal = F_EXTRACT_EMPTY;
  } else if (header.isIndefinite) {
    refusal = F_EXTRACT_INDEFINITE;
  }
  if (refusal != FINDING_COUNT) {
    reportFatal(refusal);
    fclose(extractFile);
    extractFile = nullptr;
    return 1;
  }
  return copyItem(input, &header) ? -1 : 1;
}

#include "cli/extract.h"

#include <cerrno>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/run_end.h"
#include "core/shown_name.h"
#include "decode/tlv_header.h"
#include "output/report.h"
#include "platform/platform.h"

// The -f files while the item is written: each a new file beside the one it replaces, the last
// one receiving the item. A run stopped then removes them all, so that no named file is touched.
static std::vector<PlatformReplacement> pendingTargets;
static FILE *extractFile = nullptr;
static const char *extractName = nullptr;

static void abandonTargets(size_t from) {
  for (size_t i = from; i < pendingTargets.size(); i++) {
    platformAbandonReplacement(&pendingTargets[i]);
  }
  pendingTargets.clear();
}

void discardExtraction() {
  if (extractFile != nullptr) {
    fclose(extractFile);
    extractFile = nullptr;
  }
  abandonTargets(0);
}

int checkExtractionTargets(FILE *input, const RunSettings *run) {
  for (const char *name : run->extractNames) {
    if (platformSameFile(input, name)) {
      reportFatal(F_EXTRACT_INTO_INPUT, FindingArgs{0, shownName(name).c_str()});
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
    reportFatal(F_EXTRACT_NO_SEEK);
    return 1;
  }
  return checkExtractionTargets(input, run);
}

static void reportTargetFault(const char *name, int error) {
  fflush(stdout);
  const std::string text = systemFaultText(name, error != 0 ? error : EIO);
  reportFatal(F_EXTRACT_FAILED, FindingArgs{0, text.c_str()});
}

// Makes the new file of every -f target in the order named; the last one stays open for the
// item, the others are left empty. Returns 1, or 0 when one cannot be made: its name and the
// reason printed, the new files made so far removed.
static int beginTargets(const RunSettings *run) {
  pendingTargets.assign(run->extractNames.size(), PlatformReplacement());
  for (size_t i = 0; i < run->extractNames.size(); i++) {
    const char *name = run->extractNames[i];
    errno = 0;
    FILE *file = platformBeginReplacement(name, &pendingTargets[i]);
    if (file == nullptr) {
      int error = errno;
      abandonTargets(0);
      reportTargetFault(name, error);
      return 0;
    }
    if (i + 1 < run->extractNames.size() && fclose(file) != 0) {
      int error = errno;
      abandonTargets(0);
      reportTargetFault(name, error);
      return 0;
    }
    extractFile = file;
    extractName = name;
  }
  return 1;
}

// Copies the header and content into the last target's new file and closes it. Returns 1, or 0
// when a write or the close failed: the reason is printed with the file's name and every new
// file removed.
static int copyItem(FILE *input, const TlvHeader *header) {
  errno = 0;
  fwrite(header->octets, 1, static_cast<size_t>(header->headerLength), extractFile);
  if (!ferror(extractFile)) {
    copyOctets(input, extractFile, header->length);
  }
  int error = ferror(extractFile) ? (errno != 0 ? errno : EIO) : 0;
  errno = 0;
  if (fclose(extractFile) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  extractFile = nullptr;
  if (error == 0) {
    return 1;
  }
  abandonTargets(0);
  reportTargetFault(extractName, error);
  return 0;
}

// Puts every new file in its target's place, in the order named. Returns 1, or 0 when one cannot
// be (its name and the reason printed; the new files not yet in place removed).
static int commitTargets(const RunSettings *run) {
  for (size_t i = 0; i < pendingTargets.size(); i++) {
    errno = 0;
    if (!platformCommitReplacement(&pendingTargets[i])) {
      int error = errno;
      abandonTargets(i);
      reportTargetFault(run->extractNames[i], error);
      return 0;
    }
  }
  pendingTargets.clear();
  return 1;
}

// The refusal of an item that cannot be copied, FINDING_COUNT for one that can.
static FindingId extractionRefusal(int headerResult, const TlvHeader *header) {
  if (headerResult < 0) {
    return F_EXTRACT_INVALID;
  }
  if (headerResult == 0) {
    return F_EXTRACT_EMPTY;
  }
  return header->isIndefinite ? F_EXTRACT_INDEFINITE : FINDING_COUNT;
}

// The item's header is read before any file is made: a refused item leaves every named file as
// it was, and creates none.
int extractItem(FILE *input, const RunSettings *run) {
  TlvHeader header;
  FindingId refusal = extractionRefusal(readTlvHeader(input, &header), &header);
  if (refusal != FINDING_COUNT) {
    reportFatal(refusal);
    return 1;
  }
  if (!beginTargets(run) || !copyItem(input, &header) || !commitTargets(run)) {
    return 1;
  }
  return -1;
}

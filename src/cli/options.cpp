#include "cli/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/usage.h"
#include "config/config_reader.h"
#include "core/options.h"
#include "core/shown_name.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "platform/platform.h"
#include "schema/schema_cursor.h"

// What reading one option letter leads to: the next letter of the argument, the next argument
// (the letter took the rest of this one), or the end of the run.
enum OptionStep { NEXT_LETTER, NEXT_ARGUMENT, RUN_ENDS };

// A number as atoi reads it (blanks, sign, digits; 0 without digits). Returns 0 when it does not
// fit a 32-bit integer, so that the caller refuses it rather than taking a wrapped value.
static int readOptionNumber(const char *text, int32_t *value) {
  errno = 0;
  long long number = strtoll(text, nullptr, 10);
  if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
    return 0;
  }
  *value = static_cast<int32_t>(number);
  return 1;
}

// Where the dump of -s goes: the null device, opened once for all runs. Should it fail to open,
// the dump's output functions still write nothing, and its error lines go to standard output.
static FILE *discardedOutput() {
  static FILE *nullOutput = platformOpenNullOutput();
  return nullOutput != nullptr ? nullOutput : stdout;
}

// The start offset runs to the first non-digit; the rest of the argument is ignored.
static void readStartOffset(const char *digits, RunSettings *run) {
  errno = 0;
  long long offset = strtoll(digits, nullptr, 10);
  run->offsetTooLarge = errno == ERANGE;
  run->startOffset = run->offsetTooLarge ? INT64_MAX : static_cast<int64_t>(offset);
  run->offsetText = digits;
}

// Options of the text layout have no JSON form: the first one given is kept for the refusal.
static void noteJsonClash(int letter, int upper, RunSettings *run) {
  if (run->jsonClash == 0 && strchr("DGHILPTVWX", upper) != nullptr) {
    run->jsonClash = static_cast<char>(letter);
  }
}

// -m and -w: a number in a range, else the run ends with the message.
static OptionStep readBoundedNumber(const char *value, int32_t low, int32_t high,
                                    const char *refusal, int32_t *setting, int *status) {
  int32_t number;
  if (!readOptionNumber(value, &number) || number < low || number > high) {
    puts(refusal);
    *status = 1;
    return RUN_ENDS;
  }
  *setting = number;
  return NEXT_ARGUMENT;
}

// The options that take the rest of their argument as their value (-c, -f, -m, -w). Returns
// NEXT_LETTER for any other letter, which is then none of these.
static OptionStep readValueOption(int upper, const char *value, RunSettings *run, int *status) {
  switch (upper) {
    case 'C':
      if (!loadOidConfig(value, 0)) {
        *status = 1;
        return RUN_ENDS;
      }
      return NEXT_ARGUMENT;
    case 'F':
      // Created only once the run is accepted: a refused run leaves no file behind.
      run->extractNames.push_back(value);
      return NEXT_ARGUMENT;
    case 'M':
      return readBoundedNumber(value, 1, MAX_NESTING, "Invalid maximum nesting level.",
                               &dumpOptions.displayDepthLimit, status);
    case 'W':
      return readBoundedNumber(value, 40, 500, "Invalid output width.", &dumpOptions.lineWidth,
                               status);
    default:
      return NEXT_LETTER;
  }
}

// -s: only the dump is discarded; the messages on standard output still say why a run stopped.
static void discardDump(RunSettings *run) {
  run->syntaxOnly = 1;
  outStream = discardedOutput();
  outputDiscarded = 1;
}

// -v: the same as -ahlt, with a single header hex level.
static void setVerbose() {
  dumpOptions.headerHexLevel = 1;
  dumpOptions.showAllData = 1;
  dumpOptions.textBesideHex = 1;
  dumpOptions.longOidInfo = 1;
}

// The options of one letter that set a field of the dump's options to a value.
struct SwitchOption {
  char letter;
  int32_t DumpOptions::*field;
  int32_t value;
};

constexpr SwitchOption SWITCH_OPTIONS[] = {
    {'A', &DumpOptions::showAllData, 1},         {'D', &DumpOptions::showDots, 1},
    {'E', &DumpOptions::detectEncapsulation, 0}, {'G', &DumpOptions::outlineOnly, 1},
    {'I', &DumpOptions::narrowIndent, 1},        {'L', &DumpOptions::longOidInfo, 1},
    {'O', &DumpOptions::sniffOctetText, 0},      {'P', &DumpOptions::bareOutput, 1},
    {'T', &DumpOptions::textBesideHex, 1},       {'U', &DumpOptions::timesUnformatted, 1},
    {'X', &DumpOptions::hexColumns, 1},          {'Z', &DumpOptions::allowEmptyItems, 1},
};

// The options of one letter that set a switch of the dump. Returns 0 for a letter that is none.
static int setSwitchOption(int upper, RunSettings *run) {
  for (const SwitchOption &option : SWITCH_OPTIONS) {
    if (option.letter == upper) {
      dumpOptions.*option.field = option.value;
      return 1;
    }
  }
  switch (upper) {
    case 'H':
      dumpOptions.headerHexLevel++;
      return 1;
    case 'R':
      dumpOptions.bitDisplayOrder = !dumpOptions.bitDisplayOrder;
      return 1;
    case 'S':
      discardDump(run);
      return 1;
    case 'V':
      setVerbose();
      return 1;
    default:
      return 0;
  }
}

// One letter of an option argument, value the rest of the argument after it.
static OptionStep readOptionLetter(int letter, const char *value, RunSettings *run, int *status) {
  const int upper = letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter;
  noteJsonClash(letter, upper, run);
  OptionStep step = readValueOption(upper, value, run, status);
  if (step != NEXT_LETTER || setSwitchOption(upper, run)) {
    return step;
  }
  // A mistyped option must not read as a passed check: status 1.
  printf("Unknown argument '%c'.\n", letter);
  *status = 1;
  return RUN_ENDS;
}

// Reads one option argument (after its '-'). Returns -1 to go on, or the exit status when the run
// ends here.
static int readOptionArgument(const char *arg, RunSettings *run) {
  for (const char *p = arg; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= '0' && c <= '9') {
      readStartOffset(p, run);
      return -1;
    }
    if (c == '-') {
      run->moreOptions = 0;
      continue;
    }
    int status = -1;
    OptionStep step = readOptionLetter(c, p + 1, run, &status);
    if (step != NEXT_LETTER) {
      return status;
    }
  }
  return -1;
}

// --help and --version, wherever an option may stand, answer at once: status 0; -1 otherwise.
static int answerInfoRequest(const char *arg) {
  if (strcmp(arg, "--help") == 0) {
    writeHelp();
    return 0;
  }
  if (strcmp(arg, "--version") == 0) {
    writeVersion();
    return 0;
  }
  return -1;
}

// A command line that cannot be run: the line that names the fault (the argument shown as names
// are), then the usage text.
[[noreturn]] static void refuseCommandLine(const char *fault, const char *arg) {
  printf(fault, shownName(arg).c_str());
  putchar('\n');
  printUsage();
}

// The long options and "-" alone. Returns 1 when arg was one of them.
static int readWholeArgument(const char *arg, RunSettings *run) {
  if (strcmp(arg, "--pem") == 0) {
    run->pemInput = 1;
    return 1;
  }
  if (strcmp(arg, "--der") == 0) {
    dumpOptions.derCheck = 1;
    return 1;
  }
  if (strcmp(arg, "--json") == 0) {
    return 1;
  }
  if (arg[1] == '\0') {
    dumpOptions.fromStdin = 1;
    return 1;
  }
  return 0;
}

// --names, --schema=TYPE and --schema=list: -1 when read, the exit status when the run ends
// here, -2 when arg is none of them.
static int readSchemaOption(const char *arg) {
  if (strcmp(arg, "--names") == 0) {
    schemaSelection.requested = 1;
    return -1;
  }
  if (strncmp(arg, "--schema=", 9) != 0) {
    return -2;
  }
  const char *type = arg + 9;
  if (strcmp(type, "list") == 0) {
    for (int32_t i = 0; i < schemaTopCount(); i++) {
      printf("%s\n", schemaTopName(i));
    }
    return 0;
  }
  schemaSelection.forcedType = schemaTypeByName(type);
  if (schemaSelection.forcedType < 0) {
    printf("Unknown schema type '%s': --schema=list shows the types.\n", type);
    return 1;
  }
  schemaSelection.requested = 1;
  return -1;
}

int readOptions(int argc, char **argv, RunSettings *run, int *argIndex) {
  while (*argIndex < argc && run->moreOptions && argv[*argIndex][0] == '-') {
    const char *arg = argv[(*argIndex)++];
    if (readWholeArgument(arg, run)) {
      continue;
    }
    int status = readSchemaOption(arg);
    if (status != -2) {
      if (status >= 0) {
        return status;
      }
      continue;
    }
    status = answerInfoRequest(arg);
    if (status >= 0) {
      return status;
    }
    // "--" alone ends the options; any other argument that begins with it names a long option.
    if (arg[1] == '-' && arg[2] != '\0') {
      refuseCommandLine("Unknown option '%s'.", arg);
    }
    status = readOptionArgument(arg + 1, run);
    if (status >= 0) {
      return status;
    }
  }
  return -1;
}

// 1 when the option argument (after its '-') ends the options: a '-' among its letters, not in
// the value of an option that takes the rest of the argument.
static int endsOptions(const char *arg) {
  for (const char *p = arg; *p != '\0'; p++) {
    if (*p == '-') {
      return 1;
    }
    if ((*p >= '0' && *p <= '9') || strchr("cCfFmMwW", *p) != nullptr) {
      return 0;
    }
  }
  return 0;
}

const char *firstInputName(int argc, char **argv) {
  bool fromStdin = false;
  int i = 1;
  for (bool options = true; options && i < argc && argv[i][0] == '-'; i++) {
    fromStdin = fromStdin || argv[i][1] == '\0';
    options = argv[i][1] == '-' ? argv[i][2] != '\0' : !endsOptions(argv[i] + 1);
  }
  if (fromStdin) {
    return "-";
  }
  return i < argc ? argv[i] : "";
}

void selectJsonOutput(int argc, char **argv) {
  for (int i = 1; i < argc && argv[i][0] == '-' && strcmp(argv[i], "--") != 0; i++) {
    if (strcmp(argv[i], "--json") == 0) {
      jsonOutput = 1;
      textMuted = 1;
      return;
    }
  }
}

int checkJsonOptions(const RunSettings *run) {
  if (!jsonActive()) {
    return -1;
  }
  if (run->jsonClash != 0) {
    printf("Option '-%c' cannot be used with --json.\n", run->jsonClash);
    return 1;
  }
  routeJsonOutput(run);
  return -1;
}

void routeJsonOutput(const RunSettings *run) {
  if (run->syntaxOnly) {
    outStream = stdout;
    jsonFindingsOnly = 1;
  }
}

int checkFileArguments(int argc, char **argv, int argIndex, const RunSettings *run) {
  // Standard input is the one input then: a file named as well would be passed over in silence.
  if (dumpOptions.fromStdin) {
    if (argIndex < argc) {
      refuseCommandLine("No file name may follow '-': '%s'.", argv[argIndex]);
    }
    return -1;
  }
  if (argIndex >= argc) {
    refuseCommandLine("%s", "No input file given.");
  }
  for (int i = argIndex + 1; run->moreOptions && i < argc; i++) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      refuseCommandLine("Options go before the file name: '%s'.", argv[i]);
    }
  }
  // The item comes from one file: a second would overwrite it.
  if (argc - argIndex > 1 && !run->extractNames.empty()) {
    reportFatal(F_EXTRACT_SEVERAL);
    return 1;
  }
  return -1;
}

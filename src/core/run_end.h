// The one place where a run stops early.
#pragma once

#include <string>

#include "findings/findings.h"

// Ends the run with the given status. Every fatal stop of the dump goes through here, so that a
// harness can turn it into a return instead of a process exit.
[[noreturn]] void endRun(int status);

// A harness installs a handler that does not return to the caller (it jumps back to the harness).
// With no handler, endRun exits the process. Returns the handler it replaces, so that one
// installed for a part of the run can put the previous one back.
using RunEndHandler = void (*)(int status);
RunEndHandler setRunEndHandler(RunEndHandler handler);

// The run registers how the dump's gathered text is written out and checked; endRun calls it
// first, so that nothing the dump printed before a fatal stop is lost.
using RunEndFlush = void (*)();
void setRunEndFlush(RunEndFlush flush);

// The run registers how the reason for a stop found below it (a failed read) is reported; the
// caller then ends the run.
using RunFatalReport = void (*)(FindingId id, const char *text);
void setRunFatalReport(RunFatalReport report);
void reportRunFatal(FindingId id, const char *text);

// "NAME: reason" for a system error, as perror writes it: the reason alone for an empty name.
std::string systemFaultText(const char *name, int error);

// Writes out the gathered text through the registered flush, for a fatal message on standard
// error that must come after it.
void flushRunOutput();

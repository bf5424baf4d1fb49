// The one place where a run stops early.
#pragma once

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

// Writes out the gathered text through the registered flush, for a fatal message on standard
// error that must come after it.
void flushRunOutput();

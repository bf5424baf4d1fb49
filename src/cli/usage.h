#pragma once

// Writes the usage text on standard output.
void writeUsage();

// Prints the usage text on standard output and ends the run with status 1.
[[noreturn]] void printUsage();

// Writes the line "quorvane <version>" on standard output.
void writeVersion();

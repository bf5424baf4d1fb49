#pragma once

// Writes the usage text on standard output, as it is printed after a refused command line.
void writeUsage();

// Writes the usage text of --help on standard output: the usage text with the several-file form
// and the long options.
void writeHelp();

// Prints the usage text on standard output and ends the run with status 1.
[[noreturn]] void printUsage();

// Writes the line "quorvane <version>" on standard output.
void writeVersion();

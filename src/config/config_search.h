// Finding the default configuration file.
#pragma once

// Size of a candidate path buffer, its terminating zero included.
constexpr int CONFIG_PATH_SIZE = 260;

// Finds and loads quorvane.cfg; the result of the one load made.
int locateOidConfig(const char *programPath);

// 1 when path can be opened for reading.
int configFileExists(const char *path);

// Expands one search entry (with $NAME variables) followed by the file name into candidate (260).
void expandSearchEntry(char *candidate, const char *entry);

/*
 * Calls the descriptor guard first, then exits with the run's status.
 */
#include "cli/run.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
  platformGuardStandardDescriptors();
  return runQuorvane(argc, argv);
}

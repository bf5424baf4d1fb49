#include "cli/run.h"

int main(int argc, char **argv) {
  return runQuorvane(argc, argv);
}

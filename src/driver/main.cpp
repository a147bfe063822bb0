/*
 * Prepares the host process, then hands the command line to program_main.
 */
#include "driver/run.h"
#include "platform/host_process.h"

int main(int argc, char** argv) {
  start_host_process(argc, argv);
  return program_main(argc, argv);
}

// treeclip-cli: prints the text the treeclip window's copy command makes.
// Single-threaded entry point; everything else is in cli_run.
#include <unistd.h>

#include <csignal>

#include "cli/cli_run.h"

int main(int argc, char** argv) {
  // A closed pipe must end the tool through a reported EPIPE from the first
  // failing write, not through a silent signal death.
  std::signal(SIGPIPE, SIG_IGN);
  return treeclip::cli::runCli(argc, argv, STDOUT_FILENO, STDERR_FILENO);
}

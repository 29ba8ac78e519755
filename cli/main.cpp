// treeclip-cli: prints the text the treeclip window's copy command makes.
// Single-threaded entry point; everything else is in cli_run.
#include "cli/cli_run.h"
#include "platform/allocator.h"
#include "platform/output.h"

int main(int argc, char** argv) {
  treeclip::platform::keepLargeBlocksApart();
  treeclip::platform::ignoreClosedPipes();
  return treeclip::cli::runCli(argc, argv, treeclip::platform::standardOutput(),
                               treeclip::platform::standardError());
}

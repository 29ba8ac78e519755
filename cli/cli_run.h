// The whole job of treeclip-cli: parse the command line, choose FOLDER as
// the window chooses a folder (scan::chooseRoot), walk it, sort it, and
// write the copy command's text to outFd or to the file --output names,
// messages to errFd. Runs on the calling thread (the sort may use helper
// threads of its own). The caller owns both descriptors; main() calls
// platform::ignoreClosedPipes() first, so a closed pipe shows up here as a
// failed write, reported, not as a silent death by signal.
#pragma once

namespace treeclip::cli {

// Returns the exit status (kExit* in cli/cli_options.h).
int runCli(int argc, char** argv, int outFd, int errFd);

}  // namespace treeclip::cli

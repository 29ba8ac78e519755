// The whole job of treeclip-cli: parse the command line, make FOLDER
// absolute, walk it, sort it, and write the copy command's text as UTF-8 to
// outFd, messages to errFd. Runs on the calling thread (the sort may use
// helper threads of its own). The caller owns both descriptors; main()
// ignores SIGPIPE before calling, so a closed pipe shows up as EPIPE here.
#pragma once

#include <string>
#include <string_view>

namespace treeclip::cli {

// Returns the exit status (kExit* in cli/cli_options.h).
int runCli(int argc, char** argv, int outFd, int errFd);

// FOLDER as the folder picker would give it, on native bytes: a relative
// path is joined to cwd (itself absolute), then "." and ".." are removed as
// text (".." at the root stays at the root), repeated "/" collapse and no
// trailing "/" remains except for the root itself. Links are not resolved.
std::string absoluteFolder(std::string_view path, std::string_view cwd);

}  // namespace treeclip::cli

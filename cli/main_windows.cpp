// treeclip-cli on Windows: the arguments arrive as the system's UTF-16 and
// go on in native form (platform/wide_windows.h), so a FOLDER of any name,
// in any code page, reaches the walk exactly. Single-threaded entry point;
// everything else is in cli_run.
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "platform/allocator.h"
#include "platform/output.h"
#include "platform/wide_windows.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(treeclip::platform::nativeFromWide(argv[i]));
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  treeclip::platform::keepLargeBlocksApart();
  treeclip::platform::ignoreClosedPipes();
  return treeclip::cli::runCli(argc, pointers.data(), treeclip::platform::standardOutput(),
                               treeclip::platform::standardError());
}

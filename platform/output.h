// The command-line tool's way to the world outside: its standard streams,
// whole writes to a descriptor the caller owns and what a closed pipe does
// to the process. Error numbers are the platform's (platform/errors.h).
// writeAll() may be called from any thread on a descriptor no other thread
// writes to; ignoreClosedPipes() from main() before any other thread starts.
#pragma once

#include <string_view>

namespace treeclip::platform {

int standardOutput();
int standardError();

// A reader that goes away must end the tool through a reported error from
// the first failing write, not through a silent death by signal: after
// this, writing to a closed pipe fails with EPIPE.
void ignoreClosedPipes();

// Writes all of data to descriptor fd, retrying interrupted and partial
// writes, and waiting where whoever started the tool left the descriptor
// non-blocking. Returns 0, or the error number of the first failure.
int writeAll(int fd, std::string_view data);

}  // namespace treeclip::platform

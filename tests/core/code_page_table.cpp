// Prints code page 932's table as this build's system gives it, one line a
// code unit: "hhhh BYTES" in hex, "-" for a unit the code page cannot
// hold; scripts/test-windows compares the two builds' tables.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/code_page.h"

int main() {
  try {
    const treeclip::platform::CodePageTable& table = treeclip::platform::codePage932();
    std::string out;
    char line[32];
    for (std::size_t unit = 0; unit < table.size(); ++unit) {
      const unsigned entry = table[unit];
      if (entry == treeclip::platform::kNotInCodePage) {
        std::snprintf(line, sizeof line, "%04zX -\n", unit);
      } else {
        std::snprintf(line, sizeof line, entry > 0xFF ? "%04zX %04X\n" : "%04zX %02X\n", unit,
                      entry);
      }
      out += line;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "treeclip-code-page-table: %s\n", error.what());
    return 1;
  }
}

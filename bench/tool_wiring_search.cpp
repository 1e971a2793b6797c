// The whole wiring search on a real port with the default timing, the worst case: with no
// target behind the port every wiring is tried. Prints the time and what was seen; the
// search must stay under 30 s on a 16550.
// Usage: tool_wiring_search [PORT] [--all]   (PORT: /dev/ttyS0 by default)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "AVRProgTool.h"
#include "WiringSearch.h"

using namespace pinwright;

int main(int argc, char** argv) {
  std::string port = "/dev/ttyS0";
  bool all = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0) all = true;
    else port = argv[i];
  }
  TsISPBus bus(nullptr);
  bus.SetDevice(9);
  bus.SetPort(port);
  if (!bus.Open()) {
    std::fprintf(stderr, "%s: %s\n", port.c_str(), bus.LastOpenErrorText().c_str());
    return 1;
  }
  TWiringSearch search(bus);
  search.All = all;
  const auto start = std::chrono::steady_clock::now();
  const TSearchReport report = search.Run({});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %d of %d output assignments in %.2f s (%.1f ms each)\n%s", port.c_str(), report.OutputsTried,
              report.OutputsTotal, seconds, report.OutputsTried ? seconds * 1000 / report.OutputsTried : 0.0,
              report.Text().c_str());
  bus.Close();
  return 0;
}

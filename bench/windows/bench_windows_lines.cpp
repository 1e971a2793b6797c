// One control-line operation on a real COM port: through the port layer (WindowsSerialPort)
// and as a bare loop of the same Windows calls, so that the layer's own cost shows as the
// ratio of the two. Usage: bench_windows_lines [COMn] [operations]
// The port's header first: windows.h names the modem-status bits as macros.
#include "platform/ports/WindowsSerialPort.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double NsPer(Clock::duration d, int n) { return std::chrono::duration<double, std::nano>(d).count() / n; }

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "COM1";
  const int n = argc > 2 ? std::atoi(argv[2]) : 20000;
  pinwright::WindowsSerialPort port(name);
  if (!port.Open()) {
    std::printf("%s: %s\n", name.c_str(), port.LastErrorText().c_str());
    return 1;
  }
  port.SetLineSettings({9600, 8, 0, 2, 0});
  HANDLE h = static_cast<HANDLE>(port.Handle());
  uint32_t status = 0;
  DWORD bare = 0;

  // Each figure twice, alternating, so that drift of a shared machine shows.
  for (int round = 0; round < 2; ++round) {
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) port.SetRTS(i & 1);
    auto t1 = Clock::now();
    for (int i = 0; i < n; ++i) ::EscapeCommFunction(h, (i & 1) ? SETRTS : CLRRTS);
    auto t2 = Clock::now();
    for (int i = 0; i < n; ++i) port.GetModemStatus(status);
    auto t3 = Clock::now();
    for (int i = 0; i < n; ++i) ::GetCommModemStatus(h, &bare);
    auto t4 = Clock::now();
    const double layerSet = NsPer(t1 - t0, n), bareSet = NsPer(t2 - t1, n);
    const double layerGet = NsPer(t3 - t2, n), bareGet = NsPer(t4 - t3, n);
    std::printf("round %d, %d operations each on %s\n", round + 1, n, name.c_str());
    std::printf("  set/clear RTS: port layer %8.0f ns, bare EscapeCommFunction %8.0f ns, ratio %.3f\n", layerSet,
                bareSet, layerSet / bareSet);
    std::printf("  status read:   port layer %8.0f ns, bare GetCommModemStatus %8.0f ns, ratio %.3f\n", layerGet,
                bareGet, layerGet / bareGet);
  }
  return 0;
}

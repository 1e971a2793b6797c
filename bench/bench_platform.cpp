// One control-line operation through the port layer, beside the bare ioctl calls it
// wraps. Each iteration is the trio the bus uses most: set RTS, clear RTS, read the
// status word; "per_op" is the time of one of them.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ports/ControlLinePort.h"
#include "platform/ports/PosixSerialPort.h"

namespace {

using namespace pinwright;

constexpr const char* kDevice = "/dev/ttyS0";

void CountOps(benchmark::State& state) {
  state.counters["per_op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 3, benchmark::Counter::kIsRate |
                                                                         benchmark::Counter::kInvert);
}

void RunPort(benchmark::State& state, ControlLinePort& port) {
  uint32_t status = 0;
  for (auto _ : state) {
    port.SetRTS(true);
    port.SetRTS(false);
    port.GetModemStatus(status);
    benchmark::DoNotOptimize(status);
  }
  CountOps(state);
}

void BM_PortLayer_SIM(benchmark::State& state) {
  // Keep the user's simulated chip out of it.
  ::setenv("PINWRIGHT_SIM_FILE", "/tmp/pinwright-bench-sim.bin", 0);
  std::unique_ptr<ControlLinePort> port = CreateControlLinePort("SIM");
  if (!port || !port->Open()) {
    state.SkipWithError("the simulated target is not available");
    return;
  }
  RunPort(state, *port);
}
BENCHMARK(BM_PortLayer_SIM);

void BM_PortLayer_ttyS0(benchmark::State& state) {
  std::unique_ptr<ControlLinePort> port = CreateControlLinePort(kDevice);
  if (!port || !port->Open()) {
    state.SkipWithError((std::string(kDevice) + ": " + (port ? port->LastErrorText() : "no port")).c_str());
    return;
  }
  RunPort(state, *port);
}
BENCHMARK(BM_PortLayer_ttyS0)->UseRealTime();

void BM_BareIoctl_ttyS0(benchmark::State& state) {
  int fd = ::open(kDevice, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError((std::string(kDevice) + " cannot be opened").c_str());
    return;
  }
  int rts = TIOCM_RTS;
  int bits = 0;
  for (auto _ : state) {
    ::ioctl(fd, TIOCMBIS, &rts);
    ::ioctl(fd, TIOCMBIC, &rts);
    ::ioctl(fd, TIOCMGET, &bits);
    benchmark::DoNotOptimize(bits);
  }
  ::close(fd);
  CountOps(state);
}
BENCHMARK(BM_BareIoctl_ttyS0)->UseRealTime();

}  // namespace

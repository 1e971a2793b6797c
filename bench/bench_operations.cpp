// "Erase && Program All" of a full image on the simulated target: line operations,
// virtual time, and the real CPU time spent per line operation (the simulated target's
// model included, since it runs inside the port calls).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "bus/AVRProgTool.h"
#include "image/HexFile.h"
#include "operations/DeviceActions.h"
#include "operations/ScriptedHost.h"
#include "platform/Clock.h"
#include "platform/sim/SimulatedTarget.h"
#include "support/ProgramData.h"

namespace pinwright {
namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 13 + seed + (i >> 7)) & 0xFF);
  return v;
}

// readStepNs: virtual time per counter read; lineCostNs: per control-line operation
// (15 us is what one modem-control ioctl costs on a real 16550).
void ProgramAll(benchmark::State& state, int64_t readStepNs, int64_t lineCostNs) {
  // Keep away from the user's own simulated chip.
  ::setenv("PINWRIGHT_SIM_FILE", "/tmp/pinwright-bench-ops-sim.bin", 0);
  ResetSharedSimulatedTarget(SimStart::Erased);
  auto sim = SharedSimulatedTarget();
  sim->SetFilePath("");
  VirtualClock clock(readStepNs, lineCostNs);
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  THexFile loader(nullptr);
  TData data;
  TScriptedHost host;
  TDeviceActions actions(bus, loader, data, host);
  host.Actions = &actions;
  bus.SetDevice(9);
  bus.SetPort("SIM");
  if (!bus.Open()) {
    state.SkipWithError("SIM does not open");
    return;
  }
  host.ProgramPane.LoadBytes(Pattern(12288, 1));
  host.DataPane.LoadBytes(Pattern(2048, 2));
  host.UserPane.LoadBytes(Pattern(64, 3));
  data.ProgMemLoaded = data.DataMemLoaded = data.UserSigLoaded = true;
  data.WriteFuses = data.WriteLockBits = true;
  data.FuseMask = 0x05;
  data.LockBitMask = 0x03;

  uint64_t lineOps = 0;
  int64_t virtualNs = 0;
  double cpu = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    sim->EraseMemory();
    host.ClearRecord();
    const uint64_t ops0 = clock.LineOperations();
    const int64_t t0 = clock.Now();
    const double c0 = CpuSeconds();
    actions.ProgAllActExecute();
    cpu += CpuSeconds() - c0;
    lineOps += clock.LineOperations() - ops0;
    virtualNs += clock.Now() - t0;
    ++runs;
    if (data.VerifyErrors != 0 || host.Boxes.empty() || host.Boxes.back().Caption != "Programming") {
      state.SkipWithError("program all did not complete");
      return;
    }
  }
  if (runs == 0) return;
  state.counters["line_ops"] = static_cast<double>(lineOps) / static_cast<double>(runs);
  state.counters["virtual_s"] = static_cast<double>(virtualNs) / static_cast<double>(runs) * 1e-9;
  state.counters["cpu_ns_per_line_op"] = cpu * 1e9 / static_cast<double>(lineOps);
}

void BM_ProgramAllRealisticLines(benchmark::State& state) { ProgramAll(state, 100, 15'000); }
void BM_ProgramAllFastClock(benchmark::State& state) { ProgramAll(state, 2'000, 0); }

BENCHMARK(BM_ProgramAllRealisticLines)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProgramAllFastClock)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace pinwright

// "Erase && Program All" of a full image on the simulated target: line operations,
// virtual time, and the real CPU time spent per line operation (the simulated target's
// model included, since it runs inside the port calls). The same through the model of an
// FTDI adapter in synchronous bit-bang mode, with the USB transfers it takes and the run's
// floor (its prescribed waits, its page frames' pin states, a round trip per page written),
// the transfers of one page read and one page write, and the round trips per page write
// over a whole program memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bus/AVRProgTool.h"
#include "image/HexFile.h"
#include "operations/DeviceActions.h"
#include "operations/ScriptedHost.h"
#include "platform/Clock.h"
#include "platform/sim/FtdiModel.h"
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

// The pin states of one page-read frame of that memory on the open adapter port.
double FrameStates(TsISPBus& bus, TMemoryKind kind) {
  auto model = SharedFtdiModel();
  bus.ProgEnable();
  TPageBuffer page{};
  const uint64_t s0 = model->Count().StatesWritten;
  if (kind == mtProgram) bus.ReadMemPage(0, page);
  if (kind == mtData) bus.ReadDataPage(0, page);
  if (kind == mtUser) bus.ReadUserPage(0, page);
  return static_cast<double>(model->Count().StatesWritten - s0);
}

// Virtual seconds of the same "Erase && Program All" over SIM on a clock where line
// changes cost nothing: the waits and write cycles alone (each wait overshoots by at
// most one counter read of 100 ns).
double PrescribedWaitsSeconds(const TScriptedHost& like, const TData& settings) {
  auto sim = SharedSimulatedTarget();
  sim->EraseMemory();
  VirtualClock clock(100, 0);
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  THexFile loader(nullptr);
  TData data = settings;
  TScriptedHost host;
  TDeviceActions actions(bus, loader, data, host);
  host.Actions = &actions;
  bus.SetDevice(9);
  bus.SetPort("SIM");
  if (!bus.Open()) return 0;
  host.ProgramPane.LoadBytes(like.ProgramPane.Contents());
  data.ProgMemLoaded = settings.ProgMemLoaded;
  host.DataPane.LoadBytes(like.DataPane.Contents());
  host.UserPane.LoadBytes(like.UserPane.Contents());
  const int64_t t0 = clock.Now();
  actions.ProgAllActExecute();
  return static_cast<double>(clock.Now() - t0) * 1e-9;
}

// readStepNs: virtual time per counter read; lineCostNs: per control-line operation
// (15 us is what one modem-control ioctl costs on a real 16550, about 1 ms a USB serial
// adapter's control request). Over "ftdi:SIM" the model charges transferCostNs per USB
// round trip and its pin states take their time at the clock SCKPulse asks for.
// flashOnly: only the program memory's image is loaded, as `program --flash` does.
void ProgramAll(benchmark::State& state, int64_t readStepNs, int64_t lineCostNs, const char* port = "SIM",
                int64_t transferCostNs = 0, int32_t sckPulse = 10, bool flashOnly = false) {
  // Keep away from the user's own simulated chip.
  ::setenv("PINWRIGHT_SIM_FILE", "/tmp/pinwright-bench-ops-sim.bin", 0);
  ResetSharedSimulatedTarget(SimStart::Erased);
  auto sim = SharedSimulatedTarget();
  sim->SetFilePath("");
  auto model = SharedFtdiModel();
  model->Reset();
  model->SetTransferCostNs(transferCostNs);
  VirtualClock clock(readStepNs, lineCostNs);
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  THexFile loader(nullptr);
  TData data;
  TScriptedHost host;
  TDeviceActions actions(bus, loader, data, host);
  host.Actions = &actions;
  bus.SetDevice(9);
  bus.SetPort(port);
  bus.SetSCKPulse(sckPulse);
  if (!bus.Open()) {
    state.SkipWithError("the port does not open");
    return;
  }
  host.ProgramPane.LoadBytes(Pattern(12288, 1));
  host.DataPane.LoadBytes(Pattern(2048, 2));
  host.UserPane.LoadBytes(Pattern(64, 3));
  data.ProgMemLoaded = true;
  data.DataMemLoaded = data.UserSigLoaded = !flashOnly;
  data.WriteFuses = data.WriteLockBits = true;
  data.FuseMask = 0x05;
  data.LockBitMask = 0x03;

  uint64_t lineOps = 0;
  uint64_t transfers = 0;
  int64_t virtualNs = 0;
  double cpu = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    sim->EraseMemory();
    host.ClearRecord();
    const uint64_t ops0 = clock.LineOperations();
    const uint64_t usb0 = model->Count().Writes + model->Count().Reads;
    const int64_t t0 = clock.Now();
    const double c0 = CpuSeconds();
    actions.ProgAllActExecute();
    cpu += CpuSeconds() - c0;
    lineOps += clock.LineOperations() - ops0;
    transfers += model->Count().Writes + model->Count().Reads - usb0;
    virtualNs += clock.Now() - t0;
    ++runs;
    if (data.VerifyErrors != 0 || host.Boxes.empty() || host.Boxes.back().Caption != "Programming") {
      state.SkipWithError("program all did not complete");
      return;
    }
  }
  if (runs == 0) return;
  if (std::string(port) == "ftdi:SIM") {
    // The floor: the waits and write cycles the run prescribes (the same run over SIM with
    // lines that cost nothing), every page's frame once written and once read as pin
    // states, and one round trip per page written.
    const double pages = flashOnly ? 192 : 192 + 64 + 1;
    const double pageStates = 192.0 * FrameStates(bus, mtProgram) +
                              (flashOnly ? 0.0 : 64.0 * FrameStates(bus, mtData) + FrameStates(bus, mtUser));
    const double waits = PrescribedWaitsSeconds(host, data);
    const double states = 2 * pageStates * static_cast<double>(model->StateNs()) * 1e-9;
    const double trips = pages * static_cast<double>(transferCostNs) * 1e-9;
    const double floor = waits + states + trips;
    state.counters["floor_waits_s"] = waits;
    state.counters["floor_states_s"] = states;
    state.counters["floor_trips_s"] = trips;
    state.counters["floor_s"] = floor;
    state.counters["to_floor"] = static_cast<double>(virtualNs) / static_cast<double>(runs) * 1e-9 / floor;
  }
  state.counters["line_ops"] = static_cast<double>(lineOps) / static_cast<double>(runs);
  state.counters["usb_transfers"] = static_cast<double>(transfers) / static_cast<double>(runs);
  state.counters["virtual_s"] = static_cast<double>(virtualNs) / static_cast<double>(runs) * 1e-9;
  if (lineOps > 0) state.counters["cpu_ns_per_line_op"] = cpu * 1e9 / static_cast<double>(lineOps);
  bus.Close();
}

// A fresh chip that keeps nothing behind a fresh model adapter, the bus on it in
// programming mode at that clock width; false (the benchmark skipped) when it does not answer.
bool OpenFtdiSim(benchmark::State& state, TsISPBus& bus, int32_t sckPulse) {
  ::setenv("PINWRIGHT_SIM_FILE", "/tmp/pinwright-bench-ops-sim.bin", 0);
  ResetSharedSimulatedTarget(SimStart::Erased);
  SharedSimulatedTarget()->SetFilePath("");
  SharedFtdiModel()->Reset();
  bus.SetDevice(9);
  bus.SetPort("ftdi:SIM");
  bus.SetSCKPulse(sckPulse);
  if (bus.Open() && bus.ProgEnable()) return true;
  state.SkipWithError("ftdi:SIM does not answer");
  return false;
}

// One page read and one page write through "ftdi:SIM": the USB transfers of the page's
// frame and their size in bytes (a byte a pin state), and those of the write's read-back
// polls apart.
void BM_FtdiPageTransfers(benchmark::State& state) {
  VirtualClock clock(100, 0);
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  if (!OpenFtdiSim(state, bus, 10)) return;
  auto model = SharedFtdiModel();
  TPageBuffer page{}, got{};
  for (size_t i = 0; i < 64; ++i) page[i] = static_cast<uint16_t>(i * 13 + 1);
  FtdiModel::Counters read, write;
  for (auto _ : state) {
    model->ResetCounters();
    bus.ReadMemPage(9, got);
    read = model->Count();
    model->ResetCounters();
    bus.WriteMemPage(9, page);
    write = model->Count();
  }
  state.counters["read_page_transfers"] = static_cast<double>(read.Writes + read.Reads);
  state.counters["read_page_bytes_out"] = static_cast<double>(read.StatesWritten);
  state.counters["read_page_bytes_back"] = static_cast<double>(read.SamplesRead);
  const size_t frame = write.WriteSizes.empty() ? 0 : write.WriteSizes.front();
  state.counters["write_page_transfers"] = 2;  // the page's frame out, its samples back
  state.counters["write_page_bytes_out"] = static_cast<double>(frame);
  state.counters["poll_transfers"] = static_cast<double>(write.Writes + write.Reads) - 2;
  state.counters["poll_bytes_out_each"] =
      write.WriteSizes.size() > 1 ? static_cast<double>(write.WriteSizes[1]) : 0.0;
  bus.Close();
}

// The whole program memory written page by page over "ftdi:SIM" at SCKPulse 1 us, the
// chip's 4 ms write cycle: USB round trips (a buffer out and its samples back) per page.
void BM_FtdiRoundTripsPerPageWrite(benchmark::State& state) {
  VirtualClock clock(100, 0);
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  if (!OpenFtdiSim(state, bus, 1)) return;
  auto model = SharedFtdiModel();
  const auto image = Pattern(12288, 7);
  uint64_t trips = 0;
  int64_t ns = 0;
  int pages = 0;
  for (auto _ : state) {
    model->ResetCounters();
    const int64_t t0 = clock.Now();
    for (int p = 0; p < 192; ++p) {
      TPageBuffer page{};
      for (size_t i = 0; i < 64; ++i) page[i] = image[static_cast<size_t>(p) * 64 + i];
      if (!bus.WriteMemPage(p, page)) state.SkipWithError("a page write failed");
      ++pages;
    }
    ns += clock.Now() - t0;
    trips += model->Count().Writes;
  }
  state.counters["round_trips_per_page"] = static_cast<double>(trips) / pages;
  state.counters["virtual_ms_per_page"] = static_cast<double>(ns) / pages * 1e-6;
  bus.Close();
}

void BM_ProgramAllRealisticLines(benchmark::State& state) { ProgramAll(state, 100, 15'000); }
void BM_ProgramAllFastClock(benchmark::State& state) { ProgramAll(state, 2'000, 0); }
// A USB serial adapter: each control-line change is a USB request of about 1 ms.
void BM_ProgramAllUsbSerial1msLines(benchmark::State& state) { ProgramAll(state, 100, 1'000'000); }
// An FTDI adapter in bit-bang mode: 1 ms a USB round trip (the next full-speed frame, and
// the chip's latency timer at its shortest), SCKPulse 10 us (the default) and 1 us.
void BM_ProgramAllFtdi(benchmark::State& state) {
  ProgramAll(state, 100, 0, "ftdi:SIM", FtdiModel::kDefaultTransferCostNs, static_cast<int32_t>(state.range(0)));
}

BENCHMARK(BM_ProgramAllRealisticLines)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProgramAllFastClock)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProgramAllUsbSerial1msLines)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProgramAllFtdi)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// The program memory alone (`program --flash` at `--sck-pulse 1`), with its floor.
void BM_ProgramFlashFtdi(benchmark::State& state) {
  ProgramAll(state, 100, 0, "ftdi:SIM", FtdiModel::kDefaultTransferCostNs, 1, true);
}
BENCHMARK(BM_ProgramFlashFtdi)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FtdiPageTransfers)->Iterations(1);
BENCHMARK(BM_FtdiRoundTripsPerPageWrite)->Iterations(1);

}  // namespace
}  // namespace pinwright

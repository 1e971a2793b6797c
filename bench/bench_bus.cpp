// The ISP bus: line operations per byte, the virtual time of the whole program memory on
// the simulated target, and on /dev/ttyS0 (where present) the cost the bus adds to the
// modem-control calls a page read makes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AVRProgTool.h"
#include "Clock.h"
#include "ControlLinePort.h"
#include "SimulatedTarget.h"

namespace pinwright {
namespace {

class BenchBus : public TsISPBus {
 public:
  BenchBus() : TsISPBus(nullptr) {}
  using TsISPBus::ReceiveByte;
  using TsISPBus::SendByte;
};

void PrepareSim() {
  if (!std::getenv("PINWRIGHT_SIM_FILE")) setenv("PINWRIGHT_SIM_FILE", "/tmp/pinwright-bench-bus-sim.bin", 1);
  ResetSharedSimulatedTarget(SimStart::Erased);
  SharedSimulatedTarget()->SetFilePath("");
}

// ------------------------------------------------------------------ line operations per byte

void BM_SendByte_Sim(benchmark::State& state) {
  PrepareSim();
  VirtualClock clock(100, 0);
  ScopedClock use(clock);
  BenchBus bus;
  bus.SetPort("SIM");
  bus.SetDevice(9);
  bus.Open();
  bus.ProgEnable();
  const uint64_t ops0 = clock.LineOperations();
  uint64_t bytes = 0;
  for (auto _ : state) {
    bus.SendByte(static_cast<uint8_t>(bytes));  // every value in turn
    ++bytes;
  }
  state.counters["line_ops_per_byte"] = static_cast<double>(clock.LineOperations() - ops0) / static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SendByte_Sim);

void BM_ReceiveByte_Sim(benchmark::State& state) {
  PrepareSim();
  VirtualClock clock(100, 0);
  ScopedClock use(clock);
  BenchBus bus;
  bus.SetPort("SIM");
  bus.SetDevice(9);
  bus.Open();
  bus.ProgEnable();
  const uint64_t ops0 = clock.LineOperations();
  uint64_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.ReceiveByte());
    ++bytes;
  }
  state.counters["line_ops_per_byte"] = static_cast<double>(clock.LineOperations() - ops0) / static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReceiveByte_Sim);

// ------------------------------------------------------------------ whole program memory on SIM

// Arg: virtual cost of one line operation in nanoseconds (0: waits only; 15000: what one
// modem-control call costs on a 16550).
void BM_ProgramMemory_Sim(benchmark::State& state) {
  PrepareSim();
  VirtualClock clock(100, state.range(0));
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  bus.SetPort("SIM");
  bus.SetDevice(9);
  bus.Open();
  bus.ProgEnable();
  const int pages = static_cast<int>(bus.ProgMemSize() / bus.ProgPageSize());
  double writeNs = 0, readNs = 0;
  uint64_t writeOps = 0, readOps = 0;
  int64_t runs = 0;
  bool ok = true;
  for (auto _ : state) {
    TPageBuffer buf{};
    int64_t t0 = clock.Now();
    uint64_t o0 = clock.LineOperations();
    for (int p = 0; p < pages; ++p) {
      for (size_t i = 0; i < 64; ++i) buf[i] = static_cast<uint16_t>((p * 64 + static_cast<int>(i) + runs) & 0x7F);
      ok &= bus.WriteMemPage(p, buf);
    }
    int64_t t1 = clock.Now();
    uint64_t o1 = clock.LineOperations();
    for (int p = 0; p < pages; ++p) ok &= bus.ReadMemPage(p, buf);
    writeNs += static_cast<double>(t1 - t0);
    readNs += static_cast<double>(clock.Now() - t1);
    writeOps += o1 - o0;
    readOps += clock.LineOperations() - o1;
    ++runs;
  }
  if (!ok) state.SkipWithError("a page failed");
  state.counters["virtual_write_s"] = writeNs / 1e9 / static_cast<double>(runs);
  state.counters["virtual_read_s"] = readNs / 1e9 / static_cast<double>(runs);
  state.counters["write_line_ops"] = static_cast<double>(writeOps) / static_cast<double>(runs);
  state.counters["read_line_ops"] = static_cast<double>(readOps) / static_cast<double>(runs);
}
BENCHMARK(BM_ProgramMemory_Sim)->Arg(0)->Arg(15000)->Unit(benchmark::kMillisecond)->Iterations(3);

// ------------------------------------------------------------------ /dev/ttyS0

// One modem-control call as the port layer makes it.
struct LineCall {
  enum Kind : uint8_t { Rts, Dtr, Break, Status } What;
  bool On;
};

// Passes everything to the real port and notes each line call.
class NotingPort final : public ControlLinePort {
 public:
  NotingPort(std::unique_ptr<ControlLinePort> in, std::vector<LineCall>* calls) : In_(std::move(in)), Calls_(calls) {}
  bool Open() override { return In_->Open(); }
  bool IsOpen() const override { return In_->IsOpen(); }
  void Close() override { In_->Close(); }
  bool GetLineSettings(LineSettings& s) override { return In_->GetLineSettings(s); }
  bool SetLineSettings(const LineSettings& s) override { return In_->SetLineSettings(s); }
  bool SetRTS(bool on) override {
    Calls_->push_back({LineCall::Rts, on});
    return In_->SetRTS(on);
  }
  bool SetDTR(bool on) override {
    Calls_->push_back({LineCall::Dtr, on});
    return In_->SetDTR(on);
  }
  bool SetBreak(bool on) override {
    Calls_->push_back({LineCall::Break, on});
    return In_->SetBreak(on);
  }
  bool GetModemStatus(uint32_t& s) override {
    Calls_->push_back({LineCall::Status, false});
    return In_->GetModemStatus(s);
  }
  const std::string& Name() const override { return In_->Name(); }
  PortError LastError() const override { return In_->LastError(); }
  std::string LastErrorText() const override { return In_->LastErrorText(); }

 private:
  std::unique_ptr<ControlLinePort> In_;
  std::vector<LineCall>* Calls_;
};

// The same calls, straight to the kernel.
void Replay(int fd, const std::vector<LineCall>& calls) {
  for (const LineCall& c : calls) {
    int bits = 0;
    switch (c.What) {
      case LineCall::Rts:
        bits = TIOCM_RTS;
        ::ioctl(fd, c.On ? TIOCMBIS : TIOCMBIC, &bits);
        break;
      case LineCall::Dtr:
        bits = TIOCM_DTR;
        ::ioctl(fd, c.On ? TIOCMBIS : TIOCMBIC, &bits);
        break;
      case LineCall::Break:
        ::ioctl(fd, c.On ? TIOCSBRK : TIOCCBRK);
        break;
      case LineCall::Status:
        ::ioctl(fd, TIOCMGET, &bits);
        benchmark::DoNotOptimize(bits);
        break;
    }
  }
}

constexpr const char* kTtyPort = "COM1";  // /dev/ttyS0

bool SetUpBus(TsISPBus& bus) {
  bus.SetPort(kTtyPort);
  bus.SetDevice(9);
  bus.SetSCKPulseDiff(0);
  bus.SetShortStateDelay(0);
  return bus.Open();
}

// The calls one page read makes, noted once.
std::vector<LineCall> PageReadCalls() {
  std::vector<LineCall> calls;
  SetPortFactory([&calls](const std::string& name) -> std::unique_ptr<ControlLinePort> {
    return std::make_unique<NotingPort>(CreateDefaultControlLinePort(name), &calls);
  });
  {
    TsISPBus bus(nullptr);
    if (SetUpBus(bus)) {
      calls.clear();
      TPageBuffer buf{};
      bus.ReadMemPage(0, buf);
    }
    SetPortFactory({});
  }
  return calls;
}

void BM_ReadMemPage_ttyS0(benchmark::State& state) {
  const size_t calls = PageReadCalls().size();
  TsISPBus bus(nullptr);
  if (!SetUpBus(bus)) {
    state.SkipWithError(("no " + PortDevicePath(kTtyPort) + ": " + bus.LastOpenErrorText()).c_str());
    return;
  }
  TPageBuffer buf{};
  for (auto _ : state) benchmark::DoNotOptimize(bus.ReadMemPage(0, buf));
  state.counters["line_ops"] = static_cast<double>(calls);
}
BENCHMARK(BM_ReadMemPage_ttyS0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareIoctl_ttyS0(benchmark::State& state) {
  const std::vector<LineCall> calls = PageReadCalls();
  int fd = ::open(PortDevicePath(kTtyPort).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 || calls.empty()) {
    if (fd >= 0) ::close(fd);
    state.SkipWithError("no /dev/ttyS0");
    return;
  }
  for (auto _ : state) Replay(fd, calls);
  ::close(fd);
  state.counters["line_ops"] = static_cast<double>(calls.size());
}
BENCHMARK(BM_BareIoctl_ttyS0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Both in turn, page by page, so drifts of the machine hit both alike: the bus's share on
// top of the bare calls, in per cent.
void BM_BusOverhead_ttyS0(benchmark::State& state) {
  const std::vector<LineCall> calls = PageReadCalls();
  TsISPBus bus(nullptr);
  if (calls.empty() || !SetUpBus(bus)) {
    state.SkipWithError("no /dev/ttyS0");
    return;
  }
  // Root may open the port beside the bus; anyone else cannot, and the comparison is skipped.
  int fd = ::open(PortDevicePath(kTtyPort).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    state.SkipWithError("the port cannot be opened twice");
    return;
  }
  TPageBuffer buf{};
  Clock& clock = ActiveClock();
  int64_t busNs = 0, bareNs = 0;
  for (auto _ : state) {
    int64_t t0 = clock.Nanoseconds();
    bus.ReadMemPage(0, buf);
    int64_t t1 = clock.Nanoseconds();
    Replay(fd, calls);
    int64_t t2 = clock.Nanoseconds();
    busNs += t1 - t0;
    bareNs += t2 - t1;
  }
  ::close(fd);
  state.counters["bus_ms_per_page"] = static_cast<double>(busNs) / 1e6 / static_cast<double>(state.iterations());
  state.counters["bare_ms_per_page"] = static_cast<double>(bareNs) / 1e6 / static_cast<double>(state.iterations());
  state.counters["overhead_pct"] = 100.0 * static_cast<double>(busNs - bareNs) / static_cast<double>(bareNs);
}
BENCHMARK(BM_BusOverhead_ttyS0)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace pinwright

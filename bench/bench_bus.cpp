// The ISP bus: line operations per byte, the virtual time of the whole program memory on
// the simulated target, the page-write transfer with the line changes folded and not, and
// on /dev/ttyS0 (where present) the same on the real UART and the cost the bus adds to the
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
  // A page-write frame alone: the instruction, the address, the page; no read-back polls.
  void SendPageFrame(uint8_t b0, uint8_t b1, uint8_t b2, const TPageBuffer& data, uint32_t count) {
    std::vector<uint8_t> bytes{b0, b1, b2};
    for (uint32_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(data[i]));
    TFrame frame(*this);
    SendBytes(bytes.data(), bytes.size());
    frame.End();
  }
};

void PrepareSim() {
  if (!std::getenv("PINWRIGHT_SIM_FILE")) setenv("PINWRIGHT_SIM_FILE", "/tmp/pinwright-bench-bus-sim.bin", 1);
  ResetSharedSimulatedTarget(SimStart::Erased);
  SharedSimulatedTarget()->SetFilePath("");
}

// ------------------------------------------------------------------ line operations per byte

// A program-memory page-write frame: the instruction 50h, the address, 64 bytes.
struct PageFrame {
  uint8_t b0 = 0x50, b1 = 0x01, b2 = 0x40;
  TPageBuffer data{};
  static constexpr uint32_t kBytes = 64;
  explicit PageFrame(uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < kBytes; ++i) {
      x = x * 1103515245u + 12345u;
      data[i] = static_cast<uint16_t>(x >> 16) & 0xFF;
    }
  }
};

// One page-write frame, folded (fold 1) or not (0); its time and line operations added
// to ns[fold] and ops[fold].
template <class C>
void SendFrame(BenchBus& bus, C& clock, const PageFrame& f, int fold, int64_t* ns, uint64_t* ops) {
  bus.SetFoldLines(fold != 0);
  const int64_t t0 = clock.Nanoseconds();
  const uint64_t o0 = clock.LineOperations();
  bus.SendPageFrame(f.b0, f.b1, f.b2, f.data, PageFrame::kBytes);
  ns[fold] += clock.Nanoseconds() - t0;
  ops[fold] += clock.LineOperations() - o0;
}

bool OpenSim(TsISPBus& bus, bool fold) {
  bus.SetPort("SIM");
  bus.SetDevice(9);
  bus.SetFoldLines(fold);
  return bus.Open() && bus.ProgEnable();
}

// Line operations per byte on SIM; `transfer` moves some bytes and says how many.
template <class Transfer>
void LineOpsPerByte(benchmark::State& state, Transfer transfer) {
  PrepareSim();
  VirtualClock clock(100, 0);
  ScopedClock use(clock);
  BenchBus bus;
  if (!OpenSim(bus, state.range(0) != 0)) {
    state.SkipWithError("SIM does not answer");
    return;
  }
  const uint64_t ops0 = clock.LineOperations();
  uint64_t bytes = 0;
  uint32_t round = 0;
  for (auto _ : state) bytes += transfer(bus, ++round);
  state.counters["line_ops_per_byte"] = static_cast<double>(clock.LineOperations() - ops0) / static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(bytes));
}

// Arg: folding on (1) or off (0). Page-write frames of random bytes; the frame starts with
// 50h, whose first bit (0) needs no MOSI change, so every line operation belongs to a byte.
void BM_SendByte_Sim(benchmark::State& state) {
  LineOpsPerByte(state, [](BenchBus& bus, uint32_t round) {
    PageFrame f(round);
    bus.SendPageFrame(f.b0, f.b1, f.b2, f.data, PageFrame::kBytes);
    return 3 + PageFrame::kBytes;
  });
}
BENCHMARK(BM_SendByte_Sim)->ArgName("fold")->Arg(0)->Arg(1);

void BM_ReceiveByte_Sim(benchmark::State& state) {
  LineOpsPerByte(state, [](BenchBus& bus, uint32_t) {
    benchmark::DoNotOptimize(bus.ReceiveByte());
    return 1u;
  });
}
BENCHMARK(BM_ReceiveByte_Sim)->ArgName("fold")->Arg(0)->Arg(1);

// ------------------------------------------------------------------ page-write transfer on SIM

// The page-write frame and the whole page write (transfer and read-back polls against a
// 4 ms write cycle), folded and not, alternately in one run, in virtual time at 15 us per
// line operation (what one modem-control call costs on a 16550).
void BM_PageWriteTransfer_Sim(benchmark::State& state) {
  PrepareSim();
  VirtualClock clock(100, 15000);
  ScopedClock use(clock);
  BenchBus bus;
  if (!OpenSim(bus, true)) {
    state.SkipWithError("SIM does not answer");
    return;
  }
  int64_t transferNs[2] = {0, 0}, pageNs[2] = {0, 0};
  uint64_t ops[2] = {0, 0};
  int64_t runs = 0;
  bool ok = true;
  for (auto _ : state) {
    PageFrame f(static_cast<uint32_t>(runs));
    for (int fold : {0, 1}) {
      SendFrame(bus, clock, f, fold, transferNs, ops);
      SharedSimulatedTarget()->Flush();  // that write cycle ends at once
      const int64_t t1 = clock.Now();
      ok &= bus.WriteMemPage(static_cast<int>(runs % 192), f.data);
      pageNs[fold] += clock.Now() - t1;
    }
    ++runs;
  }
  if (!ok) state.SkipWithError("a page failed");
  const double n = static_cast<double>(runs);
  state.counters["fold_transfer_ms"] = static_cast<double>(transferNs[1]) / 1e6 / n;
  state.counters["nofold_transfer_ms"] = static_cast<double>(transferNs[0]) / 1e6 / n;
  state.counters["transfer_ratio"] = static_cast<double>(transferNs[1]) / static_cast<double>(transferNs[0]);
  state.counters["fold_ops"] = static_cast<double>(ops[1]) / n;
  state.counters["nofold_ops"] = static_cast<double>(ops[0]) / n;
  state.counters["fold_page_ms"] = static_cast<double>(pageNs[1]) / 1e6 / n;
  state.counters["nofold_page_ms"] = static_cast<double>(pageNs[0]) / 1e6 / n;
  state.counters["page_ratio"] = static_cast<double>(pageNs[1]) / static_cast<double>(pageNs[0]);
}
BENCHMARK(BM_PageWriteTransfer_Sim)->Unit(benchmark::kMillisecond)->Iterations(20);

// ------------------------------------------------------------------ whole program memory on SIM

// Args: virtual cost of one line operation in nanoseconds (0: waits only; 15000: what one
// modem-control call costs on a 16550), folding on (1) or off (0).
void BM_ProgramMemory_Sim(benchmark::State& state) {
  PrepareSim();
  VirtualClock clock(100, state.range(0));
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  if (!OpenSim(bus, state.range(1) != 0)) {
    state.SkipWithError("SIM does not answer");
    return;
  }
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
BENCHMARK(BM_ProgramMemory_Sim)
    ->ArgNames({"line_ns", "fold"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({15000, 0})
    ->Args({15000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ------------------------------------------------------------------ /dev/ttyS0

// One modem-control call as the port layer makes it.
struct LineCall {
  enum Kind : uint8_t { Rts, Dtr, Both, Break, Status } What;
  bool On;
  bool DtrOn = false;  // Both: On is RTS, this DTR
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
  bool SetModemLines(bool rts, bool dtr) override {
    Calls_->push_back({LineCall::Both, rts, dtr});
    return In_->SetModemLines(rts, dtr);
  }
  bool SetsModemLinesTogether() const override { return In_->SetsModemLinesTogether(); }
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

// The same calls, straight to the kernel; `mcr` is the modem-control register as read at
// the start, for the calls that set both lines.
void Replay(int fd, const std::vector<LineCall>& calls, int mcr) {
  for (const LineCall& c : calls) {
    int bits = 0;
    switch (c.What) {
      case LineCall::Both:
        bits = (mcr & ~(TIOCM_RTS | TIOCM_DTR)) | (c.On ? TIOCM_RTS : 0) | (c.DtrOn ? TIOCM_DTR : 0);
        ::ioctl(fd, TIOCMSET, &bits);
        break;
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

int ModemControl(int fd) {
  int bits = 0;
  ::ioctl(fd, TIOCMGET, &bits);
  return bits;
}

// The real clock, counting the port layer's line operations.
class CountingClock final : public Clock {
 public:
  int64_t Frequency() override { return Real_.Frequency(); }
  int64_t Count() override { return Real_.Count(); }
  uint32_t TickCount() override { return Real_.TickCount(); }
  void LineOperation() override { ++Ops_; }
  int64_t Nanoseconds() override { return Real_.Nanoseconds(); }
  uint64_t LineOperations() const { return Ops_; }

 private:
  RealClock Real_;
  uint64_t Ops_ = 0;
};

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
  const int mcr = ModemControl(fd);
  for (auto _ : state) Replay(fd, calls, mcr);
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
  const int mcr = ModemControl(fd);
  int64_t busNs = 0, bareNs = 0;
  for (auto _ : state) {
    int64_t t0 = clock.Nanoseconds();
    bus.ReadMemPage(0, buf);
    int64_t t1 = clock.Nanoseconds();
    Replay(fd, calls, mcr);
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

// The page-write frame on the 16550 (no target behind it: the transfer does not wait for
// one), folded and not, alternately frame by frame; and the line operations per byte sent
// and received, counted as the port layer makes them.
void BM_PageWriteTransfer_ttyS0(benchmark::State& state) {
  CountingClock clock;
  ScopedClock use(clock);
  BenchBus bus;
  if (!SetUpBus(bus)) {
    state.SkipWithError(("no " + PortDevicePath(kTtyPort) + ": " + bus.LastOpenErrorText()).c_str());
    return;
  }
  // MOSI low and SCK low, as a frame after programming-mode entry begins.
  bus.ReceiveByte();
  int64_t ns[2] = {0, 0};
  uint64_t ops[2] = {0, 0};
  int64_t runs = 0;
  for (auto _ : state) {
    PageFrame f(static_cast<uint32_t>(runs));
    for (int fold : {0, 1}) {
      SendFrame(bus, clock, f, fold, ns, ops);
    }
    ++runs;
  }
  const uint64_t r0 = clock.LineOperations();
  for (int i = 0; i < 64; ++i) benchmark::DoNotOptimize(bus.ReceiveByte());
  const double n = static_cast<double>(runs), bytes = n * (3 + PageFrame::kBytes);
  state.counters["fold_transfer_ms"] = static_cast<double>(ns[1]) / 1e6 / n;
  state.counters["nofold_transfer_ms"] = static_cast<double>(ns[0]) / 1e6 / n;
  state.counters["transfer_ratio"] = static_cast<double>(ns[1]) / static_cast<double>(ns[0]);
  state.counters["fold_ops_per_byte_sent"] = static_cast<double>(ops[1]) / bytes;
  state.counters["nofold_ops_per_byte_sent"] = static_cast<double>(ops[0]) / bytes;
  state.counters["ops_per_byte_received"] = static_cast<double>(clock.LineOperations() - r0) / 64.0;
  state.counters["us_per_line_op"] = static_cast<double>(ns[0] + ns[1]) / 1e3 / static_cast<double>(ops[0] + ops[1]);
}
BENCHMARK(BM_PageWriteTransfer_ttyS0)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace pinwright

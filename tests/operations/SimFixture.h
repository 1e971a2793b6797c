#pragma once
// The device actions on the simulated target, a virtual clock and the scripted host.
#include <gtest/gtest.h>

#include "platform/SysCalls.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bus/AVRProgTool.h"
#include "image/HexFile.h"
#include "operations/DeviceActions.h"
#include "operations/ScriptedHost.h"
#include "platform/Clock.h"
#include "platform/sim/SimulatedTarget.h"
#include "support/ProgramData.h"

namespace pinwright::testing {

// A page's worth of distinct, non-blank bytes.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + seed + (i >> 8)) & 0xFF);
  return v;
}

class SimFixture : public ::testing::Test {
 protected:
  // Coarse virtual steps keep the busy waits short: 2 us per counter read.
  VirtualClock Clock{2000, 0};
  ScopedClock UseClock{Clock};
  TsISPBus Bus{nullptr};
  THexFile Loader{nullptr};
  TData Data;
  TScriptedHost Host;
  std::unique_ptr<TDeviceActions> Actions;
  std::shared_ptr<SimulatedTarget> Sim;
  std::filesystem::path TempDir;

  void SetUp() override {
    // Run by hand, the tests still keep away from the user's own simulated chip.
    if (!pinwright::sys::getenv("PINWRIGHT_SIM_FILE"))
      pinwright::sys::setenv("PINWRIGHT_SIM_FILE", (std::filesystem::temp_directory_path() / "pinwright-test-ops-sim.bin").string().c_str());
    ResetSharedSimulatedTarget(SimStart::Erased);
    Sim = SharedSimulatedTarget();
    Sim->SetFilePath("");  // nothing to keep between tests
    Actions = std::make_unique<TDeviceActions>(Bus, Loader, Data, Host);
    Host.Actions = Actions.get();
    Bus.SetDevice(9);
    // The suite runs once over the simulated serial adapter and once over the model of an
    // FTDI adapter in bit-bang mode (tests/CMakeLists.txt).
    const char* port = std::getenv("PINWRIGHT_TEST_PORT");
    Bus.SetPort(port && *port ? port : "SIM");
    Bus.SetShortStateDelay(0);
    Bus.SetSCKPulseDiff(0);
    ASSERT_TRUE(Bus.Open());
    TDeviceActions::FillEditor(Host.ProgramPane, 12288, 0xFF);
    TDeviceActions::FillEditor(Host.DataPane, 2048, 0xFF);
    TDeviceActions::FillEditor(Host.UserPane, 64, 0xFF);
    TempDir = std::filesystem::temp_directory_path() /
              ("pinwright-ops-" + std::to_string(pinwright::sys::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(TempDir);
    Host.ClearRecord();
  }

  void TearDown() override {
    Sim->ClearFaults();
    std::error_code ec;
    std::filesystem::remove_all(TempDir, ec);
  }

  std::string TempFile(const std::string& name) const { return (TempDir / name).string(); }

  // An image in a pane, counted as loaded from a file.
  void LoadPane(TMemoryKind kind, std::vector<uint8_t> bytes) {
    Host.Pane(kind).LoadBytes(std::move(bytes));
    (kind == mtProgram ? Data.ProgMemLoaded : kind == mtData ? Data.DataMemLoaded : Data.UserSigLoaded) = true;
  }

  // No page loop showed its progress: at most the dialog of a wait the user may cancel
  // (a programming-enable search that finds nothing is such a wait).
  bool NoPageProgressShown() const {
    for (const TProgressState& p : Host.ProgressShows)
      if (p.Caption != "Waiting for the target") return false;
    return true;
  }

  std::vector<uint8_t> SimProg() { return {Sim->ProgMem().begin(), Sim->ProgMem().end()}; }
  std::vector<uint8_t> SimData() { return {Sim->DataMem().begin(), Sim->DataMem().end()}; }
  std::vector<uint8_t> SimUser() { return {Sim->UserSig().begin(), Sim->UserSig().end()}; }
};

}  // namespace pinwright::testing

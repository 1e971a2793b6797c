// `pinwright-cli --port SIM program --flash FW` as a whole process on the real clock,
// against the waits that command prescribes: the same "Erase && Program All" run in this
// process over SIM on a virtual clock where line changes cost nothing, which leaves only
// the reset, enable and erase waits, the polls' 1 ms waits and the chip's write cycles.
// Prints both and their ratio (goal: 1.15 at most). The command runs with its settings and
// simulated chip in a temporary folder, N times (default 5); the median counts.
//
//   build/release/bin/tool_sim_program_ratio [--runs N] [--cli PATH]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bus/AVRProgTool.h"
#include "image/HexFile.h"
#include "operations/BusSettings.h"
#include "operations/DeviceActions.h"
#include "operations/ScriptedHost.h"
#include "platform/Clock.h"
#include "platform/sim/SimulatedTarget.h"
#include "platform/store/RegistryStore.h"
#include "support/ProgramData.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pinwright;

std::vector<uint8_t> Image() {
  std::vector<uint8_t> v(12288);
  uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// Seconds of virtual time the command's action takes when nothing but its waits cost.
double PrescribedWaits(const std::vector<uint8_t>& image) {
  ScopedRegistryStore store(std::make_unique<MemoryRegistryStore>());
  ResetSharedSimulatedTarget(SimStart::Erased);
  SharedSimulatedTarget()->SetFilePath("");
  VirtualClock clock(100, 0);
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  THexFile loader(nullptr);
  TData data;
  TScriptedHost host;
  TDeviceActions actions(bus, loader, data, host);
  host.Actions = &actions;
  bus.SetPort("SIM");
  bus.SetDevice(9);
  LoadSaveBusSettings(bus, false);  // the command line's defaults
  if (!bus.Open()) return 0;
  host.ProgramPane.LoadBytes(image);
  data.ProgMemLoaded = true;
  const int64_t t0 = clock.Now();
  actions.ProgAllActExecute();
  if (data.VerifyErrors != 0) return 0;
  return static_cast<double>(clock.Now() - t0) * 1e-9;
}

// Wall seconds of one run of the command; negative when it fails.
double RunOnce(const std::string& cli, const std::string& firmware) {
  std::vector<std::string> args = {cli, "--port", "SIM", "--quiet", "program", "--flash", firmware};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int err = posix_spawn(&pid, cli.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (err != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string cli = (fs::canonical("/proc/self/exe").parent_path() / "pinwright-cli").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--cli" && i + 1 < argc) {
      cli = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--cli PATH]\n", argv[0]);
      return 2;
    }
  }
  std::string tmpl = (fs::temp_directory_path() / "pinwright-simratio-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = tmpl;
  const std::string firmware = (dir / "fw.bin").string();
  const auto image = Image();
  std::ofstream(firmware, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                  static_cast<std::streamsize>(image.size()));
  // The command's settings and chip, and this process's, in the temporary folder.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("PINWRIGHT_SIM_FILE", (dir / "chip.bin").c_str(), 1);

  const double waits = PrescribedWaits(image);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double s = RunOnce(cli, firmware);
    if (s < 0) {
      std::fprintf(stderr, "%s --port SIM program failed\n", cli.c_str());
      fs::remove_all(dir);
      return 1;
    }
    times.push_back(s);
  }
  fs::remove_all(dir);
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("prescribed waits     %.3f s\n", waits);
  std::printf("program on SIM       %.3f s (median of %d; %.3f .. %.3f)\n", median, runs, times.front(),
              times.back());
  std::printf("ratio                %.3f (goal: 1.15 at most)\n", waits > 0 ? median / waits : 0.0);
  return 0;
}

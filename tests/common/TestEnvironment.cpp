// Every test process gets a settings folder, a state folder and a simulated chip of
// its own: ctest runs the cases of one program in parallel processes, and a shared
// store or chip file would let them overwrite each other.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct TestEnvironment {
  std::filesystem::path Home;

  TestEnvironment() {
    const char* base = std::getenv("PINWRIGHT_TEST_HOME");
    // A child that a test starts keeps what its parent (or the test) set up.
    if (!base || !*base || std::getenv("PINWRIGHT_TEST_ISOLATED")) return;
    ::setenv("PINWRIGHT_TEST_ISOLATED", "1", 1);
    std::string name = "p";
    name += std::to_string(::getpid());
    Home = std::filesystem::path(base) / name;
    std::error_code ec;
    std::filesystem::create_directories(Home / "config", ec);
    std::filesystem::create_directories(Home / "state", ec);
    ::setenv("XDG_CONFIG_HOME", (Home / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (Home / "state").c_str(), 1);
    ::setenv("PINWRIGHT_SIM_FILE", (Home / "sim.bin").c_str(), 1);
  }

  ~TestEnvironment() {
    if (Home.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(Home, ec);
  }
};

// Constructed before main and before any test touches the store or the chip.
TestEnvironment g_Environment;

}  // namespace

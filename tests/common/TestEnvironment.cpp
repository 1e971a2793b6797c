// Every test process gets a settings folder, a state folder and a simulated chip of
// its own: ctest runs the cases of one program in parallel processes, and a shared
// store or chip file would let them overwrite each other.
#include "platform/SysCalls.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct TestEnvironment {
  std::filesystem::path Home;

  TestEnvironment() {
    const char* base = pinwright::sys::getenv("PINWRIGHT_TEST_HOME");
    // A child that a test starts keeps what its parent (or the test) set up.
    if (!base || !*base || pinwright::sys::getenv("PINWRIGHT_TEST_ISOLATED")) return;
    pinwright::sys::setenv("PINWRIGHT_TEST_ISOLATED", "1");
    std::string name = "p";
    name += std::to_string(pinwright::sys::getpid());
    Home = std::filesystem::path(base) / name;
    std::error_code ec;
    std::filesystem::create_directories(Home / "config", ec);
    std::filesystem::create_directories(Home / "state", ec);
    pinwright::sys::setenv("XDG_CONFIG_HOME", (Home / "config").string().c_str());
    pinwright::sys::setenv("XDG_STATE_HOME", (Home / "state").string().c_str());
    // The machine's /etc/pinwright (an installed package) is no part of a test.
    pinwright::sys::setenv("XDG_CONFIG_DIRS", (Home / "config-dirs").string().c_str());
    pinwright::sys::setenv("PINWRIGHT_SIM_FILE", (Home / "sim.bin").string().c_str());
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

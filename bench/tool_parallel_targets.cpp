// Parallel production runs against one target: `pinwright-cli --ports SIM:1,...,SIM:N
// program --flash FW` as a whole process on the real clock, for N = 1, 2, 4, 8 and 16 (a
// full 12 KB image on every chip), each N run R times (default 3) and its median taken.
// Prints the wall time of each N and its ratio to N = 1; the goal is a ratio of 1.3 at most
// for 8 targets on a machine with at least 8 free cores (the targets mostly wait, so they
// must not serialise on a lock or on the busy-wait clock). Also prints the processors and
// the load average, since on a shared machine the figure says as much about the others.
//
//   build/release/bin/tool_parallel_targets [--runs R] [--cli PATH] [--targets 1,2,4,8,16]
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
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The wall time of one run in seconds, or a negative number when it failed.
double RunOnce(const std::string& cli, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{cli};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  for (auto& e : envCopy) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, cli.c_str(), &fa, nullptr, cargv.data(), cenv.data()) != 0) return -1;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string cli = (fs::path(argv[0]).parent_path() / "pinwright-cli").string();
  std::vector<int> counts = {1, 2, 4, 8, 16};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--cli")) cli = argv[i + 1];
    else if (!std::strcmp(argv[i], "--targets")) {
      counts.clear();
      for (const char* p = argv[i + 1]; *p;) {
        counts.push_back(std::max(1, std::min(16, std::atoi(p))));
        while (*p && *p != ',') ++p;
        if (*p) ++p;
      }
    }
  }
  char tmpl[] = "/tmp/pinwright-parallel-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  fs::create_directories(dir / "config");
  {
    std::mt19937 gen(26);
    std::string image(12288, '\0');
    for (auto& c : image) c = static_cast<char>(gen() & 0xFF);
    std::ofstream(dir / "fw.bin", std::ios::binary) << image;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("PINWRIGHT_", 0) == 0 || s.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
    env.push_back(s);
  }
  env.push_back("PINWRIGHT_SIM_FILE=" + (dir / "chip.bin").string());
  env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());

  std::printf("processors: %u, load average before: %s\n", std::thread::hardware_concurrency(), LoadAverage().c_str());
  std::printf("%8s  %10s  %8s\n", "targets", "seconds", "ratio");
  double single = 0;
  int rc = 0;
  for (int n : counts) {
    std::string ports;
    for (int k = 1; k <= n; ++k) {
      if (k > 1) ports += ',';
      ports += "SIM:";
      ports += std::to_string(k);
    }
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      const double s = RunOnce(cli, {"--quiet", "--ports", ports, "program", "--flash", (dir / "fw.bin").string()}, env);
      if (s < 0) {
        std::fprintf(stderr, "the run on %d targets failed\n", n);
        rc = 1;
        break;
      }
      times.push_back(s);
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    if (n == 1) single = median;
    std::printf("%8d  %10.3f  %8.2f\n", n, median, single > 0 ? median / single : 0.0);
    std::fflush(stdout);
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}

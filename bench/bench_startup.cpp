// Start-up time of the program window against a minimal Qt main window on the same X display:
// from starting the process to its first window being mapped, the programs started in turn
// so that a busy machine slows them alike. Prints the medians and the ratio to the minimal
// window (goal: 1.5 at most). A third program, the minimal window with one line of text,
// shows what the font set-up alone costs, which any window with text pays.
//
//   xvfb-run -a build/release/bin/bench_startup [--rounds N] [--program PATH]
//
// The program runs with its settings and simulated chip in a temporary folder. Run with
// --minimal-window (or --text-window), this program is the minimal main window itself.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MinimalWindow(int argc, char** argv, bool withText) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("minimal"));
  window.resize(486, 130);
  if (withText) window.setCentralWidget(new QLabel(QStringLiteral("Erase & Program All")));
  window.show();
  return app.exec();
}

// Waits for the next window mapped on the root (a client's own window, or its frame under a
// window manager). False after the time-out or when the connection broke.
bool WaitForMap(xcb_connection_t* x, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
      const bool mapped = (e->response_type & 0x7F) == XCB_MAP_NOTIFY;
      std::free(e);
      if (mapped) return true;
    }
    if (xcb_connection_has_error(x)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{xcb_get_file_descriptor(x), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

// Starts argv, waits for its window and ends it; the milliseconds from start to map, or -1.
double TimeOneStart(xcb_connection_t* x, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Forget maps from before this start.
  while (xcb_generic_event_t* e = xcb_poll_for_event(x)) std::free(e);
  pid_t pid = 0;
  const auto start = Clock::now();
  // The programs' own messages would bury the figures.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  const bool mapped = WaitForMap(x, 20000);
  const auto end = Clock::now();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!mapped) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void PrintLine(const char* name, const std::vector<double>& v) {
  std::printf("%-16s median %7.1f ms   min %7.1f ms   max %7.1f ms   (%zu starts)\n", name, Median(v),
              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--minimal-window") == 0) return MinimalWindow(argc, argv, false);
  if (argc > 1 && std::strcmp(argv[1], "--text-window") == 0) return MinimalWindow(argc, argv, true);

  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  std::string program = (self.parent_path() / "pinwright").string();
  int rounds = 15;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--program PATH]\n", argv[0]);
      return 2;
    }
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs an X display; try: xvfb-run -a %s\n", argv[0]);
    return 2;
  }
  if (::access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no program at %s\n", program.c_str());
    return 2;
  }

  // Settings and the simulated chip of the started program go to a folder of their own.
  char folder[] = "/tmp/pinwright-startup-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 2;
  const std::string home = folder;
  struct RemoveAtEnd {
    std::string path;
    ~RemoveAtEnd() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } removeAtEnd{home};
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("PINWRIGHT_SIM_FILE", (home + "/sim.bin").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);

  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "cannot connect to the X display\n");
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  struct Side {
    const char* name;
    std::vector<std::string> args;
    std::vector<double> times;
  };
  Side sides[] = {{"pinwright", {program}, {}},
                  {"minimal Qt 6", {self.string(), "--minimal-window"}, {}},
                  {"  with a label", {self.string(), "--text-window"}, {}}};
  // One start of each first, not counted: it fills the file cache for all.
  for (Side& side : sides) {
    if (TimeOneStart(x, side.args) < 0) {
      std::fprintf(stderr, "%s: no window within 20 s\n", side.name);
      return 1;
    }
  }
  for (int r = 0; r < rounds; ++r) {
    // In turn, each round starting with another, so no side always follows the same one.
    for (int k = 0; k < 3; ++k) {
      Side& side = sides[(r + k) % 3];
      const double ms = TimeOneStart(x, side.args);
      if (ms < 0) {
        std::fprintf(stderr, "%s: no window within 20 s\n", side.name);
        return 1;
      }
      side.times.push_back(ms);
    }
  }
  xcb_disconnect(x);

  std::printf("start of the process to its window mapped, %d rounds\n", rounds);
  for (const Side& side : sides) PrintLine(side.name, side.times);
  const double ratio = Median(sides[0].times) / Median(sides[1].times);
  std::printf("ratio to the minimal window %.2f (goal: at most 1.50) %s\n", ratio, ratio <= 1.5 ? "met" : "NOT MET");
  std::printf("ratio to the minimal window with a label %.2f\n", Median(sides[0].times) / Median(sides[2].times));
  return 0;
}

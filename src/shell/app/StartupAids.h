#pragma once
// Work the start-up does on second threads while the first builds the window, and what of it
// each system needs: on Linux the font configuration, the session bus and the image plugins;
// on Windows none of these is slow, and nothing is started.
#include <thread>
#include <vector>

namespace pinwright {

class TStartupAids {
 public:
  // Starts what needs neither the display nor the application object.
  TStartupAids();
  // Called once the application object exists: waits for what its first text needs and
  // starts what the window's building may overlap.
  void ApplicationMade();
  // Waits for every thread started; called while the application object still exists.
  void Finish();
  ~TStartupAids() { Finish(); }

  TStartupAids(const TStartupAids&) = delete;
  TStartupAids& operator=(const TStartupAids&) = delete;

 private:
  std::thread Before_;
  std::vector<std::thread> After_;
};

}  // namespace pinwright

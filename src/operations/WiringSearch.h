#pragma once
// Finds a cable's wiring by trying the wirings it can have: RESET, SCK and MOSI each on
// RTS, DTR or TxD (all three different), each inverted or not, MISO on CTS, DSR, RI or
// RLSD, inverted or not. A wiring answers when the target echoes the programming-enable
// instruction and then gives a plausible signature, the same in two reads.
//
// Only the reset pulse, the programming-enable instruction and the signature reads are
// sent: never an erase, a write, a fuse or a lock-bit instruction. One enable per output
// assignment serves all eight MISO choices at once (the bus hands over every input line
// of each sample), so the search costs 48 enables at the most; each comes right after a
// RESET edge and is never repeated out of step (TsISPBus::ProbeEnable), so no chip can
// take it for anything else. The signature is read only through a wiring that echoed.
// RESET is left released.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Wiring.h"

namespace pinwright {

enum class TSearchEnd : uint8_t {
  Found,          // at least one wiring answered
  NoInputChange,  // no input line ever changed
  NoEcho,         // inputs changed, but never as the echo
  NoSignature,    // the enable was echoed, but no plausible signature came
  Cancelled,
  PortError,      // the port cannot be opened
};

struct TWiringMatch {
  TWiring Wiring;
  uint16_t Signature = 0;
};

struct TSearchReport {
  TSearchEnd End = TSearchEnd::NoInputChange;
  std::vector<TWiringMatch> Matches;
  int OutputsTried = 0;  // output assignments probed
  int OutputsTotal = 0;
  std::string PortErrorText;
  // What happened, for the user: the wirings found, or what was seen.
  std::string Text() const;
};

class TWiringSearch {
 public:
  explicit TWiringSearch(TsISPBus& bus) : Bus_(bus) {}

  // Every wiring in the order tried: `first` (the presets), then `stored`, then the rest.
  static std::vector<TWiring> Candidates(const std::vector<TWiring>& first, const std::optional<TWiring>& stored);

  // Goes on past the first wiring that answers.
  bool All = false;
  // Called before each output assignment is probed (done of total so far); false stops
  // the search.
  std::function<bool(int done, int total, const TWiring& trying)> OnProgress;

  // Searches over the bus's port with its timing and device; the bus's wiring is tried
  // after `presets` and is what the bus has again afterwards.
  TSearchReport Run(const std::vector<TWiring>& presets);

 private:
  TsISPBus& Bus_;
};

// The signature is plausible: read without a wrong echo, not all ones or all zeros.
bool PlausibleSignature(int32_t signature);

}  // namespace pinwright

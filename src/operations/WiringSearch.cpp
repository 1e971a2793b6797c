/*
 * Tries wirings on a live bus in two stages: one programming enable for each output assignment,
 * then signature reads only for the MISO choices whose samples show the echo. Candidates sets the
 * order; Run groups that list by outputs, applies each group to the bus, decodes the recorded
 * samples and keeps the wirings confirmed. The bus belongs to the caller, so Run puts back the
 * wiring it noted at the start once RESET is released. What was seen on the way (inputs moving, an
 * echo, a match) decides the end that Text puts into words.
 */
#include "WiringSearch.h"

#include <algorithm>

#include "ControlLinePort.h"
#include "Format.h"

namespace pinwright {

namespace {

// Cuts a sample down to the four input lines, so that no other status bit passes for a changed
// input.
constexpr uint32_t kInputBits = MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON;

// MISO is left out: wirings that differ only there drive the outputs alike and can share one
// enable.
bool SameOutputs(const TWiring& a, const TWiring& b) {
  return a.Reset == b.Reset && a.SCK == b.SCK && a.MOSI == b.MOSI && a.ResetInverted == b.ResetInverted &&
         a.SCKInverted == b.SCKInverted && a.MOSIInverted == b.MOSIInverted;
}

uint32_t InputBit(TsDataIn line) {
  switch (line) {
    case csCTS: return MS_CTS_ON;
    case csDSR: return MS_DSR_ON;
    case csRing: return MS_RING_ON;
    case csRLSD: return MS_RLSD_ON;
  }
  return 0;
}

// The byte the samples give read from one input, most significant bit first.
uint8_t ByteOn(const uint32_t* samples, TsDataIn line, bool inverted) {
  uint8_t b = 0;
  // With inverted set, a line that is off gives a 1: off, on, off, on, off, off, on, on would be
  // on, off, on, off, on, on, off, off after inversion, which is 0xAC. The caller must supply
  // eight samples.
  for (int i = 0; i < 8; ++i) b = static_cast<uint8_t>(b << 1 | (((samples[i] & InputBit(line)) != 0) != inverted));
  return b;
}

}  // namespace

bool PlausibleSignature(int32_t signature) {
  // The value -1 is refused before the cut to 16 bits; the two values refused after it are what a
  // line stuck at one level would give.
  if (signature == -1) return false;
  const uint16_t s = static_cast<uint16_t>(signature);
  return s != 0xFFFF && s != 0x0000;
}

// The order matters because the first wiring that answers ends the search unless All is set. A
// duplicate keeps its earliest place. The loops alone give 6 line orders x 8 output polarities x 8
// MISO choices = 384 wirings.
std::vector<TWiring> TWiringSearch::Candidates(const std::vector<TWiring>& first, const std::optional<TWiring>& stored) {
  std::vector<TWiring> list;
  auto add = [&](const TWiring& w) {
    if (std::find(list.begin(), list.end(), w) == list.end()) list.push_back(w);
  };
  for (const TWiring& w : first) add(w);
  if (stored) add(*stored);
  const TsDataOut outs[3] = {csRTS, csDTR, csTXD};
  for (TsDataOut reset : outs) {
    for (TsDataOut sck : outs) {
      for (TsDataOut mosi : outs) {
        if (reset == sck || reset == mosi || sck == mosi) continue;
        for (int inv = 0; inv < 8; ++inv) {
          for (TsDataIn miso : {csCTS, csDSR, csRing, csRLSD}) {
            for (bool misoInv : {false, true}) {
              // Bits 0, 1 and 2 of inv invert RESET, SCK and MOSI: inv = 5 inverts RESET and MOSI
              // but not SCK.
              TWiring w{reset, sck, mosi, miso, (inv & 1) != 0, (inv & 2) != 0, (inv & 4) != 0, misoInv};
              add(w);
            }
          }
        }
      }
    }
  }
  return list;
}

TSearchReport TWiringSearch::Run(const std::vector<TWiring>& presets) {
  TSearchReport report;
  const std::optional<TWiring> original = WiringOf(Bus_);
  const std::vector<TWiring> candidates = Candidates(presets, original);
  // The output assignments in the order their first wiring comes, each with its MISO
  // choices in their order.
  struct Group {
    // A copy of the group's first wiring; its MISO fields play no part in the grouping.
    TWiring Outputs;
    std::vector<TWiring> Wirings;
  };
  std::vector<Group> groups;
  for (const TWiring& w : candidates) {
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return SameOutputs(x.Outputs, w); });
    if (g == groups.end()) {
      groups.push_back({w, {}});
      // push_back may move the elements, so the iterator is taken anew.
      g = groups.end() - 1;
    }
    g->Wirings.push_back(w);
  }
  report.OutputsTotal = static_cast<int>(groups.size());

  // A port already open is used as it is. On failure the wiring has not been touched yet, so there
  // is nothing to restore.
  if (!Bus_.IsOpen() && !Bus_.Open()) {
    report.End = TSearchEnd::PortError;
    report.PortErrorText = Bus_.Port() + ": " + Bus_.LastOpenErrorText();
    return report;
  }

  std::vector<uint32_t> samples;
  std::optional<uint32_t> firstInputs;
  bool inputsChanged = false, echoed = false, cancelled = false;
  for (const Group& group : groups) {
    // Asked before this group is applied to the bus; the first call gets 0 as the number done.
    if (OnProgress && !OnProgress(report.OutputsTried, report.OutputsTotal, group.Outputs)) {
      cancelled = true;
      break;
    }
    ApplyWiring(Bus_, group.Outputs);
    samples.clear();
    // Attached for the enable only: the echo test needs just those samples, and the bus must not
    // keep a pointer to this local vector.
    Bus_.SetStatusSink(&samples);
    Bus_.ProbeEnable();
    Bus_.SetStatusSink(nullptr);
    Bus_.LeaveReset();
    ++report.OutputsTried;
    // Leaves the loop but not the method, so the bus's settings are still restored below.
    if (Bus_.LinkLost()) {
      report.End = TSearchEnd::PortError;
      report.PortErrorText = Bus_.LinkLostText();
      break;
    }
    for (uint32_t s : samples) {
      // The reference is the first sample of the whole search, so a line that differs only between
      // two groups also counts as changed.
      if (!firstInputs) firstInputs = s & kInputBits;
      if ((s & kInputBits) != *firstInputs) inputsChanged = true;
    }
    // The enable samples MISO in its third slot only: eight samples, the echo.
    const uint8_t expected = static_cast<uint8_t>(AVRTypes[static_cast<size_t>(Bus_.Device())].ProgEnableCmd >> 16);
    bool found = false;
    for (const TWiring& w : group.Wirings) {
      bool echo = false;
      // Any other number of samples counts as no echo. A line that never moved decodes as 0x00 or
      // 0xFF.
      if (samples.size() == 8) echo = ByteOn(samples.data(), w.MISO, w.MISOInverted) == expected;
      if (!echo) continue;
      echoed = true;
      // A clean start for the signature: a reset pulse, then two reads (each enables first).
      ApplyWiring(Bus_, w);
      Bus_.ResetTarget();
      const int32_t first = Bus_.ReadSignature();
      const int32_t second = Bus_.ReadSignature();
      Bus_.LeaveReset();
      if (PlausibleSignature(first) && first == second) {
        report.Matches.push_back({w, static_cast<uint16_t>(first)});
        found = true;
        // Leaves the MISO loop only; the same test after that loop ends the search over the
        // groups.
        if (!All) break;
      }
    }
    if (found && !All) break;
  }

  // RESET is released on the lines found, else on the bus's own; the bus keeps its settings
  // (they are changed without driving a line).
  if (!report.Matches.empty()) ApplyWiring(Bus_, report.Matches.front().Wiring);
  else if (original) ApplyWiring(Bus_, *original);
  Bus_.LeaveReset();
  if (original) ApplyWiring(Bus_, *original);

  if (report.End == TSearchEnd::PortError) return report;
  // The strongest evidence wins: a search with All set that is cancelled after a match still ends
  // as Found, and an echo outranks inputs that merely changed.
  if (!report.Matches.empty()) report.End = TSearchEnd::Found;
  else if (cancelled) report.End = TSearchEnd::Cancelled;
  else if (echoed) report.End = TSearchEnd::NoSignature;
  else if (inputsChanged) report.End = TSearchEnd::NoEcho;
  else report.End = TSearchEnd::NoInputChange;
  return report;
}

std::string TSearchReport::Text() const {
  switch (End) {
    case TSearchEnd::Found: {
      std::string text;
      for (const TWiringMatch& m : Matches) {
        // One line for each match, in the order tried; the signature is padded to four digits, so
        // 0x00F3 shows as 00f3.
        text += "The target answers with " + DescribeWiringLong(m.Wiring) +
                FormatLower(" (signature %.4x)", static_cast<unsigned>(m.Signature)) + "\n";
      }
      return text;
    }
    case TSearchEnd::NoInputChange:
      return "No wiring answered: no input line ever changed (no target, no power, or MISO not connected).\n";
    case TSearchEnd::NoEcho:
      return "No wiring answered: inputs changed but never echoed (the clock or data lines are on other pins).\n";
    case TSearchEnd::NoSignature:
      return "No wiring answered: the programming enable was echoed, but no plausible signature was read.\n";
    case TSearchEnd::Cancelled:
      return Format("The search was cancelled after %d of %d output assignments.\n", OutputsTried, OutputsTotal);
    case TSearchEnd::PortError:
      return "The search cannot run: " + PortErrorText + "\n";
  }
  return {};
}

}  // namespace pinwright

#pragma once
// The simulated target "SIM": a pin-level AT89S5253 behind a serial adapter wired the
// default way, so the bus's default settings talk to it and a wrong line or polarity
// fails as it would on a bench. The wiring and the bit framing are IspTargetModel's; this
// is the chip: its frame lengths, its answers and its memories. The enable frame answers
// 53h in its third slot, the signature read echoes 28h in its second, reads give their
// data; every other slot leaves MISO high (FFh). A frame out of step therefore gets no
// 53h back.
//
// Outside programming mode only the enable frame AC 53 xx xx is acted on; programming
// mode ends when RESET goes low.
//
// Instructions (programming mode):
//   AC 53 xx xx        programming enable
//   AC 80 xx xx        chip erase (50 ms): every memory byte FF, lock bits cleared, fuses kept
//   AC 1f xx xx        fuse write, second byte 0001 ffff (10h-1Fh): fuse bits := ffff
//   AC e7 xx xx        lock-bit write, second byte 1110 0lll (E0h-E7h): lock bits := lll
//   (any other second byte of AC is ignored, in particular 00h-0Fh, which could not tell a
//    fuse write from a lock-bit write)
//   28 xx aa in        signature byte at aa: 30h 1E, 31h 73, 32h FF, others FF
//   20 hh ll in        program memory byte        40 hh ll dd  write it (write cycle)
//   A0 hh ll in        data memory byte           C0 hh ll dd  write it (write cycle)
//   22 xx aa in        user signature byte aa&3F  42 xx aa dd  write it (write cycle)
//   30 hh ll in*64     program page (ll & C0)     50 hh ll dd*64  write it
//   B0 hh ll in*32     data page (ll & E0)        D0 hh ll dd*32  write it
//   32 xx xx in*64     user signature page        52 xx xx dd*64  write it
//   21 xx xx in        fuse bits: F0h | fuses     24 xx xx in  lock bits: F8h | lock bits
// Program addresses are taken modulo 4000h and those from 3000h on do not exist (read FF,
// writes ignored); data addresses modulo 800h. Lock bits are stored and read back only:
// they restrict no read or write. Fuse and lock-bit writes take effect at once.
//
// A byte or page write lasts the write cycle (default 4 ms, clock time); while it runs a
// read of a location being written returns the new byte with bit 7 inverted, and further
// write or erase instructions are ignored. A chip erase reads as 7Fh everywhere until it
// is done. Time is ActiveClock().Nanoseconds().
//
// Memory persists in a file (PINWRIGHT_SIM_FILE, or
// ${XDG_STATE_HOME:-~/.local/state}/pinwright/sim-at89s5253.bin). The chip works in
// memory and saves the file atomically (through the file writer) at most once every
// kSaveInterval while writes go on, then when a port closes, when a device action ends
// (ControlLinePort::SaveState) and when the model goes away: a process killed outright
// loses at most the last half second of writes, never the file. A missing file gives an
// erased chip; a file that is there but no simulated chip's file of the right length and
// checksum is refused (Ready() false, LoadProblem() says why) and never overwritten.
// Each model instance keeps its own memory, file and save times. Each process keeps its
// own model, read once: two programs using "SIM" at the same time overwrite each other's
// file, the last save winning.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IspTargetModel.h"

namespace pinwright {

enum class SimMemory : uint8_t { Program, Data, UserSig };

class SimulatedTarget final : public IspTargetModel {
 public:
  static constexpr size_t kProgMemSize = 12288;
  static constexpr size_t kDataMemSize = 2048;
  static constexpr size_t kUserSigSize = 64;
  static constexpr size_t kProgPageSize = 64;
  static constexpr size_t kDataPageSize = 32;
  static constexpr size_t kUserPageSize = 64;
  static constexpr uint8_t kFreshFuses = 0x0F;    // four fuse bits, bits 3-0
  static constexpr uint8_t kErasedLockBits = 0x00;  // three lock bits, bits 2-0
  static constexpr int64_t kDefaultWriteCycleNs = 4'000'000;
  static constexpr int64_t kDefaultEraseTimeNs = 50'000'000;
  // The longest time a change waits for its save while frames come (active clock).
  static constexpr int64_t kSaveIntervalNs = 500'000'000;

  // An erased chip with no file: nothing is saved.
  SimulatedTarget();
  // A chip whose memory lives in filePath (loaded now; missing = erased, damaged =
  // refused, see Ready()).
  explicit SimulatedTarget(std::string filePath);
  // Flush()es.
  ~SimulatedTarget() override;
  SimulatedTarget(const SimulatedTarget&) = delete;
  SimulatedTarget& operator=(const SimulatedTarget&) = delete;

  // True while a write cycle or an erase runs at the clock's present time.
  bool Busy();

  // --- Memory, for tests (a write cycle that has run its time is finished first) ---
  std::array<uint8_t, kProgMemSize>& ProgMem();
  std::array<uint8_t, kDataMemSize>& DataMem();
  std::array<uint8_t, kUserSigSize>& UserSig();
  uint8_t Fuses();
  void SetFuses(uint8_t bits);      // keeps bits 3-0
  uint8_t LockBits();
  void SetLockBits(uint8_t bits);   // keeps bits 2-0
  // A fresh erased chip: every memory byte FF, fresh fuses, lock bits cleared.
  void EraseMemory();
  // Everything but the memory back to power-on: lines idle, out of programming mode,
  // no write cycle, no faults, default timing, no OnFrame.
  void ResetState();

  // --- Timing ---
  int64_t WriteCycleNs() const { return WriteCycleNs_; }
  void SetWriteCycleNs(int64_t ns);
  int64_t EraseTimeNs() const { return EraseTimeNs_; }
  void SetEraseTimeNs(int64_t ns);

  // --- Faults ---
  // The next `attempts` page writes (of `memory`, or any memory when empty; of the page
  // starting at `pageAddress`, or any page when negative) are received but not taken.
  void SetPageWriteFault(int attempts, std::optional<SimMemory> memory = std::nullopt,
                         int pageAddress = -1);
  int PageWriteFaultsLeft() const { return PageFaultsLeft_; }
  // Reads of that location (byte and page reads) return `value` ...
  void AddReadFaultValue(SimMemory memory, uint32_t address, uint8_t value);
  // ... or the stored byte XOR `mask`.
  void AddReadFaultXor(SimMemory memory, uint32_t address, uint8_t mask);
  // (SetMisoStuck and SetLateStart are the pin faults of IspTargetModel.)
  void ClearFaults();

  // --- Observation ---
  uint64_t PageWritesTaken() const { return PageWritesTaken_; }

  // --- Persistence ---
  const std::string& FilePath() const { return FilePath_; }
  // Later saves go there; does not load.
  void SetFilePath(std::string path) {
    FilePath_ = std::move(path);
    SaveError_.clear();
    LoadProblem_.clear();
  }
  // Reads the file; false (and an erased chip) when it is missing or damaged, and for a
  // damaged one LoadProblem() says why.
  bool Load();
  // Why the file was refused at the last Load: the file, what is wrong (its length and
  // the length a chip's file has), what to do. Empty when it was read or is missing.
  const std::string& LoadProblem() const { return LoadProblem_; }
  // Whether the chip can be used: true unless its file was refused, in which case the
  // file is read again first (the user may have removed or mended it meanwhile).
  bool Ready();
  // Writes the file atomically (temporary file, then rename); false when it cannot, and
  // when what stands at the path is no simulated chip's file (it is left as it is).
  // With no file path there is nothing to do, and it returns true.
  bool Save();
  // Saves when anything changed since the last load or save.
  bool SaveIfChanged();
  // Why the last save failed ("permission denied", ...); empty once one succeeds.
  const std::string& SaveError() const { return SaveError_; }
  // Finishes a write cycle in progress at once (the chip keeps its power) and saves if
  // anything changed. Run at process exit for the shared model.
  bool Flush();
  // PINWRIGHT_SIM_FILE if set and not empty, else
  // ${XDG_STATE_HOME:-$HOME/.local/state}/pinwright/sim-at89s5253.bin; empty when neither
  // XDG_STATE_HOME nor HOME gives a place.
  static std::string DefaultFilePath();

 private:
  struct ReadFault {
    SimMemory Memory;
    uint32_t Address;
    bool UseValue;
    uint8_t Value;
  };
  struct WriteCycle {
    bool Erase = false;
    SimMemory Memory = SimMemory::Program;
    uint32_t Address = 0;  // first location written
    std::vector<uint8_t> Bytes;
    int64_t EndNs = 0;
  };

  size_t FrameLength(const std::vector<uint8_t>& frame) const override;
  uint8_t SlotOutput(const std::vector<uint8_t>& frame, size_t slot) override;
  void FrameComplete(const std::vector<uint8_t>& frame) override;
  void ActOnFrame(const std::vector<uint8_t>& frame);
  void Settle() override;
  void Commit();
  // The memory changed: the save falls due kSaveIntervalNs after the first unsaved change.
  void MarkChanged();
  void SaveIfDue();
  uint8_t ReadLocation(SimMemory memory, uint32_t address);
  void StartWrite(SimMemory memory, uint32_t address, std::vector<uint8_t> bytes, bool page);

  // memory
  std::array<uint8_t, kProgMemSize> Prog_{};
  std::array<uint8_t, kDataMemSize> Data_{};
  std::array<uint8_t, kUserSigSize> User_{};
  uint8_t Fuses_ = kFreshFuses;
  uint8_t Lock_ = kErasedLockBits;
  bool Changed_ = false;
  int64_t ChangedSinceNs_ = 0;  // the first change not saved (or the last failed save)
  std::string FilePath_;
  std::string SaveError_;
  std::string LoadProblem_;

  // timing
  std::optional<WriteCycle> Cycle_;
  int64_t WriteCycleNs_ = kDefaultWriteCycleNs;
  int64_t EraseTimeNs_ = kDefaultEraseTimeNs;

  // faults
  int PageFaultsLeft_ = 0;
  std::optional<SimMemory> PageFaultMemory_;
  int PageFaultAddress_ = -1;
  std::vector<ReadFault> ReadFaults_;
  uint64_t PageWritesTaken_ = 0;
};

// The one model the "SIM" ports bind to; created on first use from DefaultFilePath().
std::shared_ptr<SimulatedTarget> SharedSimulatedTarget();
// Why the shared model could not keep its memory in its file; empty when it could, or
// when no "SIM" port was used.
std::string SharedSimulatedTargetSaveError();

enum class SimStart : uint8_t { FromFile, Erased };
// Saves the shared model if changed, points it at DefaultFilePath() again (re-reading
// PINWRIGHT_SIM_FILE), resets its state and faults, and loads its memory from that file
// (FromFile) or makes it a fresh erased chip (Erased). The same object stays shared, so
// ports already bound to it keep working.
void ResetSharedSimulatedTarget(SimStart start = SimStart::FromFile);

}  // namespace pinwright

/*
 * Plays the chip's side of the programming protocol and keeps its memories in a file. SlotOutput
 * answers while a frame is coming in, and FrameComplete passes the whole frame to ActOnFrame. A
 * memory write or chip erase is only parked in Cycle_ with an end time; Settle moves it into the
 * arrays through Commit once the clock has reached that time. Commit marks the memory changed, and
 * Save writes one image with a CRC at its end. A file that Load refuses is left alone by Save.
 */
#include "SimulatedTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include "SysCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Clock.h"
#include "store/FileWriter.h"

namespace pinwright {

namespace {

// File layout: magic, program memory, data memory, user signature, fuses, lock bits,
// then a CRC-32 of everything before it (little endian).
constexpr char kMagic[8] = {'P', 'W', 'S', 'I', 'M', '5', '2', '1'};
// 8 + 12288 + 2048 + 64 + 2 gives a body of 14410 bytes, and the checksum brings the file to
// 14414. Load and Save must keep the same order and sizes.
constexpr size_t kBodySize = sizeof(kMagic) + SimulatedTarget::kProgMemSize +
                             SimulatedTarget::kDataMemSize + SimulatedTarget::kUserSigSize + 2;
constexpr size_t kFileSize = kBodySize + 4;

uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string EnvValue(const char* name) {
  const char* v = sys::getenv(name);
  return v ? std::string(v) : std::string();
}

// Creates every missing folder of `dir` with mode 0700.
bool MakeFolders(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st{};
  if (sys::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of(sys::PathSeparators());
  // The parent is made first. The test slash > 0 ends the recursion at the root: /a/b leads to /a,
  // whose only slash is at 0.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash))) return false;
  return sys::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}


}  // namespace

// ---------------------------------------------------------------------------------------

SimulatedTarget::SimulatedTarget() { EraseMemory(); Changed_ = false; }

SimulatedTarget::SimulatedTarget(std::string filePath) : FilePath_(std::move(filePath)) { Load(); }

SimulatedTarget::~SimulatedTarget() { Flush(); }

bool SimulatedTarget::Flush() {
  // Committed even before its end time, so that the bytes reach the arrays and the save that
  // follows includes them.
  if (Cycle_) Commit();
  return SaveIfChanged();
}

bool SimulatedTarget::Busy() {
  Settle();
  return Cycle_.has_value();
}

// --- serial interface ------------------------------------------------------------------

size_t SimulatedTarget::FrameLength(const std::vector<uint8_t>& frame) const {
  // Until the first byte is known, and outside programming mode, a frame counts as 4 bytes. Page
  // instructions add the page to three leading bytes: 3 + 64 = 67 for program memory, 3 + 32 = 35
  // for data memory.
  if (frame.empty() || !InProgrammingMode()) return 4;
  switch (frame[0]) {
    case 0x30: case 0x50: return 3 + kProgPageSize;
    case 0xB0: case 0xD0: return 3 + kDataPageSize;
    case 0x32: case 0x52: return 3 + kUserPageSize;
    default: return 4;
  }
}

uint8_t SimulatedTarget::SlotOutput(const std::vector<uint8_t>& frame, size_t slot) {
  // Slots with nothing to say leave MISO high.
  constexpr uint8_t kIdle = 0xFF;
  // Tested before the mode check, since this answer is due while the chip is still outside
  // programming mode. The frame holds the bytes received so far, hence the size of 2 at slot 2.
  if (slot == 2 && frame.size() == 2 && frame[0] == 0xAC && frame[1] == 0x53) return 0x53;
  if (!InProgrammingMode() || frame.empty()) return kIdle;
  const uint8_t op = frame[0];
  if (slot == 1 && op == 0x28) return 0x28;
  if (slot < 3 || frame.size() < 3) return kIdle;
  const uint32_t addr16 = (static_cast<uint32_t>(frame[1]) << 8) | frame[2];
  if (slot == 3) {
    switch (op) {
      case 0x28:
        switch (frame[2]) {
          case 0x30: return 0x1E;
          case 0x31: return 0x73;
          default: return kIdle;
        }
      case 0x20: return ReadLocation(SimMemory::Program, addr16);
      case 0xA0: return ReadLocation(SimMemory::Data, addr16);
      case 0x22: return ReadLocation(SimMemory::UserSig, frame[2]);
      case 0x21: Settle(); return static_cast<uint8_t>(0xF0 | Fuses_);
      case 0x24: Settle(); return static_cast<uint8_t>(0xF8 | Lock_);
      default: break;
    }
  }
  const uint32_t i = static_cast<uint32_t>(slot - 3);
  switch (op) {
    case 0x30:
      // The low six address bits are dropped and slot 3 gives the first byte: for address 1234h,
      // slot 13 (i = 10) reads 120Ah. Each slot reads anew, so a write cycle that ends during the
      // page shows from the next slot on.
      if (i < kProgPageSize) return ReadLocation(SimMemory::Program, (addr16 & 0xFFC0) + i);
      break;
    case 0xB0:
      if (i < kDataPageSize) return ReadLocation(SimMemory::Data, (addr16 & 0xFFE0) + i);
      break;
    case 0x32:
      if (i < kUserPageSize) return ReadLocation(SimMemory::UserSig, i);
      break;
    default: break;
  }
  return kIdle;
}

// Settles first so that a cycle whose time is up reads as finished. The address is reduced before
// it is compared with the running cycle and the faults. The cycle's answer returns early, so
// faults do not alter polling results.
uint8_t SimulatedTarget::ReadLocation(SimMemory memory, uint32_t address) {
  Settle();
  uint8_t value = 0xFF;
  bool exists = true;
  switch (memory) {
    case SimMemory::Program:
      address &= 0x3FFF;
      exists = address < kProgMemSize;
      if (exists) value = Prog_[address];
      break;
    case SimMemory::Data:
      address &= 0x07FF;
      value = Data_[address];
      break;
    case SimMemory::UserSig:
      address &= 0x3F;
      value = User_[address];
      break;
  }
  if (!exists) return 0xFF;
  if (Cycle_) {
    // Data polling: the location being written shows the new byte with bit 7 inverted.
    if (Cycle_->Erase) return 0x7F;
    if (Cycle_->Memory == memory && address >= Cycle_->Address &&
        address < Cycle_->Address + Cycle_->Bytes.size()) {
      return static_cast<uint8_t>(Cycle_->Bytes[address - Cycle_->Address] ^ 0x80);
    }
  }
  // Faults apply in the order they were added, each to the result so far: value 55h then mask 01h
  // gives 54h, the other order 55h. Their addresses must be in reduced form, 0 rather than 4000h.
  for (const ReadFault& f : ReadFaults_) {
    if (f.Memory == memory && f.Address == address) {
      value = f.UseValue ? f.Value : static_cast<uint8_t>(value ^ f.Value);
    }
  }
  return value;
}

void SimulatedTarget::FrameComplete(const std::vector<uint8_t>& frame) {
  ActOnFrame(frame);
  SaveIfDue();
}

void SimulatedTarget::ActOnFrame(const std::vector<uint8_t>& frame) {
  const uint8_t op = frame[0];
  if (!InProgrammingMode()) {
    if (op == 0xAC && frame[1] == 0x53) EnterProgrammingMode();
    return;
  }
  // Without this, a cycle whose time has passed but which nothing has looked at since would still
  // count as busy, and a new write would be dropped.
  Settle();
  const uint32_t addr16 = (static_cast<uint32_t>(frame[1]) << 8) | frame[2];
  auto pageBytes = [&frame]() { return std::vector<uint8_t>(frame.begin() + 3, frame.end()); };
  switch (op) {
    case 0xAC: {
      const uint8_t b = frame[1];
      if (b == 0x53) break;
      if (b == 0x80) {
        if (Cycle_) break;  // busy: ignored
        WriteCycle c;
        c.Erase = true;
        c.EndNs = ActiveClock().Nanoseconds() + EraseTimeNs_;
        Cycle_ = std::move(c);
      } else if ((b & 0xF0) == 0x10) {
        // Second byte 1Ah sets the fuses to 0Ah. Neither fuse nor lock-bit writes check for a
        // running cycle, and an erase that finishes later still resets the lock bits.
        Fuses_ = b & 0x0F;
        MarkChanged();
      } else if ((b & 0xF8) == 0xE0) {
        Lock_ = b & 0x07;
        MarkChanged();
      }
      break;
    }
    case 0x40: {
      uint32_t a = addr16 & 0x3FFF;
      if (a < kProgMemSize) StartWrite(SimMemory::Program, a, {frame[3]}, false);
      break;
    }
    case 0xC0: StartWrite(SimMemory::Data, addr16 & 0x07FF, {frame[3]}, false); break;
    case 0x42: StartWrite(SimMemory::UserSig, frame[2] & 0x3F, {frame[3]}, false); break;
    case 0x50: {
      // The mask takes the address modulo 4000h and aligns it to 64 bytes: 1234h becomes 1200h.
      // The last page taken starts at 2FC0h and ends exactly with the array; 3010h becomes 3000h
      // and is ignored.
      uint32_t a = addr16 & 0x3FC0;
      if (a < kProgMemSize) StartWrite(SimMemory::Program, a, pageBytes(), true);
      break;
    }
    case 0xD0: StartWrite(SimMemory::Data, addr16 & 0x07E0, pageBytes(), true); break;
    case 0x52: StartWrite(SimMemory::UserSig, 0, pageBytes(), true); break;
    default: break;
  }
}

void SimulatedTarget::StartWrite(SimMemory memory, uint32_t address, std::vector<uint8_t> bytes,
                                 bool page) {
  if (Cycle_) return;  // busy: ignored
  // An injected fault uses up one attempt and starts no cycle, so the old bytes stay and the chip
  // is not busy. Byte writes do not use attempts up. The fault address must be the page's start:
  // 1200h, not 1234h.
  if (page && PageFaultsLeft_ > 0 && (!PageFaultMemory_ || *PageFaultMemory_ == memory) &&
      (PageFaultAddress_ < 0 || static_cast<uint32_t>(PageFaultAddress_) == address)) {
    --PageFaultsLeft_;
    return;
  }
  if (page) ++PageWritesTaken_;
  WriteCycle c;
  c.Memory = memory;
  c.Address = address;
  c.Bytes = std::move(bytes);
  c.EndNs = ActiveClock().Nanoseconds() + WriteCycleNs_;
  Cycle_ = std::move(c);
}

// There is no timer: a cycle ends when something next looks. With a write time of 0 the end is
// already reached at that look.
void SimulatedTarget::Settle() {
  if (Cycle_ && ActiveClock().Nanoseconds() >= Cycle_->EndNs) Commit();
}

void SimulatedTarget::Commit() {
  if (!Cycle_) return;
  WriteCycle c = std::move(*Cycle_);
  Cycle_.reset();
  if (c.Erase) {
    Prog_.fill(0xFF);
    Data_.fill(0xFF);
    User_.fill(0xFF);
    Lock_ = kErasedLockBits;
  } else {
    uint8_t* mem = c.Memory == SimMemory::Program ? Prog_.data()
                   : c.Memory == SimMemory::Data  ? Data_.data()
                                                  : User_.data();
    // The range fits without a check here because ActOnFrame has reduced and aligned the address
    // before StartWrite.
    std::copy(c.Bytes.begin(), c.Bytes.end(), mem + c.Address);
  }
  MarkChanged();
}

void SimulatedTarget::MarkChanged() {
  // Only the first unsaved change sets the time, so steady writing cannot keep pushing the save
  // back.
  if (!Changed_) ChangedSinceNs_ = ActiveClock().Nanoseconds();
  Changed_ = true;
}

void SimulatedTarget::SaveIfDue() {
  if (!Changed_) return;
  const int64_t now = ActiveClock().Nanoseconds();
  // A clock that went back (another clock installed) counts as the time having passed.
  if (now - ChangedSinceNs_ >= kSaveIntervalNs || now < ChangedSinceNs_) Save();
}

// --- memory ----------------------------------------------------------------------------

std::array<uint8_t, SimulatedTarget::kProgMemSize>& SimulatedTarget::ProgMem() {
  Settle();
  return Prog_;
}

std::array<uint8_t, SimulatedTarget::kDataMemSize>& SimulatedTarget::DataMem() {
  Settle();
  return Data_;
}

std::array<uint8_t, SimulatedTarget::kUserSigSize>& SimulatedTarget::UserSig() {
  Settle();
  return User_;
}

uint8_t SimulatedTarget::Fuses() {
  Settle();
  return Fuses_;
}

void SimulatedTarget::SetFuses(uint8_t bits) {
  Fuses_ = bits & 0x0F;
  MarkChanged();
}

uint8_t SimulatedTarget::LockBits() {
  Settle();
  return Lock_;
}

void SimulatedTarget::SetLockBits(uint8_t bits) {
  Lock_ = bits & 0x07;
  MarkChanged();
}

// A running cycle is dropped, not committed, or its bytes would land in the fresh chip later.
// Unlike the chip erase instruction, this resets the fuses too. The memory then counts as changed;
// Load and the default constructor clear that mark themselves.
void SimulatedTarget::EraseMemory() {
  Cycle_.reset();
  Prog_.fill(0xFF);
  Data_.fill(0xFF);
  User_.fill(0xFF);
  Fuses_ = kFreshFuses;
  Lock_ = kErasedLockBits;
  MarkChanged();
}

void SimulatedTarget::ResetState() {
  ResetPins();
  if (Cycle_) Commit();
  WriteCycleNs_ = kDefaultWriteCycleNs;
  EraseTimeNs_ = kDefaultEraseTimeNs;
  ClearFaults();
  PageWritesTaken_ = 0;
}

void SimulatedTarget::SetWriteCycleNs(int64_t ns) { WriteCycleNs_ = std::max<int64_t>(0, ns); }
void SimulatedTarget::SetEraseTimeNs(int64_t ns) { EraseTimeNs_ = std::max<int64_t>(0, ns); }

// --- faults ----------------------------------------------------------------------------

void SimulatedTarget::SetPageWriteFault(int attempts, std::optional<SimMemory> memory,
                                        int pageAddress) {
  PageFaultsLeft_ = std::max(0, attempts);
  PageFaultMemory_ = memory;
  PageFaultAddress_ = pageAddress;
}

void SimulatedTarget::AddReadFaultValue(SimMemory memory, uint32_t address, uint8_t value) {
  ReadFaults_.push_back({memory, address, true, value});
}

void SimulatedTarget::AddReadFaultXor(SimMemory memory, uint32_t address, uint8_t mask) {
  ReadFaults_.push_back({memory, address, false, mask});
}

void SimulatedTarget::ClearFaults() {
  PageFaultsLeft_ = 0;
  PageFaultMemory_.reset();
  PageFaultAddress_ = -1;
  ReadFaults_.clear();
  ClearPinFaults();
}

// --- persistence -----------------------------------------------------------------------

namespace {

// What stands at the chip's path, and of a regular file its length and first bytes.
struct FileLook {
  enum Kind { Missing, Regular, Folder, Stream, Unreadable } What = Missing;
  std::string Error;  // Unreadable: the system's reason
  size_t Length = 0;
  std::vector<uint8_t> Bytes;  // up to the number asked for
};

FileLook LookAt(const std::string& path, size_t want) {
  FileLook look;
  // O_NONBLOCK keeps the open from waiting for a writer when a pipe stands at the path.
  int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Also a path through a file: nothing can be there, and the save will say why.
    if (errno == ENOENT || errno == ENOTDIR) return look;
    look.Error = InputFileProblem(path);
    look.What = look.Error == "is a folder" ? FileLook::Folder : FileLook::Unreadable;
    if (look.Error.empty()) look.Error = "it cannot be read";
    return look;
  }
  struct stat st{};
  if (sys::fstat(fd, &st) != 0) {
    look.What = FileLook::Unreadable;
    look.Error = "it cannot be read";
  } else if (S_ISDIR(st.st_mode)) {
    look.What = FileLook::Folder;
  } else if (!S_ISREG(st.st_mode)) {
    // A device or a pipe (/dev/null for a chip that keeps nothing) is written in place
    // and never read: it could block or never end.
    look.What = FileLook::Stream;
  } else {
    look.What = FileLook::Regular;
    look.Length = static_cast<size_t>(st.st_size);
  }
  look.Bytes.resize(want);
  size_t got = 0;
  while (look.What == FileLook::Regular && got < want) {
    ssize_t r = sys::read(fd, look.Bytes.data() + got, want - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      look.What = FileLook::Unreadable;
      look.Error = "it cannot be read";
    }
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  look.Bytes.resize(got);
  sys::close(fd);
  return look;
}

// Why what stands at the path may not be taken for the chip or overwritten by it; empty
// when it may (nothing there, a device or pipe, a chip's file of the right length). The
// checksum is not looked at.
std::string NotAChipFile(const FileLook& look) {
  switch (look.What) {
    case FileLook::Missing:
    case FileLook::Stream: return "";
    case FileLook::Folder: return "it is a folder";
    case FileLook::Unreadable: return look.Error;
    case FileLook::Regular: break;
  }
  if (look.Length != kFileSize)
    return "it is " + std::to_string(look.Length) + " bytes long, where a simulated chip's file is " +
           std::to_string(kFileSize);
  // The size test comes before memcmp because a file cut short after its length was taken can
  // yield fewer than 8 bytes.
  if (look.Bytes.size() < sizeof(kMagic) || std::memcmp(look.Bytes.data(), kMagic, sizeof(kMagic)) != 0)
    return "it is not a simulated chip's file";
  return "";
}

}  // namespace

bool SimulatedTarget::Load() {
  Cycle_.reset();
  // Erased first, so a return of false leaves an erased chip whichever check failed. EraseMemory
  // marks a change; clearing the mark keeps loading alone from causing a save.
  EraseMemory();
  Changed_ = false;
  LoadProblem_.clear();
  if (FilePath_.empty()) return false;
  // One byte more than a chip's file is asked for: a file that grows after its length was taken
  // gives 14415 bytes and fails the length test below.
  const FileLook look = LookAt(FilePath_, kFileSize + 1);
  std::string why = NotAChipFile(look);
  if (why.empty() && look.What != FileLook::Regular) return false;
  const std::vector<uint8_t>& buf = look.Bytes;
  if (why.empty() && buf.size() != kFileSize) why = "it changed length while it was read";
  if (why.empty()) {
    // The bytes are stored lowest first. The top one is widened before its shift because 80h or
    // more shifted by 24 does not fit a signed 32-bit int.
    uint32_t stored = buf[kBodySize] | (buf[kBodySize + 1] << 8) | (buf[kBodySize + 2] << 16) |
                      (static_cast<uint32_t>(buf[kBodySize + 3]) << 24);
    if (stored != Crc32(buf.data(), kBodySize)) why = "it is damaged (its checksum does not match)";
  }
  if (!why.empty()) {
    // Never taken for an erased chip: that would overwrite the file at the next save.
    LoadProblem_ = "the simulated chip's file " + FilePath_ + " cannot be used: " + why +
                   "; remove it, or name another file in PINWRIGHT_SIM_FILE";
    return false;
  }
  const uint8_t* p = buf.data() + sizeof(kMagic);
  std::copy(p, p + kProgMemSize, Prog_.begin());
  p += kProgMemSize;
  std::copy(p, p + kDataMemSize, Data_.begin());
  p += kDataMemSize;
  std::copy(p, p + kUserSigSize, User_.begin());
  p += kUserSigSize;
  Fuses_ = p[0] & 0x0F;
  Lock_ = p[1] & 0x07;
  return true;
}

bool SimulatedTarget::Ready() {
  if (!LoadProblem_.empty()) Load();
  return LoadProblem_.empty();
}

bool SimulatedTarget::Save() {
  if (FilePath_.empty()) {
    Changed_ = false;
    return true;
  }
  // Whatever else stands there is the user's: it is left alone, and the save says why.
  if (!LoadProblem_.empty()) {
    SaveError_ = LoadProblem_;
    ChangedSinceNs_ = ActiveClock().Nanoseconds();
    return false;
  }
  // Checked again at each save, since another file may have taken the path after Load. Only the
  // length and the first 8 bytes count here; a missing file or a device passes.
  if (const std::string why = NotAChipFile(LookAt(FilePath_, sizeof(kMagic))); !why.empty()) {
    SaveError_ = why + "; it was left as it is";
    ChangedSinceNs_ = ActiveClock().Nanoseconds();
    return false;
  }
  std::vector<uint8_t> buf;
  buf.reserve(kFileSize);
  buf.insert(buf.end(), kMagic, kMagic + sizeof(kMagic));
  buf.insert(buf.end(), Prog_.begin(), Prog_.end());
  buf.insert(buf.end(), Data_.begin(), Data_.end());
  buf.insert(buf.end(), User_.begin(), User_.end());
  buf.push_back(Fuses_);
  buf.push_back(Lock_);
  // Computed before its own four bytes are appended, so it covers the same 14410 bytes that Load
  // checks. A value of 12345678h is stored as 78 56 34 12.
  uint32_t crc = Crc32(buf.data(), buf.size());
  for (int k = 0; k < 4; ++k) buf.push_back(static_cast<uint8_t>(crc >> (8 * k)));

  size_t slash = FilePath_.find_last_of(sys::PathSeparators());
  std::string dir = slash == std::string::npos ? std::string() : FilePath_.substr(0, slash);
  // Where the folders cannot be made, the writer gives the reason.
  MakeFolders(dir);
  SaveError_ = WriteWholeFile(FilePath_, std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()));
  if (!SaveError_.empty()) {
    // Tried again once the interval has passed, not at every frame.
    ChangedSinceNs_ = ActiveClock().Nanoseconds();
    return false;
  }
  Changed_ = false;
  return true;
}

bool SimulatedTarget::SaveIfChanged() { return Changed_ ? Save() : true; }

std::string SimulatedTarget::DefaultFilePath() {
  std::string file = EnvValue("PINWRIGHT_SIM_FILE");
  if (!file.empty()) return file;
  std::string base = EnvValue("XDG_STATE_HOME");
  // The XDG rules ignore a relative path.
  if (base.empty() || base[0] != '/') {
    // Windows keeps a program's local data in the user's folder for it.
    if (const std::string local = sys::UserDataFolder(true); !local.empty())
      return local + "\\Pinwright\\sim-at89s5253.bin";
    std::string home = EnvValue("HOME");
    // With an empty path a chip starts erased and its saves succeed without writing anything.
    if (home.empty()) return "";
    base = home + "/.local/state";
  }
  return base + "/pinwright/sim-at89s5253.bin";
}

// --- the shared model ------------------------------------------------------------------

namespace {
std::shared_ptr<SimulatedTarget>& SharedSlot() {
  static std::shared_ptr<SimulatedTarget> slot;
  return slot;
}

void FlushSharedAtExit() {
  if (auto& slot = SharedSlot()) slot->Flush();
}
}  // namespace

std::shared_ptr<SimulatedTarget> SharedSimulatedTarget() {
  auto& slot = SharedSlot();
  if (!slot) {
    slot = std::make_shared<SimulatedTarget>(SimulatedTarget::DefaultFilePath());
    // A port that is never closed still leaves its writes in the file.
    std::atexit(FlushSharedAtExit);
  }
  return slot;
}

std::string SharedSimulatedTargetSaveError() {
  const auto& slot = SharedSlot();
  // Reads the slot directly, because SharedSimulatedTarget would create the model and load its
  // file just to answer.
  return slot ? slot->SaveError() : std::string();
}

void ResetSharedSimulatedTarget(SimStart start) {
  auto target = SharedSimulatedTarget();
  // The order matters: ResetState finishes a running write, the save puts it in the old file, and
  // only then does the path change. Saving after SetFilePath would put the old memory into the new
  // file.
  target->ResetState();
  target->SaveIfChanged();
  target->SetFilePath(SimulatedTarget::DefaultFilePath());
  if (start == SimStart::FromFile) {
    target->Load();
  } else {
    // Leaves the memory marked as changed, so the next save is for the erased image, whereas Load
    // leaves nothing to save.
    target->EraseMemory();
  }
}

}  // namespace pinwright

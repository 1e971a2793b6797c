#pragma once
// The typed settings store that stands in for the registry.
//
// A value lives under a root key and a key path ("SOFTWARE\Veltmar\Pinwright"), has a
// name (empty for the key's default value), a type and raw bytes. Key paths and value
// names are found without regard to (ASCII) case, as the registry does.
//
// FileRegistryStore keeps one REGEDIT4 text file per root key under
// ${XDG_CONFIG_HOME:-~/.config}/pinwright/ (for example HKEY_CURRENT_USER.reg). Every
// call reads the file afresh; a write takes an advisory lock, reads, changes one value
// and replaces the file atomically (where a symbolic link points, if it is one), so
// every other value is kept and two programs writing at once neither tear the file
// nor lose each other's updates. A damaged or foreign file reads as missing values
// (the lines that can still be understood keep their values); before such a file is
// replaced by a write it is kept as "<name>.damaged". Only a regular file is read.
//
// MemoryRegistryStore keeps everything in memory (tests).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pinwright {

// Root keys, with the registry's numbers.
using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// Value types, with the registry's numbers.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;

// "HKEY_CURRENT_USER" and so on; empty for an unknown root.
std::string RootKeyName(HKEY root);

// The names every store takes: a key path is empty (the root) or a chain of non-empty
// names; neither it nor a value name holds a line break or a NUL.
bool ValidRegistryKeyPath(const std::string& keyPath);
bool ValidRegistryValueName(const std::string& valueName);

// What the file store makes of a store file's REGEDIT4 text when it next writes it: the
// keys and values it reads there, in its own form; `damaged` when some line could not be
// understood (and so is dropped). Reading the result again must give it unchanged.
std::string RegistryTextAsWritten(const std::string& text, bool& damaged);

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  // Creates every missing key along keyPath (empty = the root itself) and sets the
  // value. False when the root is unknown, the path is malformed (an empty key name
  // inside it) or the store cannot be written; nothing is changed then.
  virtual bool WriteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                          uint32_t type, const std::vector<uint8_t>& data) = 0;

  // Reads a value without changing anything. False when the key or the value is
  // missing, or the store cannot be read.
  virtual bool ReadValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                         uint32_t& type, std::vector<uint8_t>& data) = 0;

  // Whether the key exists (a read; never creates it).
  virtual bool KeyExists(HKEY root, const std::string& keyPath) = 0;
};

class FileRegistryStore final : public RegistryStore {
 public:
  // directory empty: ${XDG_CONFIG_HOME:-~/.config}/pinwright, looked up at every call.
  explicit FileRegistryStore(std::string directory = {});

  bool WriteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                  uint32_t type, const std::vector<uint8_t>& data) override;
  bool ReadValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                 uint32_t& type, std::vector<uint8_t>& data) override;
  bool KeyExists(HKEY root, const std::string& keyPath) override;

  // The folder in use now; empty when no home folder can be found.
  std::string Directory() const;
  // The file of one root key; empty for an unknown root or no folder.
  std::string FileOf(HKEY root) const;

 private:
  std::string Directory_;
};

// The system registry itself (Windows builds only): every call opens its key, reads or
// writes one value and closes it again, so values of other programs and other values
// of the key are never touched.
class WindowsRegistryStore final : public RegistryStore {
 public:
  bool WriteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                  uint32_t type, const std::vector<uint8_t>& data) override;
  bool ReadValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                 uint32_t& type, std::vector<uint8_t>& data) override;
  bool KeyExists(HKEY root, const std::string& keyPath) override;
};

class MemoryRegistryStore final : public RegistryStore {
 public:
  bool WriteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                  uint32_t type, const std::vector<uint8_t>& data) override;
  bool ReadValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                 uint32_t& type, std::vector<uint8_t>& data) override;
  bool KeyExists(HKEY root, const std::string& keyPath) override;

  // Makes every following write fail, as a store without write access would.
  void SetFailWrites(bool fail) { FailWrites_ = fail; }
  // Number of values stored, over all roots and keys.
  size_t ValueCount() const;
  // Number of keys that exist (created by writes), over all roots.
  size_t KeyCount() const { return Keys_.size(); }

 private:
  struct Value {
    uint32_t Type = REG_NONE;
    std::vector<uint8_t> Data;
  };
  // Keys by "root\KEY\PATH" in upper case; values by upper-case name.
  std::map<std::string, std::map<std::string, Value>> Keys_;
  bool FailWrites_ = false;
};

// While one lives, the file store reads each of its files once and answers every read
// from that reading; a write through the store is seen by the reads after it. For a run of
// reads at one moment (the settings at start-up), which would otherwise parse the whole
// file once for each value. Batches do not nest: an inner one leaves the outer in charge.
// It serves the reads of the thread that made it; other threads read the files as always.
class RegistryReadBatch {
 public:
  RegistryReadBatch();
  ~RegistryReadBatch();
  RegistryReadBatch(const RegistryReadBatch&) = delete;
  RegistryReadBatch& operator=(const RegistryReadBatch&) = delete;

 private:
  std::shared_ptr<void> Files_;  // the parsed files, while this batch is the one in charge
};

// The store in use: the system registry on Windows, a FileRegistryStore elsewhere,
// unless a test installed another.
RegistryStore& ActiveRegistryStore();
// Installs a store (owned from now on); nullptr goes back to the file store.
void SetRegistryStore(std::unique_ptr<RegistryStore> store);

// Installs a store for one scope and puts the previous one back afterwards.
class ScopedRegistryStore {
 public:
  explicit ScopedRegistryStore(std::unique_ptr<RegistryStore> store);
  ~ScopedRegistryStore();
  ScopedRegistryStore(const ScopedRegistryStore&) = delete;
  ScopedRegistryStore& operator=(const ScopedRegistryStore&) = delete;

  RegistryStore& Store() { return *Store_; }

 private:
  RegistryStore* Store_;
  std::unique_ptr<RegistryStore> Previous_;
};

}  // namespace pinwright

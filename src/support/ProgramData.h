#pragma once
// The program data object: paths, flags and selections shared by the windows, the file
// routines and the device actions. ProgData is its one instance; it exists, all zero,
// false and empty, before main() and before any window, and InitData gives it its
// start values. Used on the user-interface thread only.
#include <cstdint>
#include <string>

#include "Tools.h"

namespace pinwright {

class TData {
 public:
  // Start values (set by InitData) in the comments.
  bool FirstStart = false;          // true: registry "FirstStart"
  uint8_t RunResult = 0;            // 3: source of the process exit code
  bool BatchMode = false;           // false: set by "/bat"
  std::string CmdLinePort;          // empty: port given with "/com"
  std::string ExeName;              // full path of the program file (lower case where names ignore case)
  std::string ExeDir;               // directory of ExeName, ending with a separator
  std::string LastFlashMemPath;     // DataDir: folder of the last program-memory file
  std::string LastFlashMemFile;     // empty: its name without folder
  std::string LastDataMemPath;      // DataDir
  std::string LastDataMemFile;      // empty
  std::string LastUserSigMemPath;   // DataDir
  std::string LastUserSigMemFile;   // empty
  std::string DataDir;              // ExeDir (with a separator; the home folder for an installed
                                    // program): default folder of the paths above
  std::string SignatureText;        // empty: hex text of the last signature read
  uint16_t FuseMask = 0;            // 0: bits 0 to 3 = fuse choices 1 to 4
  uint16_t LockBitMask = 0;         // 0: bits 0 to 2 = lock-bit choices 1 to 3
  bool WriteFuses = false;          // false
  bool WriteLockBits = false;       // false
  bool ProgMemLoaded = false;       // false: the program-memory pane holds a loaded file
  bool DataMemLoaded = false;       // false
  bool UserSigLoaded = false;       // false
  bool ProgModeActive = false;      // false: the device is in programming mode
  bool ReadOnly = false;            // true: the hex editors are read-only
  int32_t VerifyErrors = 0;         // 0: differences found by the last verification
  bool Aborted = false;             // false: the user cancelled the running operation
  bool ExpertMode = false;          // false: expert layout of the main window
};

// Defined as a plain global: every field starts zero, false or empty, and the compiler
// initialises it as a constant where its std::string allows.
extern TData ProgData;

// Gives ProgData its start values for the running program file (ProgramFileName()) and
// creates DataDir with all missing parents if it does not exist.
void InitData();
// The same for a given program file. lowerCasePath: convert the path to lower case, as
// is right only where the file system ignores case (elsewhere a lower-cased path would
// name another folder). A relative program file is taken from the current folder.
void InitData(const std::string& programFile, bool lowerCasePath = FileSystemIgnoresCase);
void InitData(TData& Data, const std::string& programFile, bool lowerCasePath);

}  // namespace pinwright

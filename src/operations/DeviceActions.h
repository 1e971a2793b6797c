#pragma once
// The device actions of the main window, free of any GUI: page read and write,
// chip and configuration actions, verification, "Erase && Program All", and the
// loading, saving and clearing of the three memory images.
//
// TDeviceActions owns nothing of the front end: it works on the bus, the HEX
// component, the program data and a host (OperationHost.h) given to it. Every
// ...ActExecute is what a menu entry or button runs. While one device action runs,
// another one started from the host (out of ProcessMessages or a box) is refused
// with the status text "device busy"; Cancel keeps working. A Cancel stays in force
// until the action ends: no further step or page loop starts, and the action ends
// with "Function aborted by User !". The bus's long waits ask the actions whether the
// user cancelled; they let the host work meanwhile and, when no page loop shows the
// progress dialog, show it for the wait so that its Cancel is there. Whatever an
// action throws ends it cleanly: the progress dialog is closed, the buttons are
// enabled again and the text goes to the host's error box.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OperationHost.h"
#include "bus/AVRProgTool.h"

namespace pinwright {

class THexFile;
class TData;

class TDeviceActions {
 public:
  TDeviceActions(TsISPBus& bus, THexFile& loader, TData& data, TOperationHost& host);
  ~TDeviceActions();
  TDeviceActions(const TDeviceActions&) = delete;
  TDeviceActions& operator=(const TDeviceActions&) = delete;

  TsISPBus& Bus() { return Bus_; }
  THexFile& Loader() { return Loader_; }
  TData& Data() { return Data_; }
  TOperationHost& Host() { return Host_; }

  // --- Reporting and progress ------------------------------------------------
  void ReportMessage(const std::string& Text, TReportKind Kind) { Host_.ReportMessage(Text, Kind); }
  void StartProgress(int Count, const std::string& Caption, const std::string& Mask);
  void StepProgress(int Value);
  void EndProgress();
  // The progress dialog's Cancel: the host calls this when the user clicks it.
  void ProgressCancel();
  // True once the user cancelled the running action (until the next one starts).
  bool Cancelled() const { return CancelPending_; }
  // A page loop ends: the user cancelled, or the port failed.
  bool Stopped() const;
  // The bus lost its adapter, or a line call failed: the action ends with that error, told
  // once, and no result line (a value, "pages ok", a difference) is claimed.
  bool PortFailed() const;
  // Whether the last calibration's check reached the clock width asked for.
  bool CalibrationChecked() const { return CalibrationChecked_; }
  // The bus's question during a long wait (TsISPBus::CancelQuery).
  bool WaitCancelQuery();
  const TProgressState& Progress() const { return Progress_; }

  void SetButtonsEnabled(bool Enabled);
  void DisableButtonsActExecute();
  void EnableButtonsActExecute();
  bool ButtonsEnabled() const { return ButtonsEnabled_; }

  // --- Panes ----------------------------------------------------------------
  // Count bytes from Offset into cells 0..Count-1 (high byte 0); 0xFF where the
  // pane ends early. Count must not exceed the buffer.
  static void EditorToBuffer(const TMemoryPane& Editor, TPageBuffer& Buffer, int Offset, int Count);
  // The low bytes of cells 0..Count-1 to Offset onward; the pane grows if shorter.
  static void BufferToEditor(TMemoryPane& Editor, const TPageBuffer& Buffer, int Offset, int Count);
  // Fill byte := FF, then bytes 0..Count-1 := Value; bytes beyond Count stay.
  static void FillEditor(TMemoryPane& Editor, int Count, uint8_t Value);
  // Group box captions from the device's memory sizes.
  void ShowMemorySizes();
  // The device's size of a memory.
  int MemorySize(TMemoryKind Kind);

  // --- Page read and write ----------------------------------------------------
  void WriteMemPageActExecute();
  void ReadMemPageActExecute();
  void WriteDataPageActExecute();
  void ReadDataPageActExecute();

  // --- Chip and configuration actions ------------------------------------------
  void ResetActExecute();
  void ProgEnableActExecute();
  void EraseActExecute();
  void ReadSignatureActExecute();
  void ReadUserFusesActExecute();
  void ReadLockBitsActExecute();
  void WriteUserFusesActExecute();
  void WriteLockBitsActExecute();
  void ReadUserPageActExecute();
  void WriteUserPageActExecute();
  void CalibrateActExecute();

  // --- Verification ----------------------------------------------------------
  void VerifyProgMemActExecute();
  void VerifyDataMemActExecute();
  void VerifyUserMemActExecute();
  // Compares PageCount pages of the device with the pane; returns the error count.
  uint16_t VerifyMemory(TMemoryPane& Editor, TMemoryKind Kind, int PageSize, int PageCount);

  // --- Erase and program all ---------------------------------------------------
  void ProgAllActExecute();

  // --- Memory files ----------------------------------------------------------
  // True when the file was loaded into the pane. Throws the HEX component's or the
  // file layer's error (the pane then keeps its image). A file without a data byte (an
  // empty file, a HEX file of nothing but its end record) is refused: programmed, it
  // would leave an erased chip. A HEX file without an end record may be cut off: the
  // warning box asks whether to go on, or with MissingEndRecordIsError it is refused.
  bool LoadMemoryFile(TMemoryPane& Editor, TMemoryKind Kind, const std::string& FileName);
  // The same for a content at hand (standard input), named Name in the texts.
  bool LoadMemoryContent(TMemoryPane& Editor, TMemoryKind Kind, const std::string& Name, bool Binary,
                         const std::string& Content);
  bool MissingEndRecordIsError = false;
  // True when it finished. Throws when the file cannot be written.
  bool SaveMemoryFile(TMemoryPane& Editor, TMemoryKind Kind, const std::string& FileName);
  // The pane as a file of that form holds it, for standard output.
  std::string MemoryFileContent(TMemoryPane& Editor, bool Binary);
  // The size warning box; returns mrOk or mrCancel.
  int AskSizeWarning(const std::string& Text);

  void LoadProgMemActExecute() { LoadAction(mtProgram); }
  void LoadDataMemActExecute() { LoadAction(mtData); }
  void LoadUserMemActExecute() { LoadAction(mtUser); }
  void SaveProgMemActExecute() { SaveAction(mtProgram); }
  void SaveDataMemActExecute() { SaveAction(mtData); }
  void SaveUserSigActExecute() { SaveAction(mtUser); }
  void ClearProgMemFileActExecute() { ClearAction(mtProgram); }
  void ClearDataMemFileActExecute() { ClearAction(mtData); }
  void ClearUserMemFileActExecute() { ClearAction(mtUser); }

  // The settings loader's reload at start-up: folder + file of the memory through
  // LoadMemoryFile, the loaded flag set from the result; an error goes to the
  // host's error box and leaves the flag as it was (false at start-up).
  void LoadRememberedFile(TMemoryKind Kind);

  // True while a device action runs.
  bool Busy() const { return Busy_; }
  // Whether an action opens an FTDI adapter lost in an earlier one anew: in the window the
  // user plugs it in again and repeats the action. The command line ends its command instead.
  bool ReopensLostAdapter = true;
  // Called as each device action begins (a signal view shows the last one).
  std::function<void()> OnActionStart;
  // How many Chip Erase instructions the actions have sent: an action cut short after one
  // has left a chip without its old content.
  int ChipErases() const { return ChipErases_; }
  // What the last action gave, as values for a front end that reports them so (the command
  // line's --json): the pages it read or wrote (a user signature counts as one), and the
  // fuse or lock-bit value a read action got (none when it got none).
  int PagesDone() const { return PagesDone_; }
  std::optional<uint16_t> FusesRead() const { return FusesRead_; }
  std::optional<uint16_t> LockBitsRead() const { return LockBitsRead_; }

 private:
  struct PageMemory;  // the per-memory values of the page loops
  static const PageMemory& MemoryOf(TMemoryKind kind);
  // The loads' common ends: the pane from a raw image read up to the memory size (of a
  // file of FileSize bytes), or from the lines now in the loader.
  bool LoadBinaryImage(TMemoryPane& Editor, TMemoryKind Kind, const std::string& Name, int64_t FileSize,
                       std::vector<uint8_t> Bytes);
  bool LoadHexImage(TMemoryPane& Editor, TMemoryKind Kind, const std::string& Name);
  // The loader filled from the pane, every byte used.
  void PaneToLoader(TMemoryPane& Editor);

  // Runs body as a device action: refused while another runs; exceptions end it cleanly.
  void RunDeviceAction(const std::function<void()>& body);
  // Runs body as a file action (the same clean end for exceptions).
  void RunFileAction(const std::function<void()>& body);
  void EndByException(const std::string& text);

  bool& LoadedFlag(TMemoryKind kind);
  std::string& RememberedPath(TMemoryKind kind);
  std::string& RememberedFile(TMemoryKind kind);
  void LoadAction(TMemoryKind kind);
  void SaveAction(TMemoryKind kind);
  void ClearAction(TMemoryKind kind);

  // With ReopensLostAdapter: closes the port of a lost adapter, and opens it anew at the
  // start of the next action; false, with the reason told, when it is still not there.
  void CloseLostAdapter();
  bool ReopenAdapter();
  // The programming-mode prologue: enters the mode unless the bus still holds the target
  // in it; false when the user cancelled meanwhile or the target is not in the mode.
  bool Prologue();
  // The target left programming mode: the flag and the lamp go off.
  void ProgModeLeft();
  void CloseWaitDialog();
  bool PageSizes(TMemoryKind kind, int& pageSize, int& pageCount);
  bool BusWritePage(TMemoryKind kind, int page, TPageBuffer& buffer);
  bool BusReadPage(TMemoryKind kind, int page, TPageBuffer& buffer);
  // Program or data memory, `count` pages at once (see TsISPBus::ReadMemPages).
  bool BusReadPages(TMemoryKind kind, int page, int count, TPageBuffer* buffers);
  // Pages a verify reads in one go over an adapter that batches its lines: 8 program
  // pages at the default clock take under 100 ms, the longest buffer the bus sends.
  static constexpr int kVerifyPagesAhead = 8;

  void DoWritePages(TMemoryKind kind);
  void DoReadPages(TMemoryKind kind);
  void DoVerify(TMemoryKind kind);
  void DoReset();
  void DoProgEnable();
  bool DoErase();
  void DoReadSignature();
  void DoWriteUserPage();
  void DoWriteUserFuses();
  void DoWriteLockBits();
  void DoProgAll();

  bool CalibrationChecked_ = false;
  bool LossTold_ = false;  // the present loss of the adapter was reported
  TsISPBus& Bus_;
  THexFile& Loader_;
  TData& Data_;
  TOperationHost& Host_;
  TProgressState Progress_;
  bool ButtonsEnabled_ = true;
  bool Busy_ = false;
  bool CancelPending_ = false;     // a Cancel given during the running action
  bool AdapterToReopen_ = false;   // lost, and not opened again since
  bool WaitDialog_ = false;        // the progress dialog is up for a long wait
  bool AbortNoticeShown_ = false;  // the running action has shown the cancel notice
  int ChipErases_ = 0;
  int PagesDone_ = 0;
  std::optional<uint16_t> FusesRead_, LockBitsRead_;
};

}  // namespace pinwright

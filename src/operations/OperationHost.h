#pragma once
// The reporting seam between the device actions and whatever shows them.
//
// The device actions (DeviceActions.h) are written once against TOperationHost:
// the Qt main window is one host, the command line another, the tests use a
// scripted one (ScriptedHost.h). A host shows texts, boxes and progress, keeps
// the three memory panes, and supplies the file names the user chose.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pinwright {

class TData;

// How ReportMessage shows a text. Values are stored and passed as one byte.
enum TReportKind : uint8_t {
  rkWarning,      // box "Confirm", warning icon, OK
  rkError,        // status panel 1, then box "Confirm", error icon, OK
  rkInformation,  // box "Information", information icon, OK
  rkStatusTitle,  // status panel 0
  rkStatus,       // status panel 1
  rkPort,         // status panel 2, one blank before the text
  rkCaption       // the text is a device name; caption and title are rebuilt
};

// One of the target's memories. 2 names none.
enum TMemoryKind : uint8_t { mtProgram = 0, mtData = 1, mtUser = 3 };

// Buttons a message box answers with; the numbers are those of the system box.
enum TBoxAnswer : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5 };
enum TBoxIcon : uint8_t { biWarning, biError, biInformation };
enum TBoxButtons : uint8_t { bbOk, bbOkCancel, bbAbortRetryIgnore };

// A modal message box the actions want shown. A GUI host centres it over its main
// window by Caption (the box caption is what it looks the open box up by).
// One byte a verify found different: its address, the file's byte and the chip's.
struct TVerifyDifference {
  int Address = 0;
  uint8_t File = 0;
  uint8_t Chip = 0;
};

struct TMessageBoxRequest {
  std::string Text;
  std::string Caption;
  TBoxIcon Icon = biInformation;
  TBoxButtons Buttons = bbOk;
  bool OwnedByMainWindow = false;  // ReportMessage boxes are; the others have no owner
  bool TopMost = false;            // the verify difference box stays on top, in front
  std::optional<TVerifyDifference> Difference;  // the verify difference box's values
};

// The progress dialog as the actions drive it. Maximum is the page count - 1.
struct TProgressState {
  std::string Caption;
  std::string InfoMask;   // e.g. "writing Program Memory Page %d"
  std::string InfoLine;   // the mask formatted with the latest page number
  int Maximum = 0;
  int Position = 0;
  int Step = 1;
  bool Cancelled = false;  // set by Cancel, reset each time the dialog is shown
  bool Visible = false;
};

// A memory image as a plain sequence of bytes, byte i at address i. The hex editor
// of a GUI displays one; it does not own the bytes.
class TMemoryPane {
 public:
  virtual ~TMemoryPane() = default;

  virtual int DataSize() const = 0;
  // Shortening cuts the end; growing appends FillByte().
  virtual void SetDataSize(int size) = 0;
  virtual uint8_t FillByte() const = 0;
  virtual void SetFillByte(uint8_t value) = 0;

  // index must lie in 0..DataSize()-1.
  virtual uint8_t Data(int index) const = 0;
  // Writes straight into the data: no undo step, no change mark.
  virtual void SetData(int index, uint8_t value) = 0;

  // All bytes at once (the "stream" side of the editor).
  virtual std::vector<uint8_t> Bytes() const = 0;
  // Replaces everything; the length becomes bytes.size(). Clears change marks.
  virtual void LoadBytes(std::vector<uint8_t> bytes) = 0;

  // Selects the byte at index (start and end) and scrolls it into view.
  virtual void SelectByte(int index) = 0;
  virtual int Selection() const = 0;  // -1 when nothing is selected

  // Read-only view: stops editing by the user, not writes by the actions.
  virtual bool ReadOnlyView() const = 0;
  virtual void SetReadOnlyView(bool readOnly) = 0;

  // The editor's modified mark: set by user edits, cleared by a binary save or a load.
  virtual bool Modified() const = 0;
  virtual void SetModified(bool modified) = 0;

  // A bracket around many writes; the view repaints once at the end.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};

// A pane kept in a std::vector: the command line's and the tests' pane, and what a
// GUI editor widget can display (OnChange after every change outside an update
// bracket and at its end; OnSelect when a byte is selected).
class TBufferPane final : public TMemoryPane {
 public:
  TBufferPane() = default;
  explicit TBufferPane(std::vector<uint8_t> bytes) : Bytes_(std::move(bytes)) {}

  int DataSize() const override { return static_cast<int>(Bytes_.size()); }
  void SetDataSize(int size) override;
  uint8_t FillByte() const override { return Fill_; }
  void SetFillByte(uint8_t value) override { Fill_ = value; }
  uint8_t Data(int index) const override;
  void SetData(int index, uint8_t value) override;
  std::vector<uint8_t> Bytes() const override { return Bytes_; }
  void LoadBytes(std::vector<uint8_t> bytes) override;
  void SelectByte(int index) override;
  int Selection() const override { return Selection_; }
  bool ReadOnlyView() const override { return ReadOnly_; }
  void SetReadOnlyView(bool readOnly) override { ReadOnly_ = readOnly; }
  bool Modified() const override { return Modified_; }
  void SetModified(bool modified) override { Modified_ = modified; }
  void BeginUpdate() override { ++UpdateDepth_; }
  void EndUpdate() override;

  // A change by the user (the editor widget): refused in the read-only view;
  // marks the byte as changed and the pane as modified.
  bool EditData(int index, uint8_t value);
  bool ByteChanged(int index) const;
  void ClearChanges();

  const std::vector<uint8_t>& Contents() const { return Bytes_; }
  // Repaints requested (tests count them to check the update bracket).
  int ChangeCount() const { return ChangeCount_; }

  std::function<void()> OnChange;
  std::function<void(int index)> OnSelect;

 private:
  void Changed();

  std::vector<uint8_t> Bytes_;
  std::vector<bool> ChangedMarks_;
  uint8_t Fill_ = 0xFF;
  int Selection_ = -1;
  bool ReadOnly_ = false;
  bool Modified_ = false;
  int UpdateDepth_ = 0;
  bool ChangePending_ = false;
  int ChangeCount_ = 0;
};

// The window caption and the application title for a device name, built from the
// product name, the file version shortened to its first two parts, and the
// signature text (left out when empty).
struct TCaptionTexts {
  std::string Caption;
  std::string Title;
};
TCaptionTexts BuildCaption(const std::string& productName, const std::string& fileVersion,
                           const std::string& deviceName, const std::string& signatureText);
// "0.1.0.0" -> "0.1", "1.2" -> "1", "7" -> "7".
std::string ShortVersion(const std::string& fileVersion);

// The caption of a memory's group box for a size N: "Program  %dkB " when N has whole
// kilo units, else "Program  %d B " (and "Data ...", "User ..."). The size is the
// device table's value unchanged.
std::string MemorySizeCaption(TMemoryKind kind, int64_t size);

// Runs body; the text of whatever it throws, or nothing when it ends normally. The
// one place where an action's failure is turned into the text of an error box.
std::optional<std::string> CatchErrorText(const std::function<void()>& body);

// What the actions need of a front end. Every call happens on the one thread that
// runs the actions; ProcessMessages is where a GUI lets its window work (a Cancel
// click arrives as TDeviceActions::ProgressCancel from there or from a box).
class TOperationHost {
 public:
  TOperationHost();
  virtual ~TOperationHost() = default;

  // The program data whose signature text the caption shows; ProgData unless the
  // actions were given another (TDeviceActions sets it).
  TData& ProgramData() const { return *Data_; }
  void SetProgramData(TData* data);

  // The one channel for boxes, status texts and the caption. The default shows the
  // kind through the calls below (boxes via ShowMessageBox, OwnedByMainWindow set),
  // builds the caption with BuildCaption from ProductName(), FileVersion() and the
  // signature text of ProgramData(), and ends with ProcessMessages() for every kind.
  virtual void ReportMessage(const std::string& Text, TReportKind Kind);

  // Status bar panel 0, 1 or 2; an empty text clears it.
  virtual void SetStatusText(int panel, const std::string& text) = 0;
  virtual void SetCaption(const TCaptionTexts& texts) = 0;
  // Shows a modal box and returns the button pressed (TBoxAnswer).
  virtual int ShowMessageBox(const TMessageBoxRequest& box) = 0;
  // An exception ended a user action; text is its message.
  virtual void ShowErrorBox(const std::string& text) = 0;
  // Lets pending window work run (repaints, a Cancel click, menu commands).
  virtual void ProcessMessages() {}

  // The progress dialog: shown modeless, updated per page, closed.
  virtual void ProgressShow(const TProgressState& state) = 0;
  virtual void ProgressUpdate(const TProgressState& state) = 0;
  virtual void ProgressClose() = 0;

  // All push buttons of the window (DisableButtonsAct / EnableButtonsAct).
  virtual void SetButtonsEnabled(bool enabled) = 0;
  // The blue lamp "Programmingmode is active".
  virtual void SetProgEnableLed(bool on) = 0;

  // The three memory panes and their file boxes and group box captions.
  virtual TMemoryPane& Pane(TMemoryKind kind) = 0;
  virtual void SetFileBoxText(TMemoryKind kind, const std::string& text) = 0;
  // The whole name of the file the box shows shortened (empty when cleared), for a host that
  // can show it on demand.
  virtual void SetFileBoxPath(TMemoryKind /*kind*/, const std::string& /*fileName*/) {}
  virtual void SetGroupCaption(TMemoryKind kind, const std::string& text) = 0;

  // The file the user chose to load from or save to; false when cancelled.
  // initialDir ends with a path separator or is empty; initialName may be empty.
  virtual bool AskOpenFileName(TMemoryKind kind, const std::string& initialDir,
                               const std::string& initialName, std::string& fileName) = 0;
  virtual bool AskSaveFileName(TMemoryKind kind, const std::string& initialDir,
                               const std::string& initialName, std::string& fileName) = 0;

  // The wanted SCK pulse width in microseconds for the calibration (the setup
  // dialog's clock time field, read at the moment of the click).
  virtual int CalibrateSCKTime() = 0;

  // Product name and file version for the caption.
  virtual std::string ProductName() const;
  virtual std::string FileVersion() const;

 private:
  TData* Data_;
};

}  // namespace pinwright

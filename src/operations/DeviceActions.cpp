#include "DeviceActions.h"

#include <algorithm>
#include <exception>

#include "bus/AVRProgTool.h"
#include "image/HexFile.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "support/ProgramData.h"

namespace pinwright {

// The values in which the page loops of the three memories differ.
struct TDeviceActions::PageMemory {
  TMemoryKind Kind;
  const char* WriteMask;
  const char* ReadMask;
  const char* VerifyMask;
  const char* VerifyCaption;     // caption of the progress dialog while verifying
  const char* VerifyBoxCaption;  // caption of the difference box
};

const TDeviceActions::PageMemory& TDeviceActions::MemoryOf(TMemoryKind kind) {
  static const PageMemory program{mtProgram, "writing Program Memory Page %d", "reading Program Memory Page %d",
                                  "verifying Program Memory Page %d", "Verifying Device",
                                  "Program-Memory Verify fails !"};
  static const PageMemory data{mtData, "writing Data Memory Page %d", "reading Data Memory Page %d",
                               "verifying Data Memory Page %d", "Verifying Device", "Data-Memory Verify fails !"};
  static const PageMemory user{mtUser, "", "", "verifying User Signature Page %d", "Programming Device",
                               "User-Memory Verify fails !"};
  switch (kind) {
    case mtData:
      return data;
    case mtUser:
      return user;
    default:
      return program;
  }
}

TDeviceActions::TDeviceActions(TsISPBus& bus, THexFile& loader, TData& data, TOperationHost& host)
    : Bus_(bus), Loader_(loader), Data_(data), Host_(host) {
  Host_.SetProgramData(&Data_);
  // Every address a HEX file does not cover reads as erased memory.
  Loader_.SetUnusedBytes(0xFF);
  Bus_.CancelQuery = [this] { return WaitCancelQuery(); };
  // The bus knows when the target left programming mode (a reset, the calibration, the
  // port closed or changed, another device, a lost adapter): the flag and the lamp follow
  // at once, and the next action enters the mode again before it reads or writes.
  Bus_.OnProgModeLeft = [this](TComponent*) { ProgModeLeft(); };
}

TDeviceActions::~TDeviceActions() {
  Bus_.CancelQuery = nullptr;
  Bus_.OnProgModeLeft = nullptr;
}

void TDeviceActions::ProgModeLeft() {
  Data_.ProgModeActive = false;
  Host_.SetProgEnableLed(false);
}

// ---- Running actions ------------------------------------------------------------

void TDeviceActions::RunDeviceAction(const std::function<void()>& body) {
  if (Busy_) {
    // A second action in the middle of a page loop would erase or rewrite the chip
    // under the running one.
    ReportMessage("device busy", rkStatus);
    return;
  }
  Busy_ = true;
  if (OnActionStart) OnActionStart();
  CancelPending_ = false;
  PagesDone_ = 0;
  FusesRead_.reset();
  LockBitsRead_.reset();
  Bus_.ForgetCancel();
  AbortNoticeShown_ = false;
  const std::optional<std::string> error = CatchErrorText([&] {
    if (!ReopenAdapter()) return;
    if (!Bus_.LinkLost()) {
      LossTold_ = false;
      body();
    }
    // (An adapter lost earlier and not opened anew leaves this action nothing to work on.)
    CloseWaitDialog();
    // An adapter that went away ends the action as a Cancel does, with its own text, told
    // once. Its lines dropped with it: the target is out of programming mode.
    if (Bus_.LinkLost()) {
      if (!LossTold_) ReportMessage(Bus_.LinkLostText(), rkError);
      LossTold_ = true;
      ProgModeLeft();
      CloseLostAdapter();
    } else if (Bus_.LineCallFailed()) {
      // The lines did not move: nothing the action did reached the target.
      ReportMessage(Bus_.LineCallFailedText(), rkError);
      ProgModeLeft();
    }
    // Cancelled outside a page loop (in a long wait): the same notice as a page loop's.
    if (CancelPending_ && !AbortNoticeShown_) ReportMessage("Function aborted by User !", rkInformation);
  });
  // What the action wrote to a simulated chip is in its file before the user goes on.
  Bus_.SavePortState();
  Busy_ = false;
  CancelPending_ = false;
  Bus_.ForgetCancel();
  if (error) EndByException(*error);
}

void TDeviceActions::CloseLostAdapter() {
  // In the window the port counts as closed (its lamp goes off) until an action opens the
  // adapter again.
  if (!ReopensLostAdapter || !Bus_.LinkLost()) return;
  Bus_.Close();
  AdapterToReopen_ = true;
}

bool TDeviceActions::ReopenAdapter() {
  CloseLostAdapter();
  // Not lost, or opened by other means meanwhile: nothing to open.
  if (!AdapterToReopen_ || Bus_.IsOpen()) {
    AdapterToReopen_ = false;
    return true;
  }
  AdapterToReopen_ = !Bus_.Open();
  if (AdapterToReopen_) ReportMessage(Bus_.Port() + ": " + Bus_.LastOpenErrorText(), rkError);
  return !AdapterToReopen_;
}

void TDeviceActions::RunFileAction(const std::function<void()>& body) {
  if (const auto error = CatchErrorText(body)) Host_.ShowErrorBox(*error);
}

void TDeviceActions::EndByException(const std::string& text) {
  if (Progress_.Visible) {
    Progress_.Visible = false;
    Host_.ProgressClose();
  }
  WaitDialog_ = false;
  if (!ButtonsEnabled_) SetButtonsEnabled(true);
  Host_.ShowErrorBox(text);
}

// ---- Progress --------------------------------------------------------------------

void TDeviceActions::StartProgress(int Count, const std::string& Caption, const std::string& Mask) {
  ReportMessage("", rkStatus);
  // A Cancel given earlier in the same action (in a long wait) stays in force.
  Data_.Aborted = Busy_ && CancelPending_;
  WaitDialog_ = false;  // the page loop takes the dialog over
  Progress_.Caption = Caption;
  Progress_.InfoMask = Mask;
  Progress_.InfoLine.clear();
  Progress_.Maximum = Count - 1;
  Progress_.Position = 0;
  Progress_.Step = 1;
  Progress_.Cancelled = false;
  Progress_.Visible = true;
  Host_.ProgressShow(Progress_);
  Host_.ProcessMessages();
}

void TDeviceActions::StepProgress(int Value) {
  Progress_.Position = std::min(Progress_.Position + Progress_.Step, std::max(Progress_.Maximum, 0));
  Progress_.InfoLine = Format(Progress_.InfoMask.c_str(), Value);
  Host_.ProgressUpdate(Progress_);
  if (Progress_.Cancelled) Data_.Aborted = true;
  Host_.ProcessMessages();
}

void TDeviceActions::EndProgress() {
  Progress_.Visible = false;
  Host_.ProgressClose();
  if (Data_.Aborted) {
    AbortNoticeShown_ = true;
    ReportMessage("Function aborted by User !", rkInformation);
  }
}

void TDeviceActions::ProgressCancel() {
  Progress_.Cancelled = true;
  Data_.Aborted = Progress_.Cancelled;
  CancelPending_ = true;
}

bool TDeviceActions::WaitCancelQuery() {
  if (Busy_ && !Progress_.Visible) {
    // No page loop shows a Cancel: the wait gets the dialog of its own.
    Progress_ = TProgressState{};
    Progress_.Caption = "Waiting for the target";
    Progress_.InfoLine = "Cancel ends the wait";
    Progress_.Visible = true;
    WaitDialog_ = true;
    Host_.ProgressShow(Progress_);
  }
  Host_.ProcessMessages();
  return CancelPending_;
}

bool TDeviceActions::Stopped() const { return Data_.Aborted || PortFailed(); }

bool TDeviceActions::PortFailed() const { return Bus_.LinkLost() || Bus_.LineCallFailed(); }

void TDeviceActions::CloseWaitDialog() {
  if (WaitDialog_ && Progress_.Visible) {
    Progress_.Visible = false;
    Host_.ProgressClose();
  }
  WaitDialog_ = false;
}

// ---- Buttons ---------------------------------------------------------------------

void TDeviceActions::SetButtonsEnabled(bool Enabled) {
  if (Enabled) {
    EnableButtonsActExecute();
  } else {
    DisableButtonsActExecute();
    Data_.Aborted = false;
  }
}

void TDeviceActions::DisableButtonsActExecute() {
  ButtonsEnabled_ = false;
  Host_.SetButtonsEnabled(false);
}

void TDeviceActions::EnableButtonsActExecute() {
  ButtonsEnabled_ = true;
  Host_.SetButtonsEnabled(true);
}

// ---- Panes -----------------------------------------------------------------------

void TDeviceActions::EditorToBuffer(const TMemoryPane& Editor, TPageBuffer& Buffer, int Offset, int Count) {
  Count = std::clamp(Count, 0, static_cast<int>(Buffer.size()));
  const int size = Editor.DataSize();
  for (int i = 0; i < Count; ++i) {
    const int64_t at = static_cast<int64_t>(Offset) + i;
    Buffer[static_cast<size_t>(i)] = (at >= 0 && at < size) ? Editor.Data(static_cast<int>(at)) : 0xFF;
  }
}

void TDeviceActions::BufferToEditor(TMemoryPane& Editor, const TPageBuffer& Buffer, int Offset, int Count) {
  Count = std::clamp(Count, 0, static_cast<int>(Buffer.size()));
  if (Offset < 0 || Count == 0) return;
  if (Editor.DataSize() < Offset + Count) Editor.SetDataSize(Offset + Count);
  Editor.BeginUpdate();
  for (int i = 0; i < Count; ++i)
    Editor.SetData(Offset + i, static_cast<uint8_t>(Buffer[static_cast<size_t>(i)] & 0xFF));
  Editor.EndUpdate();
}

void TDeviceActions::FillEditor(TMemoryPane& Editor, int Count, uint8_t Value) {
  Editor.SetFillByte(0xFF);
  if (Count <= 0) return;
  if (Editor.DataSize() < Count) Editor.SetDataSize(Count);
  Editor.BeginUpdate();
  for (int i = 0; i < Count; ++i) Editor.SetData(i, Value);
  Editor.EndUpdate();
}

int TDeviceActions::MemorySize(TMemoryKind Kind) {
  switch (Kind) {
    case mtData:
      return static_cast<int>(Bus_.DataMemSize());
    case mtUser:
      return static_cast<int>(Bus_.UserSigSize());
    default:
      return static_cast<int>(Bus_.ProgMemSize());
  }
}

void TDeviceActions::ShowMemorySizes() {
  Host_.SetGroupCaption(mtProgram, MemorySizeCaption(mtProgram, Bus_.ProgMemSize()));
  Host_.SetGroupCaption(mtData, MemorySizeCaption(mtData, Bus_.DataMemSize()));
  Host_.SetGroupCaption(mtUser, MemorySizeCaption(mtUser, Bus_.UserSigSize()));
}

bool& TDeviceActions::LoadedFlag(TMemoryKind kind) {
  switch (kind) {
    case mtData:
      return Data_.DataMemLoaded;
    case mtUser:
      return Data_.UserSigLoaded;
    default:
      return Data_.ProgMemLoaded;
  }
}

// ---- Shared pieces of the device actions ----------------------------------------

bool TDeviceActions::Prologue() {
  // The flag alone is not trusted: only a target the bus still holds in programming mode
  // is read or written without entering it again.
  if (!Data_.ProgModeActive || !Bus_.InProgMode()) DoProgEnable();
  return !CancelPending_ && Data_.ProgModeActive;
}

bool TDeviceActions::PageSizes(TMemoryKind kind, int& pageSize, int& pageCount) {
  uint32_t page = kind == mtData ? Bus_.DataPageSize() : kind == mtUser ? Bus_.UserPageSize() : Bus_.ProgPageSize();
  pageSize = static_cast<int>(page);
  pageCount = 0;
  // A page larger than the transfer buffer cannot be moved either.
  if (pageSize <= 0 || pageSize > static_cast<int>(TPageBuffer{}.size())) return false;
  pageCount = static_cast<int32_t>(MemorySize(kind)) / pageSize;
  return true;
}

bool TDeviceActions::BusWritePage(TMemoryKind kind, int page, TPageBuffer& buffer) {
  switch (kind) {
    case mtData:
      return Bus_.WriteDataPage(page, buffer);
    case mtUser:
      return Bus_.WriteUserPage(page, buffer);
    default:
      return Bus_.WriteMemPage(page, buffer);
  }
}

bool TDeviceActions::BusReadPage(TMemoryKind kind, int page, TPageBuffer& buffer) {
  switch (kind) {
    case mtData:
      return Bus_.ReadDataPage(page, buffer);
    case mtUser:
      return Bus_.ReadUserPage(page, buffer);
    default:
      return Bus_.ReadMemPage(page, buffer);
  }
}

bool TDeviceActions::BusReadPages(TMemoryKind kind, int page, int count, TPageBuffer* buffers) {
  return kind == mtData ? Bus_.ReadDataPages(page, count, buffers) : Bus_.ReadMemPages(page, count, buffers);
}

// ---- Page read and write ---------------------------------------------------------

void TDeviceActions::WriteMemPageActExecute() {
  RunDeviceAction([this] { DoWritePages(mtProgram); });
}
void TDeviceActions::ReadMemPageActExecute() {
  RunDeviceAction([this] { DoReadPages(mtProgram); });
}
void TDeviceActions::WriteDataPageActExecute() {
  RunDeviceAction([this] { DoWritePages(mtData); });
}
void TDeviceActions::ReadDataPageActExecute() {
  RunDeviceAction([this] { DoReadPages(mtData); });
}

void TDeviceActions::DoWritePages(TMemoryKind kind) {
  if (!LoadedFlag(kind)) return;
  int pageSize = 0, pageCount = 0;
  if (!PageSizes(kind, pageSize, pageCount)) {
    ReportMessage("page mode not supported", rkStatus);
    return;
  }
  if (!Prologue()) return;
  TMemoryPane& pane = Host_.Pane(kind);
  StartProgress(pageCount, "Programming Device", MemoryOf(kind).WriteMask);
  TPageBuffer buffer{};
  int page = 0;
  int errors = 0;
  int written = 0;
  while (page < pageCount) {
    EditorToBuffer(pane, buffer, page * pageSize, pageSize);
    if (BusWritePage(kind, page, buffer)) {
      errors = 0;
      ++written;
      ++PagesDone_;
    } else if (Stopped()) {
      // Cut short by a Cancel or a failed port: no retry, and no page error claimed.
      break;
    } else {
      ReportMessage(Format("page %d prgm fails!", page), rkStatus);
      --page;
      ++errors;
    }
    StepProgress(page);
    ++page;
    if (errors > 5 || Stopped()) break;
  }
  if (errors > 5)
    ReportMessage(Format("to many errors at page %d", page), rkStatus);
  else if (!PortFailed())  // after a cancel: the pages actually written, not the whole memory
    ReportMessage(Format("%d pages ok", written), rkStatus);
  EndProgress();
}

void TDeviceActions::DoReadPages(TMemoryKind kind) {
  int pageSize = 0, pageCount = 0;
  if (!PageSizes(kind, pageSize, pageCount)) {
    ReportMessage("page mode not supported", rkStatus);
    return;
  }
  // A target that did not answer the enable frame would be "read" as a pane of FF
  // ending in "%d pages ok": keep its error line and the pane as they are.
  if (!Prologue()) return;
  TMemoryPane& pane = Host_.Pane(kind);
  StartProgress(pageCount, "Reading Device", MemoryOf(kind).ReadMask);
  TPageBuffer buffer{};
  int failed = 0;
  int read = 0;
  for (int page = 0; page < pageCount; ++page) {
    if (BusReadPage(kind, page, buffer)) {
      BufferToEditor(pane, buffer, page * pageSize, pageSize);
      ++read;
      ++PagesDone_;
    } else {
      ++failed;
    }
    StepProgress(page);
    if (Stopped()) break;
  }
  // Like the write: after a cancel the line counts the pages actually read.
  if (failed == 0 && !PortFailed()) ReportMessage(Format("%d pages ok", read), rkStatus);
  EndProgress();
}

// ---- Chip and configuration actions ---------------------------------------------

void TDeviceActions::ResetActExecute() {
  RunDeviceAction([this] { DoReset(); });
}
void TDeviceActions::ProgEnableActExecute() {
  RunDeviceAction([this] { DoProgEnable(); });
}
void TDeviceActions::EraseActExecute() {
  RunDeviceAction([this] { DoErase(); });
}
void TDeviceActions::ReadSignatureActExecute() {
  RunDeviceAction([this] { DoReadSignature(); });
}

void TDeviceActions::DoReset() {
  Bus_.ResetTarget();
  Data_.SignatureText.clear();
  ReportMessage(Bus_.DeviceName(), rkCaption);
  ProgModeLeft();
}

void TDeviceActions::DoProgEnable() {
  const bool entered = Bus_.ProgEnable();
  // Cut short by a Cancel or a port that failed, the answer says nothing about the target
  // (the failure is told once, at the end of the action).
  if (CancelPending_ || PortFailed()) return;
  if (!entered) {
    ReportMessage("Error going into programming mode", rkStatus);
    return;
  }
  DoReadSignature();
  if (CancelPending_) return;
  // The signature read enters the mode once more; the flag is what the bus holds after it.
  Data_.ProgModeActive = Bus_.InProgMode();
  Host_.SetProgEnableLed(Data_.ProgModeActive);
}

bool TDeviceActions::DoErase() {
  // A target that does not answer (no port, wrong wiring or polarity) is not erased: the
  // erase would reach a chip in an unknown state, and the status line alone is easily missed.
  if (!Prologue()) {
    if (!CancelPending_ && !PortFailed()) ReportMessage("Error going into programming mode", rkError);
    return false;
  }
  Bus_.EraseChip();
  ++ChipErases_;
  return true;
}

void TDeviceActions::DoReadSignature() {
  const uint32_t s = static_cast<uint32_t>(Bus_.ReadSignature());
  if (CancelPending_ || PortFailed()) return;
  // A failed read shows its failure value (FFFF): the caption must not go on naming a chip
  // that may no longer be there (swapped, cable broken). The status line says why.
  if (Bus_.Device() < 9)
    Data_.SignatureText = Format("%.6x", static_cast<unsigned>(s & 0xFFFFFF));
  else
    Data_.SignatureText = Format("%.4x", static_cast<unsigned>(s & 0xFFFF));
  ReportMessage(Bus_.DeviceName(), rkCaption);
  if (!Bus_.LastProgEnableOk()) ReportMessage("Error going into programming mode", rkStatus);
}

void TDeviceActions::ReadUserFusesActExecute() {
  RunDeviceAction([this] {
    // As for the page reads: no answer, no value (a silent target reads as 0F).
    if (!Prologue()) return;
    const uint16_t v = Bus_.ReadUserFuses();
    if (CancelPending_ || PortFailed()) return;
    FusesRead_ = v;
    ReportMessage(Format("Fuses : %.2x", static_cast<unsigned>(v)), rkStatus);
  });
}

void TDeviceActions::ReadLockBitsActExecute() {
  RunDeviceAction([this] {
    if (!Prologue()) return;
    const uint16_t v = Bus_.ReadLockBits();
    if (CancelPending_ || PortFailed()) return;
    LockBitsRead_ = v;
    ReportMessage(Format("LockBits : %.2x", static_cast<unsigned>(v)), rkStatus);
  });
}

void TDeviceActions::WriteUserFusesActExecute() {
  RunDeviceAction([this] { DoWriteUserFuses(); });
}
void TDeviceActions::WriteLockBitsActExecute() {
  RunDeviceAction([this] { DoWriteLockBits(); });
}

void TDeviceActions::DoWriteUserFuses() {
  if (!Data_.WriteFuses) return;
  if (!Prologue()) return;
  Bus_.WriteUserFuses(Data_.FuseMask);
}

void TDeviceActions::DoWriteLockBits() {
  if (!Data_.WriteLockBits) return;
  if (!Prologue()) return;
  Bus_.WriteLockBits(Data_.LockBitMask);
}

void TDeviceActions::ReadUserPageActExecute() {
  RunDeviceAction([this] {
    if (!Prologue()) return;  // as for the page reads: no answer, nothing read
    const int n = std::clamp(static_cast<int>(Bus_.UserSigSize()), 0, static_cast<int>(TPageBuffer{}.size()));
    TPageBuffer buffer{};
    std::fill_n(buffer.begin(), n, uint16_t{0});
    const bool read = Bus_.ReadUserPage(0, buffer);
    if (CancelPending_ || PortFailed()) return;
    if (read) {
      BufferToEditor(Host_.Pane(mtUser), buffer, 0, n);
      ++PagesDone_;
      ReportMessage("User Sig readed", rkStatus);
    } else {
      ReportMessage("Error User Sig", rkStatus);
    }
  });
}

void TDeviceActions::WriteUserPageActExecute() {
  RunDeviceAction([this] { DoWriteUserPage(); });
}

void TDeviceActions::DoWriteUserPage() {
  if (!Data_.UserSigLoaded) return;
  if (!Prologue()) return;
  const int n = std::clamp(static_cast<int>(Bus_.UserSigSize()), 0, static_cast<int>(TPageBuffer{}.size()));
  TMemoryPane& pane = Host_.Pane(mtUser);
  TPageBuffer buffer{};
  EditorToBuffer(pane, buffer, 0, n);
  const bool written = Bus_.WriteUserPage(0, buffer);
  if (PortFailed()) return;
  if (written) {
    BufferToEditor(pane, buffer, 0, n);
    ++PagesDone_;
    ReportMessage("User Sig writing ok", rkStatus);
  } else {
    ReportMessage("Error User Sig", rkStatus);
  }
}

void TDeviceActions::CalibrateActExecute() {
  RunDeviceAction([this] {
    Bus_.SetSCKPulse(Host_.CalibrateSCKTime());
    Bus_.SetShortStateDelay(0);
    CalibrationChecked_ = false;
    Bus_.Calibrate();
    if (!CancelPending_ && !PortFailed()) CalibrationChecked_ = Bus_.CheckSCKPulse() && !PortFailed();
  });
}

// ---- Verification ----------------------------------------------------------------

void TDeviceActions::VerifyProgMemActExecute() {
  RunDeviceAction([this] { DoVerify(mtProgram); });
}
void TDeviceActions::VerifyDataMemActExecute() {
  RunDeviceAction([this] { DoVerify(mtData); });
}
void TDeviceActions::VerifyUserMemActExecute() {
  RunDeviceAction([this] { DoVerify(mtUser); });
}

void TDeviceActions::DoVerify(TMemoryKind kind) {
  if (!LoadedFlag(kind)) return;
  int pageSize = 0, pageCount = 0;
  if (!PageSizes(kind, pageSize, pageCount)) {
    // Nothing could be compared: count it, so that programming all does not pass.
    ReportMessage("page mode not supported", rkStatus);
    Data_.VerifyErrors = 1;
    return;
  }
  // A target that does not answer is not compared byte by byte: every byte would differ.
  if (!Prologue()) return;
  const PageMemory& m = MemoryOf(kind);
  StartProgress(pageCount, m.VerifyCaption, m.VerifyMask);
  Data_.VerifyErrors = VerifyMemory(Host_.Pane(kind), kind, pageSize, pageCount);
  // A lost adapter ends the comparison: it says so itself, and no difference is claimed.
  if (Data_.VerifyErrors != 0 && !PortFailed()) ReportMessage(Format("%d verify errors !", Data_.VerifyErrors), rkStatus);
  EndProgress();
}

uint16_t TDeviceActions::VerifyMemory(TMemoryPane& Editor, TMemoryKind Kind, int PageSize, int PageCount) {
  const std::string caption = MemoryOf(Kind).VerifyBoxCaption;
  PageSize = std::clamp(PageSize, 0, static_cast<int>(TPageBuffer{}.size()));
  uint16_t errors = 0;
  bool stop = false;
  int page = 0;
  TPageBuffer buffer{};
  // Over an adapter that sends its lines in batches the pages ahead are read together, one
  // round trip for several; the loop still takes them one by one, and a Retry reads again.
  struct {
    int First = 0, Count = 0;
    bool Ok = false;
    std::array<TPageBuffer, kVerifyPagesAhead> Pages{};
  } ahead;
  auto readPage = [&](int p) {
    if (p < ahead.First || p >= ahead.First + ahead.Count) {
      const bool together = Kind != mtUser && Bus_.BatchesLines();
      ahead.First = p;
      ahead.Count = together ? std::min(kVerifyPagesAhead, PageCount - p) : 1;
      ahead.Ok = together ? BusReadPages(Kind, p, ahead.Count, ahead.Pages.data())
                          : BusReadPage(Kind, p, ahead.Pages[0]);
    }
    buffer = ahead.Pages[static_cast<size_t>(p - ahead.First)];
    return ahead.Ok;
  };
  while (page < PageCount) {
    if (!readPage(page)) {
      // Nothing was compared when the port failed.
      if (PortFailed()) break;
      ++errors;
    } else {
      for (int pos = 0; pos < PageSize; ++pos) {
        const int a = page * PageSize + pos;
        // A pane shorter than the memory reads as erased there.
        const uint8_t e = a < Editor.DataSize() ? Editor.Data(a) : 0xFF;
        const uint8_t d = static_cast<uint8_t>(buffer[static_cast<size_t>(pos)] & 0xFF);
        if (e == d) continue;
        Editor.SelectByte(a);
        TMessageBoxRequest box;
        box.Text = Format("Verify Error at adress %.4x:  Buffer:%.2x  Device:%.2x  ", a, static_cast<unsigned>(e),
                          static_cast<unsigned>(d));
        box.Difference = TVerifyDifference{a, e, d};
        box.Caption = caption;
        box.Icon = biError;
        box.Buttons = bbAbortRetryIgnore;
        box.OwnedByMainWindow = false;
        box.TopMost = true;
        const int answer = Host_.ShowMessageBox(box);
        if (answer == mrRetry) {
          ahead.Count = 0;
          --page;
          break;
        }
        if (answer == mrIgnore) {
          ++errors;
          continue;
        }
        // Abort, and any answer the box does not offer.
        stop = true;
        ++errors;
        break;
      }
    }
    StepProgress(page);
    ++page;
    if (stop || Stopped()) break;
  }
  return errors;
}

// ---- Erase and program all -------------------------------------------------------

void TDeviceActions::ProgAllActExecute() {
  RunDeviceAction([this] { DoProgAll(); });
}

void TDeviceActions::DoProgAll() {
  SetButtonsEnabled(false);
  const uint32_t start = ActiveClock().TickCount();
  Data_.VerifyErrors = 0;
  DoReset();
  // After a Cancel no further step starts.
  if (!CancelPending_) DoReadSignature();
  // Not erased (cancelled, or no answer to the enable frame): nothing is written either.
  const bool erased = !CancelPending_ && DoErase();
  if (erased && !Bus_.ProgEnable()) {
    if (!CancelPending_ && !PortFailed()) ReportMessage("Error going into programming mode", rkStatus);
  } else if (erased) {
    for (int step = 0; step <= 9 && !CancelPending_ && !PortFailed(); ++step) {
      switch (step) {
        case 0:
          DoWritePages(mtProgram);
          break;
        case 1:
          DoVerify(mtProgram);
          break;
        case 2:
          DoWritePages(mtData);
          break;
        case 3:
          DoVerify(mtData);
          break;
        case 4:
          DoWriteUserPage();
          break;
        case 5:
          DoVerify(mtUser);
          break;
        case 6:
          DoWriteLockBits();
          break;
        case 7:
          DoWriteUserFuses();
          break;
        case 8:
          DoReset();
          break;
        case 9: {
          const uint32_t seconds = (ActiveClock().TickCount() - start) / 1000;
          ReportMessage(Format("Programming ready in %u sec.", seconds), rkStatus);
          TMessageBoxRequest box;
          box.Text = "Programming and comparison are ok";
          box.Caption = "Programming";
          box.Icon = biInformation;
          box.Buttons = bbOk;
          box.OwnedByMainWindow = false;
          Host_.ShowMessageBox(box);
          break;
        }
      }
      if (Data_.VerifyErrors > 0 || Stopped()) break;
    }
    // A lost adapter says so itself at the end of the action.
    if (Data_.VerifyErrors > 0 && !PortFailed()) ReportMessage("Programming fails !", rkError);
  }
  SetButtonsEnabled(true);
}

}  // namespace pinwright

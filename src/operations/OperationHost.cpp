#include "OperationHost.h"

#include <algorithm>
#include <exception>

#include "platform/Format.h"
#include "support/ProgramData.h"
#include "support/StrMan.h"
#include "support/Tools.h"

namespace pinwright {

// ---- TBufferPane ----------------------------------------------------------

void TBufferPane::SetDataSize(int size) {
  size = std::max(size, 0);
  if (size == DataSize()) return;
  Bytes_.resize(static_cast<size_t>(size), Fill_);
  if (ChangedMarks_.size() > Bytes_.size()) ChangedMarks_.resize(Bytes_.size());
  if (Selection_ >= size) Selection_ = -1;
  Changed();
}

uint8_t TBufferPane::Data(int index) const {
  if (index < 0 || index >= DataSize()) return Fill_;
  return Bytes_[static_cast<size_t>(index)];
}

void TBufferPane::SetData(int index, uint8_t value) {
  if (index < 0 || index >= DataSize()) return;
  Bytes_[static_cast<size_t>(index)] = value;
  Changed();
}

void TBufferPane::LoadBytes(std::vector<uint8_t> bytes) {
  Bytes_ = std::move(bytes);
  ChangedMarks_.clear();
  Modified_ = false;
  if (Selection_ >= DataSize()) Selection_ = -1;
  Changed();
}

void TBufferPane::SelectByte(int index) {
  if (index < 0 || index >= DataSize()) return;
  Selection_ = index;
  if (OnSelect) OnSelect(index);
}

void TBufferPane::EndUpdate() {
  if (UpdateDepth_ > 0) --UpdateDepth_;
  if (UpdateDepth_ == 0 && ChangePending_) {
    ChangePending_ = false;
    ++ChangeCount_;
    if (OnChange) OnChange();
  }
}

bool TBufferPane::EditData(int index, uint8_t value) {
  if (ReadOnly_ || index < 0 || index >= DataSize()) return false;
  Bytes_[static_cast<size_t>(index)] = value;
  if (ChangedMarks_.size() < Bytes_.size()) ChangedMarks_.resize(Bytes_.size(), false);
  ChangedMarks_[static_cast<size_t>(index)] = true;
  Modified_ = true;
  Changed();
  return true;
}

bool TBufferPane::ByteChanged(int index) const {
  return index >= 0 && static_cast<size_t>(index) < ChangedMarks_.size() && ChangedMarks_[static_cast<size_t>(index)];
}

void TBufferPane::ClearChanges() {
  ChangedMarks_.clear();
  Changed();
}

void TBufferPane::Changed() {
  if (UpdateDepth_ > 0) {
    ChangePending_ = true;
    return;
  }
  ++ChangeCount_;
  if (OnChange) OnChange();
}

// ---- Caption texts ----------------------------------------------------------

std::string ShortVersion(const std::string& fileVersion) {
  return StringManager.TextBeforeLast(".", StringManager.TextBeforeLast(".", fileVersion));
}

TCaptionTexts BuildCaption(const std::string& productName, const std::string& fileVersion,
                           const std::string& deviceName, const std::string& signatureText) {
  const std::string version = ShortVersion(fileVersion);
  TCaptionTexts t;
  if (!signatureText.empty())
    t.Caption = Format("%s v.%s     Device: %s  Signature : %s", productName, version, deviceName, signatureText);
  else
    t.Caption = Format("%s v.%s     Device: %s", productName, version, deviceName);
  t.Title = Format("%s v.%s", productName, version);
  return t;
}

std::string MemorySizeCaption(TMemoryKind kind, int64_t size) {
  const char* kb = "Program  %dkB ";
  const char* b = "Program  %d B ";
  if (kind == mtData) {
    kb = "Data %dkB ";
    b = "Data %d B ";
  } else if (kind == mtUser) {
    kb = "User %dkB ";
    b = "User %d B ";
  }
  if ((size >> 10) != 0) return Format(kb, static_cast<int>(size >> 10));
  return Format(b, static_cast<int>(size));
}

// ---- TOperationHost -----------------------------------------------------------

TOperationHost::TOperationHost() : Data_(&ProgData) {}

void TOperationHost::SetProgramData(TData* data) { Data_ = data ? data : &ProgData; }

void TOperationHost::ReportMessage(const std::string& Text, TReportKind Kind) {
  switch (Kind) {
    case rkWarning:
    case rkError:
    case rkInformation: {
      if (Kind == rkError) SetStatusText(1, Text);
      TMessageBoxRequest box;
      box.Text = Text;
      box.Caption = Kind == rkInformation ? "Information" : "Confirm";
      box.Icon = Kind == rkWarning ? biWarning : Kind == rkError ? biError : biInformation;
      box.Buttons = bbOk;
      box.OwnedByMainWindow = true;
      ShowMessageBox(box);
      break;
    }
    case rkStatusTitle:
      SetStatusText(0, Text);
      break;
    case rkStatus:
      SetStatusText(1, Text);
      break;
    case rkPort:
      SetStatusText(2, Text.empty() ? Text : " " + Text);
      break;
    case rkCaption:
      SetCaption(BuildCaption(ProductName(), FileVersion(), Text, ProgramData().SignatureText));
      break;
    default:
      break;
  }
  ProcessMessages();
}

namespace {
const TFileVersionInfo& OwnVersionInfo() {
  static const TFileVersionInfo info = [] {
    TFileVersionInfo i;
    ReadFileVersionInfo(ProgramFileName(), i);
    return i;
  }();
  return info;
}
}  // namespace

std::string TOperationHost::ProductName() const { return OwnVersionInfo().ProductName; }
std::string TOperationHost::FileVersion() const { return OwnVersionInfo().FileVersion; }

std::optional<std::string> CatchErrorText(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("Unknown error");
  }
  return std::nullopt;
}

}  // namespace pinwright

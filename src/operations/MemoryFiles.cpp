#include "MemoryFiles.h"
#include "SysCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "DeviceActions.h"
#include "image/HexFile.h"
#include "platform/Format.h"
#include "platform/store/FileWriter.h"
#include "support/ProgramData.h"
#include "support/StrMan.h"
#include "support/Tools.h"

namespace pinwright {

namespace {

constexpr int kFileBoxLength = 50;

// Up to maxBytes bytes of the file.
std::vector<uint8_t> ReadBinaryFile(const std::string& fileName, int64_t maxBytes) {
  std::ifstream in(sys::FsPath(fileName), std::ios::binary);
  if (!in) throw EMemoryFileError(Format("Cannot open file \"%s\": %s", fileName, InputFileProblem(fileName)));
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(maxBytes, 0)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) throw EMemoryFileError(Format("Cannot read file \"%s\": %s", fileName, std::strerror(errno)));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void WriteBinaryFile(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  const std::string why =
      WriteWholeFile(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!why.empty()) throw EMemoryFileError(Format("Cannot write file \"%s\": %s", fileName, why), why);
}

// The chosen name with its folder spelled out, so the remembered folder is one.
std::string FullFileName(const std::string& fileName) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(sys::FsPath(fileName), ec);
  if (ec) return fileName;
  return sys::Utf8(p.lexically_normal());
}

}  // namespace

bool IsBinaryFileName(const std::string& FileName) {
  return StringManager.LowerCase(ExtractFileExt(FileName)) == ".bin";
}

std::string SizeWarningText(const std::string& FileName, int64_t FileSize, int64_t DeviceSize) {
  return Format("Filesize of %s: %.6llx is bigger \n\rthan Device-Memory: %.6llx !", ExtractFileName(FileName),
                static_cast<unsigned long long>(FileSize), static_cast<unsigned long long>(DeviceSize));
}

// ---- TDeviceActions: the memory file routines ------------------------------------

std::string& TDeviceActions::RememberedPath(TMemoryKind kind) {
  switch (kind) {
    case mtData:
      return Data_.LastDataMemPath;
    case mtUser:
      return Data_.LastUserSigMemPath;
    default:
      return Data_.LastFlashMemPath;
  }
}

std::string& TDeviceActions::RememberedFile(TMemoryKind kind) {
  switch (kind) {
    case mtData:
      return Data_.LastDataMemFile;
    case mtUser:
      return Data_.LastUserSigMemFile;
    default:
      return Data_.LastFlashMemFile;
  }
}

int TDeviceActions::AskSizeWarning(const std::string& Text) {
  TMessageBoxRequest box;
  box.Text = Text;
  box.Caption = "Warning !";
  box.Icon = biWarning;
  box.Buttons = bbOkCancel;
  box.OwnedByMainWindow = false;
  return Host_.ShowMessageBox(box) == mrOk ? mrOk : mrCancel;
}

bool TDeviceActions::LoadMemoryFile(TMemoryPane& Editor, TMemoryKind Kind, const std::string& FileName) {
  // Nothing by that name, or a folder (a remembered folder without a file name): no file
  // to load. Anything else that is not a readable regular file (a pipe, a device, a broken
  // link) says what it is.
  std::error_code none;
  if (!std::filesystem::exists(std::filesystem::symlink_status(sys::FsPath(FileName), none)) ||
      std::filesystem::is_directory(sys::FsPath(FileName), none))
    return false;
  Host_.SetFileBoxText(Kind, ShortenPath(FileName, kFileBoxLength));
  Host_.SetFileBoxPath(Kind, FileName);
  const int size = std::max(MemorySize(Kind), 0);
  if (const std::string problem = InputFileProblem(FileName); !problem.empty())
    throw EMemoryFileError(Format("Cannot open file \"%s\": %s", FileName, problem), problem);

  if (IsBinaryFileName(FileName)) {
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(sys::FsPath(FileName), ec);
    if (ec) throw EMemoryFileError(Format("Cannot open file \"%s\". %s", FileName, ec.message()));
    return LoadBinaryImage(Editor, Kind, FileName, static_cast<int64_t>(fileSize), ReadBinaryFile(FileName, size));
  }
  Loader_.SetDataSize(size);
  Loader_.LoadFromFile(FileName);
  return LoadHexImage(Editor, Kind, FileName);
}

bool TDeviceActions::LoadMemoryContent(TMemoryPane& Editor, TMemoryKind Kind, const std::string& Name, bool Binary,
                                       const std::string& Content) {
  const int size = std::max(MemorySize(Kind), 0);
  if (Binary) {
    const size_t kept = std::min(Content.size(), static_cast<size_t>(size));
    return LoadBinaryImage(Editor, Kind, Name, static_cast<int64_t>(Content.size()),
                           std::vector<uint8_t>(Content.begin(), Content.begin() + static_cast<std::ptrdiff_t>(kept)));
  }
  Loader_.SetDataSize(size);
  Loader_.LoadFromString(Content);
  return LoadHexImage(Editor, Kind, Name);
}

bool TDeviceActions::LoadBinaryImage(TMemoryPane& Editor, TMemoryKind Kind, const std::string& Name, int64_t FileSize,
                                     std::vector<uint8_t> Bytes) {
  if (FileSize == 0) throw EMemoryFileError(Format("%s: the file holds no data", Name));
  const int size = std::max(MemorySize(Kind), 0);
  if (FileSize > size && AskSizeWarning(SizeWarningText(Name, FileSize, size)) != mrOk) return false;
  // A longer file is cut at the memory size, a shorter one padded with erased bytes.
  Bytes.resize(static_cast<size_t>(size), 0xFF);
  Editor.LoadBytes(std::move(Bytes));
  return true;
}

bool TDeviceActions::LoadHexImage(TMemoryPane& Editor, TMemoryKind Kind, const std::string& Name) {
  const int size = std::max(MemorySize(Kind), 0);
  // The reader's errors first: they say more than what the lines lack.
  const int64_t needed = Loader_.ScanExtent();
  // A failed build or a download cut short: programmed, either would wipe the chip.
  const THexFile::TContents contents = Loader_.Contents();
  if (!contents.Data) throw EMemoryFileError(Format("%s: the file holds no data", Name));
  if (!contents.EndRecord) {
    const std::string text = Format("%s: no end-of-file record, the file may be cut off", Name);
    if (MissingEndRecordIsError) throw EMemoryFileError(text);
    TMessageBoxRequest box;
    box.Text = text + "\n\rLoad it anyway?";
    box.Caption = "Warning !";
    box.Icon = biWarning;
    box.Buttons = bbOkCancel;
    box.OwnedByMainWindow = false;
    if (Host_.ShowMessageBox(box) != mrOk) return false;
  }
  if (needed > Loader_.DataSize()) {
    if (AskSizeWarning(SizeWarningText(Name, needed, size)) != mrOk) return false;
    if (needed <= THexFile::MaxDataSize) {
      // Parse the whole file, so that records beyond the memory are not taken for errors.
      Loader_.SetDataSize(static_cast<int32_t>(needed));
    } else {
      // Beyond any buffer: the records past the memory are dropped instead (the scan has
      // checked them), and one that starts inside the memory still fits whole.
      Loader_.DropDataFrom(size);
      Loader_.SetDataSize(size + 255);
    }
  }
  Loader_.Update();
  std::ostringstream stream(std::ios::binary);
  Loader_.SaveToStream(stream, size);
  const std::string text = stream.str();
  Editor.LoadBytes(std::vector<uint8_t>(text.begin(), text.end()));
  return true;
}

void TDeviceActions::PaneToLoader(TMemoryPane& Editor) {
  const std::vector<uint8_t> bytes = Editor.Bytes();
  std::istringstream stream(std::string(bytes.begin(), bytes.end()), std::ios::binary);
  Loader_.LoadFromStream(stream);
  // Every byte of the pane goes into the file: an image read from the device keeps
  // all of its bytes, not only those a HEX file once covered.
  for (int32_t i = 0; i < Loader_.DataSize(); ++i) Loader_.SetDataUsed(i, true);
  Loader_.Update();
}

std::string TDeviceActions::MemoryFileContent(TMemoryPane& Editor, bool Binary) {
  if (Binary) {
    const std::vector<uint8_t> bytes = Editor.Bytes();
    return std::string(bytes.begin(), bytes.end());
  }
  PaneToLoader(Editor);
  return Loader_.Text();
}

bool TDeviceActions::SaveMemoryFile(TMemoryPane& Editor, TMemoryKind Kind, const std::string& FileName) {
  Host_.SetFileBoxText(Kind, ShortenPath(FileName, kFileBoxLength));
  Host_.SetFileBoxPath(Kind, FileName);
  const std::vector<uint8_t> bytes = Editor.Bytes();
  if (IsBinaryFileName(FileName)) {
    WriteBinaryFile(FileName, bytes);
    Editor.SetModified(false);
    return true;
  }
  PaneToLoader(Editor);
  try {
    Loader_.SaveToFile(FileName);
  } catch (const EHexFileIOError& e) {
    throw EMemoryFileError(e.what(), e.Reason());
  }
  return true;
}

void TDeviceActions::LoadAction(TMemoryKind kind) {
  if (Busy_) {
    // The running page loop reads this pane.
    ReportMessage("device busy", rkStatus);
    return;
  }
  std::string chosen;
  if (!Host_.AskOpenFileName(kind, RememberedPath(kind), RememberedFile(kind), chosen) || chosen.empty()) return;
  const std::string fileName = FullFileName(chosen);
  RememberedPath(kind) = ExtractFilePath(fileName);
  RememberedFile(kind) = ExtractFileName(fileName);
  RunFileAction([&] { LoadedFlag(kind) = LoadMemoryFile(Host_.Pane(kind), kind, fileName); });
}

void TDeviceActions::SaveAction(TMemoryKind kind) {
  std::string chosen;
  if (!Host_.AskSaveFileName(kind, RememberedPath(kind), RememberedFile(kind), chosen) || chosen.empty()) return;
  const std::string fileName = FullFileName(chosen);
  RememberedPath(kind) = ExtractFilePath(fileName);
  RememberedFile(kind) = ExtractFileName(fileName);
  RunFileAction([&] { LoadedFlag(kind) = SaveMemoryFile(Host_.Pane(kind), kind, fileName); });
}

void TDeviceActions::ClearAction(TMemoryKind kind) {
  if (Busy_) {
    ReportMessage("device busy", rkStatus);
    return;
  }
  RememberedPath(kind).clear();
  RememberedFile(kind).clear();
  LoadedFlag(kind) = false;
  Host_.SetFileBoxText(kind, "");
  Host_.SetFileBoxPath(kind, "");
  FillEditor(Host_.Pane(kind), MemorySize(kind), 0xFF);
}

void TDeviceActions::LoadRememberedFile(TMemoryKind Kind) {
  const std::string fileName = RememberedPath(Kind) + RememberedFile(Kind);
  RunFileAction([&] { LoadedFlag(Kind) = LoadMemoryFile(Host_.Pane(Kind), Kind, fileName); });
}

}  // namespace pinwright

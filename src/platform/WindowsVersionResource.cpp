#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "VersionResource.h"
#include "WindowsText.h"

namespace pinwright {

namespace {

const char* const kStringNames[] = {"CompanyName",      "FileDescription", "FileVersion", "InternalName",
                                    "LegalCopyright",   "LegalTrademarks", "OriginalFilename",
                                    "ProductName",      "ProductVersion",  "Comments",    "SpecialBuild",
                                    "PrivateBuild"};

}  // namespace

bool ReadVersionResource(const std::string& fileName, VersionResource& out) {
  out = VersionResource{};
  std::wstring name = Widen(fileName);
  if (name.empty()) return false;
  DWORD handle = 0;
  DWORD size = ::GetFileVersionInfoSizeW(name.c_str(), &handle);
  if (size == 0) return false;
  std::vector<unsigned char> data(size);
  if (!::GetFileVersionInfoW(name.c_str(), 0, size, data.data())) return false;

  struct Translation {
    WORD Language, CodePage;
  };
  Translation* tr = nullptr;
  UINT trSize = 0;
  if (::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &trSize) &&
      tr && trSize >= sizeof(Translation)) {
    wchar_t block[64];
    for (const char* key : kStringNames) {
      std::wstring wkey = Widen(key);
      ::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\%ls", tr->Language, tr->CodePage, wkey.c_str());
      wchar_t* value = nullptr;
      UINT len = 0;
      if (::VerQueryValueW(data.data(), block, reinterpret_cast<void**>(&value), &len) && value && len > 0)
        out.Strings[key] = Narrow(std::wstring(value, wcsnlen(value, len)));
    }
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixed &&
      fixedSize >= sizeof(VS_FIXEDFILEINFO)) {
    out.HasFixedPart = true;
    out.FileFlags = fixed->dwFileFlags;
    out.FileFlagsMask = fixed->dwFileFlagsMask;
    out.FileType = fixed->dwFileType;
    out.FileSubtype = fixed->dwFileSubtype;
  }
  return true;
}

std::string FileTypeDescription(const std::string& fileName, bool& isProgram) {
  isProgram = false;
  std::wstring name = Widen(fileName);
  const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  isProgram = ::SHGetFileInfoW(name.c_str(), 0, nullptr, 0, SHGFI_EXETYPE) != 0;
  SHFILEINFOW info{};
  std::string text;
  if (::SHGetFileInfoW(name.c_str(), 0, &info, sizeof info, SHGFI_TYPENAME)) text = Narrow(info.szTypeName);
  // The shell names only the kinds it has registered; the others as Explorer does.
  if (text.empty()) return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "File folder" : FileTypeFromExtension(fileName);
  if (text.size() > 80) text.resize(80);
  return text;
}

}  // namespace pinwright

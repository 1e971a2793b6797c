#include "WindowsRegistryCalls.h"

#include <windows.h>

#include <cstring>

#include "WindowsText.h"

namespace pinwright::winreg {

namespace {

HKEY RootOf(uint32_t root) { return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root))); }

// Names are UTF-8; one that cannot be converted names nothing.
bool WideName(const std::string& utf8, std::wstring& out) {
  out = Widen(utf8);
  return utf8.empty() || !out.empty();
}

// Text values are stored the way the system keeps them (UTF-16, NUL at the end) and
// handed back as the UTF-8 bytes of the program, with their NUL.
bool IsText(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

bool Write(uint32_t root, const std::string& keyPath, const std::string& valueName, uint32_t type,
           const std::vector<uint8_t>& data) {
  std::wstring key, name;
  if (!WideName(keyPath, key) || !WideName(valueName, name)) return false;
  HKEY h = nullptr;
  if (::RegCreateKeyExW(RootOf(root), key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc;
  if (IsText(type)) {
    std::string utf8(data.begin(), data.end());
    std::wstring text;
    // The bytes carry their own NUL (a multi-string several): converted with them.
    if (!utf8.empty()) {
      int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
      text.resize(static_cast<size_t>(n));
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    }
    rc = ::RegSetValueExW(h, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(wchar_t)));
  } else {
    rc = ::RegSetValueExW(h, name.c_str(), 0, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
  }
  ::RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

bool Read(uint32_t root, const std::string& keyPath, const std::string& valueName, uint32_t& type,
          std::vector<uint8_t>& data) {
  std::wstring key, name;
  if (!WideName(keyPath, key) || !WideName(valueName, name)) return false;
  HKEY h = nullptr;
  if (::RegOpenKeyExW(RootOf(root), key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return false;
  DWORD t = 0, size = 0;
  LONG rc = ::RegQueryValueExW(h, name.c_str(), nullptr, &t, nullptr, &size);
  std::vector<uint8_t> raw;
  // The value may grow between the two calls: ask again until it fits.
  while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    raw.resize(size);
    rc = ::RegQueryValueExW(h, name.c_str(), nullptr, &t, raw.empty() ? nullptr : raw.data(), &size);
    if (rc == ERROR_SUCCESS) {
      raw.resize(size);
      break;
    }
  }
  ::RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return false;
  type = t;
  if (IsText(t)) {
    std::wstring text(raw.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), raw.data(), text.size() * sizeof(wchar_t));
    std::string utf8;
    if (!text.empty()) {
      int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
      utf8.resize(static_cast<size_t>(n));
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    }
    data.assign(utf8.begin(), utf8.end());
  } else {
    data = std::move(raw);
  }
  return true;
}

bool KeyExists(uint32_t root, const std::string& keyPath) {
  std::wstring key;
  if (!WideName(keyPath, key)) return false;
  HKEY h = nullptr;
  if (::RegOpenKeyExW(RootOf(root), key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  ::RegCloseKey(h);
  return true;
}

}  // namespace pinwright::winreg

#include "StrMan.h"

#include "SysCalls.h"

namespace pinwright {

TStringManager StringManager;

TStringManager::TStringManager() { BuildTables(""); }

TStringManager::TStringManager(const char* localeName) { BuildTables(localeName ? localeName : "C"); }

void TStringManager::BuildTables(const char* localeName) {
  sys::CaseTables(localeName, Upper_.data(), Lower_.data());
}

std::string TStringManager::UpperCase(const std::string& S) const {
  std::string r = S;
  for (char& c : r) c = UpperChar(c);
  return r;
}

std::string TStringManager::LowerCase(const std::string& S) const {
  std::string r = S;
  for (char& c : r) c = LowerChar(c);
  return r;
}

int TStringManager::PosFrom(const std::string& SubStr, const std::string& S, int Start) const {
  if (SubStr.empty()) return 0;
  if (Start < 1) Start = 1;
  if (static_cast<size_t>(Start) > S.size()) return 0;
  size_t pos = S.find(SubStr, static_cast<size_t>(Start - 1));
  return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string TStringManager::TextAfter(const std::string& SubStr, const std::string& S, int Start) const {
  int pos = PosFrom(SubStr, S, Start);
  if (pos == 0) return {};
  return S.substr(static_cast<size_t>(pos - 1) + SubStr.size());
}

std::string TStringManager::TextBeforeLast(const std::string& SubStr, const std::string& S) const {
  if (SubStr.empty() || SubStr.size() > S.size()) return S;
  size_t pos = S.rfind(SubStr);
  return pos == std::string::npos ? S : S.substr(0, pos);
}

std::string TStringManager::RemoveText(const std::string& SubStr, const std::string& S) const {
  if (S.empty() || SubStr.empty()) return S;
  std::string r = S;
  size_t pos = 0;
  while ((pos = r.find(SubStr, pos)) != std::string::npos) r.erase(pos, SubStr.size());
  return r;
}

}  // namespace pinwright

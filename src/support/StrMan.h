#pragma once
// The string manager: case conversion through tables built once from the user's
// locale, and substring helpers. Strings are byte strings; positions are 1-based.
//
// The tables come from the C library's single-byte case conversion under the user's
// locale (LC_CTYPE from the environment). In a UTF-8 locale every byte from 0x80 up
// stays as it is, so UpperCase and LowerCase never break UTF-8 text; in a single-byte
// locale such as ISO-8859-1 the accented letters convert too. The length never changes.
#include <array>
#include <string>

namespace pinwright {

class TStringManager {
 public:
  // Tables from the user's locale.
  TStringManager();
  // Tables from a named locale ("C", "C.UTF-8", ...); an unknown name gives the "C" tables.
  explicit TStringManager(const char* localeName);

  std::string UpperCase(const std::string& S) const;
  std::string LowerCase(const std::string& S) const;
  char UpperChar(char c) const { return static_cast<char>(Upper_[static_cast<unsigned char>(c)]); }
  char LowerChar(char c) const { return static_cast<char>(Lower_[static_cast<unsigned char>(c)]); }

  // Position of the first SubStr in S that begins at or after Start (below 1 counts as
  // 1); 0 when there is none, when Start lies beyond the end of S, or SubStr is empty.
  int PosFrom(const std::string& SubStr, const std::string& S, int Start) const;
  // The rest of S after the first SubStr found by PosFrom; empty when there is none.
  std::string TextAfter(const std::string& SubStr, const std::string& S, int Start) const;
  // S before the last SubStr; S itself when SubStr does not occur, is empty or longer.
  std::string TextBeforeLast(const std::string& SubStr, const std::string& S) const;
  // S with every SubStr removed in one left-to-right scan that goes on where each cut
  // began (so "//" goes too); S unchanged when S or SubStr is empty.
  std::string RemoveText(const std::string& SubStr, const std::string& S) const;

 private:
  void BuildTables(const char* localeName);
  std::array<unsigned char, 256> Upper_{};
  std::array<unsigned char, 256> Lower_{};
};

// The one instance for the whole run, created before main() (tables from the user's locale).
extern TStringManager StringManager;

}  // namespace pinwright

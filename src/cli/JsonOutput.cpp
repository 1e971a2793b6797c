#include "JsonOutput.h"

#include <cstdio>
#include <type_traits>

#include "ControlLinePort.h"
#include "ParallelRun.h"

namespace pinwright {

namespace {

// The length of the UTF-8 character starting at text[i], 0 when it is none.
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms and surrogates are no characters either.
  if (n == 2 && c < 0xC2) return 0;
  if (n == 3 && ((c == 0xE0 && byte(i + 1) < 0xA0) || (c == 0xED && byte(i + 1) >= 0xA0))) return 0;
  if (n == 4 && ((c == 0xF0 && byte(i + 1) < 0x90) || c > 0xF4 || (c == 0xF4 && byte(i + 1) >= 0x90))) return 0;
  return n;
}

// Members written in order, each with its comma; nested objects and arrays as raw text.
class TObject {
 public:
  TObject& Raw(const char* key, const std::string& json) {
    Text_ += Text_.empty() ? '{' : ',';
    Text_ += JsonString(key);
    Text_ += ':';
    Text_ += json;
    return *this;
  }
  TObject& Str(const char* key, const std::string& value) { return Raw(key, JsonString(value)); }
  TObject& Int(const char* key, long long value) { return Raw(key, std::to_string(value)); }
  TObject& Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
  template <class T>
  TObject& Opt(const char* key, const std::optional<T>& value) {
    if (!value) return *this;
    if constexpr (std::is_same_v<T, bool>) return Bool(key, *value);
    else return Int(key, static_cast<long long>(*value));
  }
  std::string Text() const { return Text_.empty() ? "{}" : Text_ + "}"; }

 private:
  std::string Text_;
};

template <class T, class F>
std::string Array(const std::vector<T>& items, F item) {
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += item(items[i]);
  }
  return text + "]";
}

std::string DifferencesJson(const std::vector<TVerifyDifference>& differences) {
  return Array(differences, [](const TVerifyDifference& d) {
    return TObject().Int("address", d.Address).Int("file", d.File).Int("chip", d.Chip).Text();
  });
}

// The members every result has, then the command's own.
TObject ResultObject(const TCliResult& r) {
  TObject o;
  o.Str("command", r.Command).Str("port", r.Port).Int("exit_code", r.ExitCode).Str("result", ResultText(r.ExitCode));
  if (!r.Device.empty()) o.Str("device", r.Device);
  if (!r.Signature.empty()) o.Str("signature", r.Signature);
  o.Opt("fuses", r.Fuses).Opt("lockbits", r.LockBits);
  if (!r.Memories.empty()) {
    o.Raw("memories", Array(r.Memories, [](const TMemoryResult& m) {
      TObject mo;
      mo.Str("memory", m.Memory).Str("file", m.File).Str("action", m.Action).Opt("pages", m.Pages).Opt("differences", m.Differences);
      if (m.Differences) mo.Raw("first_differences", DifferencesJson(m.FirstDifferences));
      return mo.Text();
    }));
  }
  o.Opt("pages", r.Pages).Opt("differences", r.Differences);
  if (r.Differences) o.Raw("first_differences", DifferencesJson(r.FirstDifferences));
  o.Opt("sck_pulse_difference_us", r.SckPulseDifferenceUs).Opt("check_passed", r.CheckPassed);
  if (!r.Wirings.empty()) {
    o.Raw("wirings", Array(r.Wirings, [](const TCliResult::TWiringFound& w) {
      return TObject().Str("wiring", w.Wiring).Str("signature", w.Signature).Text();
    }));
  }
  if (r.Lines) {
    const auto& l = *r.Lines;
    o.Raw("lines", TObject().Int("CTS", l[0]).Int("DSR", l[1]).Int("RI", l[2]).Int("DCD", l[3]).Text());
  }
  o.Raw("errors", Array(r.Errors, [](const std::string& e) { return JsonString(e); }));
  return o;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Length(text, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out + "\"";
}

std::string ResultJson(const TCliResult& result) { return ResultObject(result).Text(); }

std::string PortsJson(const std::vector<SerialPortInfo>& ports) {
  return TObject()
      .Str("command", "ports")
      .Int("exit_code", 0)
      .Str("result", ResultText(0))
      .Raw("ports", Array(ports, [](const SerialPortInfo& p) {
        return TObject().Str("name", p.Name).Str("device", p.Device).Str("model", p.Model).Text();
      }))
      .Text();
}

std::string ProductionJson(const std::string& command, int exitCode, const std::vector<TTargetResult>& targets) {
  return TObject()
      .Str("command", command)
      .Int("exit_code", exitCode)
      .Str("result", ResultText(exitCode))
      .Raw("targets", Array(targets, [](const TTargetResult& t) {
        TCliResult r = t.Details;
        r.Port = t.Port;
        r.ExitCode = t.ExitCode;
        if (r.Device.empty()) r.Device = t.Device;
        if (r.Signature.empty()) r.Signature = t.Signature;
        TObject o = ResultObject(r);
        // Pages are the table's count; the memories keep their own.
        if (!r.Pages) o.Int("pages", t.Pages);
        o.Raw("seconds", std::to_string(t.Seconds));
        if (t.Serial) o.Int("serial", static_cast<long long>(*t.Serial)).Bool("serial_used", t.SerialUsed);
        if (!t.FlashCrc.empty()) o.Str("flash_crc32", t.FlashCrc);
        if (!t.EepromCrc.empty()) o.Str("eeprom_crc32", t.EepromCrc);
        if (!t.UserCrc.empty()) o.Str("user_crc32", t.UserCrc);
        return o.Text();
      }))
      .Text();
}

}  // namespace pinwright

#include "CliTrace.h"

#include <memory>

#include "CliOutput.h"
#include "Format.h"

namespace pinwright {

std::string FrameText(int number, const std::vector<TsISPBus::TFrameSlot>& slots) {
  std::string sent, received;
  for (const TsISPBus::TFrameSlot& slot : slots) {
    const std::string byte = Format("%.2x", static_cast<unsigned>(slot.Byte));
    sent += " " + (slot.Sent ? byte : std::string("--"));
    received += " " + (slot.Sent ? std::string("--") : byte);
  }
  return "frame " + std::to_string(number) + ": sent" + sent + "  received" + received;
}

void AttachTraces(TsISPBus& bus, int verbosity) {
  if (verbosity <= 0) {
    bus.OnStep = nullptr;
    bus.OnFrame = nullptr;
    return;
  }
  const std::string port = bus.Port();
  bus.OnStep = [port](const std::string& step) { PrintDiagnostic(port + ": " + step); };
  if (verbosity < 2) {
    bus.OnFrame = nullptr;
    return;
  }
  auto count = std::make_shared<int>(0);
  bus.OnFrame = [port, count](const std::vector<TsISPBus::TFrameSlot>& slots) {
    PrintDiagnostic(port + ": " + FrameText(++*count, slots));
  };
}

}  // namespace pinwright

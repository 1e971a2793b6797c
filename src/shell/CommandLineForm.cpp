// The main window's side of the command line: its bus, its reports and ProgData as the
// parser's target. The parser itself (CommandLine.cpp) needs nothing of Qt.
#include "CommandLine.h"
#include "MainUnit.h"
#include "bus/AVRProgTool.h"

namespace pinwright {

void ParseCommandLine(TMainFRM& form, const std::vector<std::string>& args) {
  TsISPBus& bus = form.Bus();
  TCommandLineTarget target;
  target.Data = &form.Data();
  target.PortExists = [&bus](const std::string& name) { return bus.COMPortExists(name); };
  target.SetPort = [&bus](const std::string& name) { bus.SetPort(name); };
  target.Report = [&form](const std::string& text, TReportKind kind) { form.ReportMessage(text, kind); };
  ParseCommandLine(target, args);
}

}  // namespace pinwright

#pragma once
// What the main window's own files share beyond MainUnit.h: the parts made with the window.
#include <memory>

#include "MainUnit.h"
#include "bus/AVRProgTool.h"
#include "image/HexFile.h"
#include "support/Tools.h"

namespace pinwright {

struct TMainFRM::TImpl {
  TComponent Components{nullptr};  // owns the bus and Loader, freed with the window
  TsISPBus* Bus = nullptr;
  THexFile* Loader = nullptr;
  std::unique_ptr<TDeviceActions> Actions;
};

// The connect lamp's tooltip while the programmer is connected.
inline const char* const ConnectHint = " Programmer is connected ";

}  // namespace pinwright

// The main window offscreen: from nothing to a shown, painted window, and a 64 KiB pane
// filled and painted in the hex editor.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "MainUnit.h"
#include "operations/DeviceActions.h"
#include "platform/Clock.h"

namespace {

// One application for the whole run, offscreen, with settings and the simulated chip in a
// temporary folder (a benchmark never touches the user's own).
QApplication& App() {
  static QTemporaryDir home;
  static int argc = 1;
  static char name[] = "bench_shell_window";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string base = home.path().toStdString();
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
    setenv("PINWRIGHT_SIM_FILE", (base + "/sim.bin").c_str(), 1);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *app;
}

// Create the window (bus, panes, actions), run its show handler (fill, settings, layout)
// and paint it once.
void BM_StartToShownWindow(benchmark::State& state) {
  QApplication& app = App();
  for (auto _ : state) {
    auto main = std::make_unique<pinwright::TMainFRM>();
    main->show();
    main->grab();  // paints the whole window once
    app.processEvents();
    benchmark::DoNotOptimize(main->isVisible());
    state.PauseTiming();
    main.reset();
    app.processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToShownWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Only the create handler (controls, actions, menus, bus with its port list, Loader).
void BM_CreateWindow(benchmark::State& state) {
  QApplication& app = App();
  for (auto _ : state) {
    auto main = std::make_unique<pinwright::TMainFRM>();
    benchmark::DoNotOptimize(main.get());
    state.PauseTiming();
    main.reset();
    app.processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateWindow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same in expert mode, where the three editors paint as well.
void BM_StartToShownExpertWindow(benchmark::State& state) {
  QApplication& app = App();
  for (auto _ : state) {
    auto main = std::make_unique<pinwright::TMainFRM>();
    main->show();
    main->ApplyExpertMode(true);
    main->grab();  // paints the whole window once
    app.processEvents();
    state.PauseTiming();
    main.reset();
    app.processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToShownExpertWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A 64 KiB pane filled through the page routine (one update bracket) and painted.
void BM_Fill64KiBPaneAndPaint(benchmark::State& state) {
  App();
  pinwright::TBufferPane pane;
  pinwright::THexEditor editor;
  editor.resize(482, 178);
  editor.SetPane(&pane);
  editor.show();
  QImage canvas(editor.size(), QImage::Format_ARGB32_Premultiplied);
  uint8_t value = 0;
  for (auto _ : state) {
    pinwright::TDeviceActions::FillEditor(pane, 65536, value++);
    editor.render(&canvas);
  }
  state.counters["rows_painted"] = editor.LastPaintedRows();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_Fill64KiBPaneAndPaint)->Unit(benchmark::kMicrosecond);

// A 64 KiB image loaded at once (a file load) and painted.
void BM_Load64KiBPaneAndPaint(benchmark::State& state) {
  App();
  pinwright::TBufferPane pane;
  pinwright::THexEditor editor;
  editor.resize(482, 178);
  editor.SetPane(&pane);
  editor.show();
  QImage canvas(editor.size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<uint8_t> image(65536);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    pane.LoadBytes(image);
    editor.render(&canvas);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_Load64KiBPaneAndPaint)->Unit(benchmark::kMicrosecond);

// Scrolling through a 64 KiB pane: one scroll step and its paint.
void BM_Scroll64KiBPane(benchmark::State& state) {
  App();
  pinwright::TBufferPane pane(std::vector<uint8_t>(65536, 0x5A));
  pinwright::THexEditor editor;
  editor.resize(482, 178);
  editor.SetPane(&pane);
  editor.show();
  QImage canvas(editor.size(), QImage::Format_ARGB32_Premultiplied);
  int at = 0;
  for (auto _ : state) {
    at = (at + 16 * 7) % 65536;
    editor.SelectByte(at);
    editor.render(&canvas);
  }
  state.counters["rows_painted"] = editor.LastPaintedRows();
}
BENCHMARK(BM_Scroll64KiBPane)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// The editor's frame and scroll bar alone, for comparison with the panes above.
void BM_PaintEmptyEditor(benchmark::State& state) {
  App();
  pinwright::TBufferPane pane;
  pinwright::THexEditor editor;
  editor.resize(482, 178);
  editor.SetPane(&pane);
  editor.show();
  QImage canvas(editor.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) editor.render(&canvas);
}
BENCHMARK(BM_PaintEmptyEditor)->Unit(benchmark::kMicrosecond);
}  // namespace

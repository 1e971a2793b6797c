#include "WindowFrame.h"

#include <QGuiApplication>
#include <QWidget>

// X11's own calls only where Qt runs on it.
#if defined(PINWRIGHT_HAVE_XCB) && !QT_CONFIG(xcb)
#undef PINWRIGHT_HAVE_XCB
#endif
#ifdef PINWRIGHT_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace pinwright {

namespace {

#ifdef PINWRIGHT_HAVE_XCB
// The outermost window below the root that holds `id`, in root coordinates: the frame the
// window manager put around it (the window itself when it has none). Empty on failure.
QRect X11Frame(xcb_connection_t* c, xcb_window_t id) {
  xcb_window_t top = id;
  for (int depth = 0; depth < 16; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
    if (tree == nullptr) return {};
    const xcb_window_t parent = tree->parent, root = tree->root;
    std::free(tree);
    if (parent == root || parent == XCB_WINDOW_NONE) break;
    top = parent;
  }
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
  if (g == nullptr) return {};
  const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
  std::free(g);
  return r;
}
#endif

}  // namespace

bool HasFrame(const QWidget& window, const QRect& frame) { return frame.size() != window.size(); }

QRect MeasuredFrame(const QWidget& window) {
  const QRect qt = window.frameGeometry();
#ifdef PINWRIGHT_HAVE_XCB
  // A frame Qt was told of is taken as it is; so is a window not on the screen.
  if (HasFrame(window, qt) || !window.isVisible() || window.windowHandle() == nullptr) return qt;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return qt;
  const QRect frame = X11Frame(x11->connection(), static_cast<xcb_window_t>(window.winId()));
  // In Qt's pixels (a scaled screen divides them).
  const qreal scale = window.devicePixelRatioF();
  if (frame.isEmpty() || scale <= 0) return qt;
  return QRect(frame.topLeft() / scale, frame.size() / scale);
#else
  return qt;
#endif
}

}  // namespace pinwright

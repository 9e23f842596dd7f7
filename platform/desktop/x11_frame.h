#pragma once
// The frame that an X11 window manager puts around a top-level window, as it tells it in the
// window's _NET_FRAME_EXTENTS property. Qt reads that property only when a ConfigureNotify
// follows, so its own frame geometry can stay empty for good after the window manager has framed
// a window. Main thread only.

#include <QEvent>
#include <QMargins>
#include <optional>

class QWidget;

namespace zarfo::desktop {

// The frame the window manager has told for `window`; nothing when the program does not run on
// X11, the window has no native window yet or no window manager has told its frame.
std::optional<QMargins> x11Frame(const QWidget& window);

// The type of the event that a top-level window gets each time the window manager tells its
// frame anew. The first call starts watching; before it, such news is not passed on.
QEvent::Type x11FrameChangedEvent();

}  // namespace zarfo::desktop

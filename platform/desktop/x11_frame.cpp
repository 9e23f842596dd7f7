/*
 * Reads the frame a window manager puts around a Qt top-level window from its _NET_FRAME_EXTENTS
 * property, over the XCB connection Qt holds. It also turns later changes of that property into Qt
 * events. Both public functions reach the connection through Qt's X11 native interface and share
 * one interned atom. The first call to x11FrameChangedEvent installs a filter on the application's
 * native events. From then on, each property notice for that atom is posted, as the registered
 * event type, to the widget that owns the X window.
 */
#include "platform/desktop/x11_frame.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zarfo::desktop {

namespace {

// Holds an XCB reply, which must be released with free.
template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// One connection per process, so the atom is looked up once.
xcb_atom_t frameAtom(xcb_connection_t* c) {
    // The lambda runs once, with the connection of the first call; a failed lookup stays cached as
    // XCB_ATOM_NONE and is not retried.
    static const xcb_atom_t atom = [c] {
        const char* name = "_NET_FRAME_EXTENTS";
        Owned<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }();
    return atom;
}

// Owned by the application object, whose events it watches.
class FrameWatch : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit FrameWatch(xcb_atom_t atom) : QObject(QCoreApplication::instance()), atom(atom) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The high bit marks an event sent by another client; masking it off lets such notices
        // match too.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->atom != atom) return false;
        if (QWidget* window = QWidget::find(notify->window))
            QCoreApplication::postEvent(window, new QEvent(x11FrameChangedEvent()));
        // Returning false lets Qt go on handling every event, this one included.
        return false;
    }

  private:
    xcb_atom_t atom;
};

}  // namespace

std::optional<QMargins> x11Frame(const QWidget& window) {
    xcb_connection_t* c = connection();
    const WId id = window.internalWinId();
    if (!c || !id) return std::nullopt;
    Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, static_cast<xcb_window_t>(id), frameAtom(c),
                                                XCB_ATOM_CARDINAL, 0, 4),
                               nullptr),
        &std::free);
    // The length of 4 asked above is in 32-bit units, so a full answer is four cardinals, 16
    // bytes.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // The property is ordered left, right, top, bottom, while QMargins takes left, top, right,
    // bottom; hence the indices 0, 2, 1, 3.
    const auto* extents = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // left, right, top, bottom
    return QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                    static_cast<int>(extents[1]), static_cast<int>(extents[3]));
}

QEvent::Type x11FrameChangedEvent() {
    static const auto type = [] {
        // The watch is only made on X11, but the type is registered either way, so the returned
        // type is valid off X11 too; no such events arrive there.
        if (xcb_connection_t* c = connection()) new FrameWatch(frameAtom(c));
        return static_cast<QEvent::Type>(QEvent::registerEventType());
    }();
    return type;
}

}  // namespace zarfo::desktop

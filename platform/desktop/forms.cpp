#include "platform/desktop/forms.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/desktop/x11_frame.h"

namespace zarfo::desktop {

namespace {

int toWidgetRange(std::int64_t value, std::int64_t low) {
    return static_cast<int>(std::clamp<std::int64_t>(value, low, QWIDGETSIZE_MAX));
}

// What a window asks of its outer geometry, applied for the frame known at each moment. A child
// of the window, found by its name.
class OuterGeometry : public QObject {
  public:
    static OuterGeometry& of(QWidget& window) {
        for (QObject* child : window.children())
            if (child->objectName() == name) return *static_cast<OuterGeometry*>(child);
        return *new OuterGeometry(window);
    }

    void setMinimumSize(QSize outer) {
        minimum = outer;
        apply();
    }

    void setBounds(QPoint position, QSize size) {
        bounds = {position, size};
        apply();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize ||
             type == x11FrameChangedEvent()) &&
            frameExtent(window) != applied)
            apply();
        return false;
    }

  private:
    static constexpr const char* name = "outerGeometry";

    explicit OuterGeometry(QWidget& window) : QObject(&window), window(window) {
        x11FrameChangedEvent();  // starts the watch
        setObjectName(name);
        window.installEventFilter(this);
    }

    void apply() {
        applied = frameExtent(window);
        if (minimum)
            window.setMinimumSize(std::max(minimum->width() - applied.width(), 0),
                                  std::max(minimum->height() - applied.height(), 0));
        if (!bounds) return;
        // In 64 bits: the numbers may come from a damaged restart string.
        const auto& [position, size] = *bounds;
        window.resize(toWidgetRange(std::int64_t{size.width()} - applied.width(), 0),
                      toWidgetRange(std::int64_t{size.height()} - applied.height(), 0));
        // move() takes the frame's corner as Qt sees it, which may lack the frame that the
        // window manager has told.
        window.move(QPoint(toWidgetRange(position.x(), -QWIDGETSIZE_MAX),
                           toWidgetRange(position.y(), -QWIDGETSIZE_MAX)) +
                    window.pos() - outerBounds(window).topLeft());
        // Applied with a known frame, they hold; a later change of the frame (a window manager
        // that drops the borders of a maximized window) is not undone.
        if (!applied.isNull()) bounds.reset();
    }

    QWidget& window;
    QSize applied;  // the frame extent the values were last applied for
    std::optional<QSize> minimum;
    std::optional<std::pair<QPoint, QSize>> bounds;
};

}  // namespace

void MessageBox::showEvent(QShowEvent* event) {
    // Room for the title in the title font and, beside it, for five squares as high as a line of
    // that font: the window's icon, minimize, maximize and close, and the padding around them.
    // The toolkit sizes the box to its layout when it shows it, and the row of buttons spans the
    // whole layout.
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    const QMargins margins = layout()->contentsMargins();
    findChild<QDialogButtonBox*>()->setMinimumWidth(title.horizontalAdvance(windowTitle()) +
                                                    5 * title.height() - margins.left() -
                                                    margins.right());
    QMessageBox::showEvent(event);
}

QSize frameExtent(const QWidget& window) {
    return outerBounds(window).size() - window.size();
}

QRect outerBounds(const QWidget& window) {
    if (const auto frame = x11Frame(window)) return window.geometry().marginsAdded(*frame);
    return window.frameGeometry();
}

void setOuterMinimumSize(QWidget& window, QSize outer) {
    OuterGeometry::of(window).setMinimumSize(outer);
}

void setOuterBounds(QWidget& window, QPoint position, QSize size) {
    OuterGeometry::of(window).setBounds(position, size);
}

}  // namespace zarfo::desktop

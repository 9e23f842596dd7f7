#pragma once
// Controls and forms made the way the program's windows make them: each control with its name,
// its text and its bounds in the parent's client pixels. Main thread only.

#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <string_view>

namespace zarfo::desktop {

// `text` (UTF-8) as a one-line control shows it: invalid bytes, control characters and the line
// and paragraph separators each as U+FFFD, so that a name, which on Linux may hold any of them,
// never breaks or blanks the line. Not the control pictures: no font of a plain Debian install
// draws them.
inline QString oneLine(std::string_view text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (QChar& c : shown) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

// A control of the given kind, owned by `parent`.
template <class Control>
Control* makeControl(QWidget* parent, const char* name, const QString& text, QRect bounds) {
    auto* control = new Control(text, parent);
    control->setObjectName(name);
    control->setGeometry(bounds);
    return control;
}

// A button that Enter does not press: a form has no default button unless it names one.
inline QPushButton* makeButton(QWidget* parent, const char* name, const QString& text,
                               QRect bounds) {
    auto* button = makeControl<QPushButton>(parent, name, text, bounds);
    button->setAutoDefault(false);
    return button;
}

// A list view in details view: full-row and multiple selection, shown without focus too, columns
// that can be dragged into another order, no tree decoration, and a last column that keeps its
// width.
inline QTreeWidget* makeListView(QWidget* parent, const char* name, QRect bounds) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setGeometry(bounds);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->header()->setSectionsMovable(true);
    list->header()->setFirstSectionMovable(true);
    list->header()->setStretchLastSection(false);
    return list;
}

// A message box as wide as its title needs in the window manager's title bar. The toolkit makes
// room for the title in its own font beside its own title bar's buttons; a window manager draws
// it in its title font, as a rule larger and bold, beside the window's icon and three buttons,
// and cuts short what does not fit.
class MessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override;
};

// Outer sizes and places, frame included, of top-level windows. Under X11 the frame is known only
// once the window manager has taken the window, which is after the first show; until then it
// counts as empty, and what is set here is applied again when the frame becomes known.

// What the window system's frame adds to a window's client size; nothing until it is known.
QSize frameExtent(const QWidget& window);

// The window's bounds in screen pixels, frame included.
QRect outerBounds(const QWidget& window);

// A minimum size for the window's outer bounds, kept in force whenever the frame changes.
void setOuterMinimumSize(QWidget& window, QSize outer);

// Places the window with its frame's top-left corner at `position` and an outer size of `size`,
// now and once more when the frame becomes known. Any values are taken: the size is brought into
// the toolkit's range and the window's minimum, the position into the toolkit's range.
void setOuterBounds(QWidget& window, QPoint position, QSize size);

// Gives `dialog` the minimize and maximize boxes of a default window's title bar, which QDialog
// leaves out.
inline void addMinMaxButtons(QDialog& dialog) {
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowMinMaxButtonsHint);
}

// Makes Escape do nothing in `dialog`. QDialog closes on Escape, which a window that runs work
// must not: its closing stops that work.
inline void ignoreEscape(QDialog& dialog) {
    class EscapeFilter : public QObject {
      public:
        using QObject::QObject;
        bool eventFilter(QObject*, QEvent* event) override {
            return event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel);
        }
    };
    dialog.installEventFilter(new EscapeFilter(&dialog));
}

}  // namespace zarfo::desktop

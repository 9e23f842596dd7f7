#include "app/details.h"

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>

#include "platform/desktop/forms.h"

namespace zarfo {

namespace {

constexpr int kPathWidth = 586;
constexpr int kSizeWidth = 70;
constexpr std::int32_t kSubjectHeight = 64;
constexpr std::int32_t kGroupHeight = 160;

// A row's tooltip: its whole name as text. A tooltip shows text that looks like markup as markup,
// so such a name goes in escaped, on one line as a plain one is until it passes the screen's width.
QString wholeName(const QString& name) {
    if (!Qt::mightBeRichText(name)) return name;
    return "<p style='white-space:pre'>" + name.toHtmlEscaped() + "</p>";
}

}  // namespace

Details::Details(const BoxResult& sim, QWidget* owner) : QDialog(owner) {
    setWindowTitle("Details");

    std::int32_t y = 8;
    y = addSection({&sim.subject, 1}, y, lblSubject, lvSubject, "Subject:", kSubjectHeight);
    y = addSection(sim.newer.objects, y, lblNewer, lvNewer,
                   "These objects are newer:", kGroupHeight);
    y = addSection(sim.same.objects, y, lblSame, lvSame, "These objects are same:", kGroupHeight);
    y = addSection(sim.older.objects, y, lblOlder, lvOlder,
                   "These objects are older:", kGroupHeight);

    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setGeometry(608, y + 8, 72, 24);
    // Escape closes it too, as QDialog does: the window only shows a result.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    resize(696, y + 40);
    // A dialog with an owner stays off the task bar, so nothing is set for that.

    // No resize event reaches a hidden window, so none comes before the Resizer exists.
    resizer = std::make_unique<Resizer>(this);
    resizer->add(lvSubject, Action::stretch, Action::keep, fitColumns);
    for (QTreeWidget* list : {lvNewer, lvSame, lvOlder})
        resizer->add(list, Action::stretch, Action::scaleBoth, fitColumns);
    for (QLabel* label : {lblNewer, lblSame, lblOlder})
        resizer->add(label, Action::keep, Action::scale);
    resizer->add(btnClose, Action::move, Action::move);
    resizer->prepare();
}

std::int32_t Details::addSection(std::span<IFSObject* const> objects, std::int32_t y,
                                 QLabel*& label, QTreeWidget*& list, const char* title,
                                 std::int32_t height) {
    if (objects.empty()) return y;

    label = new QLabel(title, this);
    label->setObjectName(title);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(8, y, 408, 24);

    // The Size column keeps the width the user gives it; fitColumns sizes Path.
    list = desktop::makeListView(this, "lv", {8, y + 32, 672, height});
    // One line per row, a name too long for its column cut in the middle, as the hover line cuts
    // it: the end of a path, the file's own name, is what the copies differ in.
    list->setTextElideMode(Qt::ElideMiddle);

    list->setHeaderLabels({"Path", "Size"});
    list->setColumnWidth(0, kPathWidth);
    list->setColumnWidth(1, kSizeWidth);

    for (IFSObject* obj : objects) {
        const QString name = desktop::oneLine(obj->fullName());
        auto* row = new QTreeWidgetItem({name, QString::fromStdString(formatSize(obj->getSize()))});
        for (int column : {0, 1}) row->setToolTip(column, wholeName(name));
        list->addTopLevelItem(row);
    }

    return y + 32 + height + 8;
}

void Details::fitColumns(QWidget* control) {
    // The Resizer hands back the control it moved, and only the lists are given this callback.
    auto* list = static_cast<QTreeWidget*>(control);
    list->setColumnWidth(0, list->width() - 20 - list->columnWidth(1));
}

void Details::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    onResize();
}

void Details::showEvent(QShowEvent* event) {
    if (!loaded) onLoad();
    QDialog::showEvent(event);
}

void Details::onResize() { resizer->apply(); }

void Details::onLoad() {
    loaded = true;
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner) return;
    QRect frame = frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    move(frame.topLeft());
}

}  // namespace zarfo

/*
 * Builds the help window: a read-only text box holding the fixed help lines and a Close button,
 * both registered with a Resizer. The constructor makes the controls, fills the text and prepares
 * the Resizer; from then on every resize event goes through onResize to apply it. Each time the
 * window becomes active, the focus is put on the Close button.
 */
#include "app/legend.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include "platform/desktop/forms.h"

namespace zarfo {

namespace {

// Each element becomes one line of the text and an empty element a blank line; a paragraph is a
// single long element that the text box wraps at its width.
const char* const helpLines[] = {
    "  Space visualization:",
    "",
    "Your selected drive scans are shown as collection of boxes, each box representing a file or a "
    "bunch of small files & folders (denoted as ...). Hover your mouse over a box and you'll see "
    "the pathname of it below. Each folder in the path to current object will be shown as a "
    "colored rectangle, and size of that folder will be given in the same color. ",
    "",
    "  Colored boxes:",
    "",
    "After you press \"Search\" the program will search for similar files and folders, and after "
    "it's done similar objects will be colored in three colors:",
    "",
    "Red - this is an old file or folder, somewhere there is a newer version of it.",
    "",
    "Yellow - this is a redundant copy, somewhere an equal copy of this object exists.",
    "",
    "Green - this is a newest copy, somewhere an older version of it exists.",
    "",
    "Hover a colored box and other copies of it will be highlighted. ",
    "",
    "Double click a colored box and you'll see a window showing exactly what is found for this "
    "object.",
    "",
    "",
    "  Principles of duplicates search:",
    "",
    "When comparing two objects (files or directories) there are 4 possible outcomes:",
    "1) they are equal, i.e. direct copies of each other.",
    "2) One is an older version of the other.",
    "3) One is a newer version of the other.",
    "4) They are just different.",
    "",
    "Two files of same name considered equal if they have the same size and same modification time "
    "(rounded up to 2 seconds). File contents are not being compared, just metadata: name, "
    "modification time and size. If two files of same name and same modification time have "
    "different sizes they are considered different (outcome 4). Files with same name and different "
    "modification times are related by time: one is considered a newer version of the other.",
    "",
    "When comparing two directories following rules applied:",
    "If they have same number of objects (files & folders), and for each object in one folder "
    "there is an equal copy of it in another folder, then two folders are considered equal.",
    "",
    "If all objects of one non empty folder have equal or newer versions in the second folder, "
    "then the second folder is considered a newer version of the first one.",
    "",
    "If two folders contain files considered different (same name & time but different sizes) or "
    "both folders contain files not present in the other folder, then these two folders are "
    "considered different.",
    "",
    "  Which objects get compared:",
    "",
    "Directories and big files are grouped by name similarity, and comparison is performed between "
    "all objects inside each group. A few objects form a group if one of them has a name which "
    "serves as a prefix for names of all the others. E.g. \"cats\", \"cat01\", \"cat\", \"cat2\" "
    "and \"cats3\" will get into one group but \"more cats\" will not land into this group.",
};

QString helpText() {
    QStringList lines;
    // The shown strings hold only ASCII characters, which Latin-1 reads unchanged.
    for (const char* line : helpLines) lines << QString::fromLatin1(line);
    // Joined with no trailing newline: the elements "a", "" and "b" give "a\n\nb".
    return lines.join('\n');
}

}  // namespace

Legend::Legend(QWidget* owner) : QDialog(owner) { initializeLegend(); }

// A dialog with an owner stays off the task bar, and QDialog centres it on its owner, or on the
// screen's working area, when it is first shown.
void Legend::initializeLegend() {
    setWindowTitle("Legend");
    // Sized while the window is still hidden: Qt sends a hidden window no resize event until it is
    // shown, so resizeEvent cannot reach onResize before resizer exists.
    resize(520, 394);
    desktop::addMinMaxButtons(*this);  // a default window's sizable border and title bar

    textBox = new QPlainTextEdit(this);
    textBox->setObjectName("textBox");
    textBox->setGeometry(16, 16, 488, 344);
    textBox->setReadOnly(true);
    // With the vertical bar always present, the viewport's width does not change when the text
    // outgrows the view, so the wrapped lines are not laid out again; lines wrap at the widget's
    // width, so no horizontal bar is needed.
    textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setGeometry(424, 368, 80, 24);

    textBox->setPlainText(helpText());
    // Escape closes it too, as QDialog does: the window only shows text.
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    // Made after the window's size and every control's geometry are set, and prepare is called
    // only after the last add.
    resizer = std::make_unique<Resizer>(this);
    resizer->add(btnClose, Action::move, Action::move);
    resizer->add(textBox, Action::stretch, Action::stretch);
    resizer->prepare();
}

void Legend::resizeEvent(QResizeEvent* event) {
    // The base class runs first, and the controls are then placed for the new size.
    QDialog::resizeEvent(event);
    onResize();
}

// Qt gives the focus back to the window's focus widget right after this, so setting it here
// decides where it lands on every activation.
void Legend::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // ActivationChange arrives both when the window gains and when it loses activation;
    // isActiveWindow keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) btnClose->setFocus();
}

void Legend::onResize() { resizer->apply(); }

}  // namespace zarfo

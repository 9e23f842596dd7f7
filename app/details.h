#pragma once
// Module details: the window that lists the copies one search result names, its subject and the
// objects newer than, equal to and older than it, each with its full name and size. The
// visualization window opens it modally over itself on a double click. Main thread only.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <span>

#include "app/box.h"
#include "app/resizer.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace zarfo {

class Details : public QDialog {
  public:
    // Lists the object lists of `sim`, never its box lists, and keeps nothing of it; a group with
    // no objects gets no section. sim's subject must be set. Centres itself over `owner` when
    // first shown.
    explicit Details(const BoxResult& sim, QWidget* owner = nullptr);
    Details(const Details&) = delete;
    Details& operator=(const Details&) = delete;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // A titled list of `objects` at the top `y`, stored in `label` and `list`; makes nothing for
    // no objects. Returns the next free y.
    std::int32_t addSection(std::span<IFSObject* const> objects, std::int32_t y, QLabel*& label,
                            QTreeWidget*& list, const char* title, std::int32_t height);
    // Gives the Path column what the list's width leaves beside the Size column.
    static void fitColumns(QWidget* control);
    void onResize();
    void onLoad();

    QLabel* lblSubject = nullptr;  // the window owns its controls
    QLabel* lblNewer = nullptr;
    QTreeWidget* lvNewer = nullptr;
    QPushButton* btnClose = nullptr;
    QTreeWidget* lvSubject = nullptr;
    QLabel* lblSame = nullptr;
    QTreeWidget* lvSame = nullptr;
    QLabel* lblOlder = nullptr;
    QTreeWidget* lvOlder = nullptr;
    std::unique_ptr<Resizer> resizer;
    bool loaded = false;
};

}  // namespace zarfo

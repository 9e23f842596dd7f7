#pragma once
// Module legend: the visualization window's help, a modal window that explains the picture, the
// colours of the duplicate search and the rules by which folders and files are compared and
// grouped. Made anew for each opening; main thread only.

#include <QDialog>
#include <memory>

#include "app/resizer.h"

class QPlainTextEdit;
class QPushButton;

namespace zarfo {

class Legend : public QDialog {
  public:
    // `owner` is the window it is modal over and first shown centred on; without one it is
    // centred on the screen's working area.
    explicit Legend(QWidget* owner = nullptr);
    Legend(const Legend&) = delete;
    Legend& operator=(const Legend&) = delete;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void initializeLegend();
    void onResize();

    QPlainTextEdit* textBox;  // the window owns its controls
    QPushButton* btnClose;
    std::unique_ptr<Resizer> resizer;
};

}  // namespace zarfo

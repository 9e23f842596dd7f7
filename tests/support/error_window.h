#pragma once
// Answers every error window of the application object with the named button ("btnContinue" or
// "btnQuit") and keeps the texts it showed.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

namespace zarfo::testing {

class ErrorWindowAnswerer {
  public:
    explicit ErrorWindowAnswerer(const char* button) {
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != "errorWindow") return;
            texts.push_back(box->text().toStdString());
            titles.push_back(box->windowTitle().toStdString());
            box->findChild<QPushButton*>(button)->click();
        });
        timer_.start(10);
    }

    std::vector<std::string> texts;
    std::vector<std::string> titles;

  private:
    QTimer timer_;
};

}  // namespace zarfo::testing

#include "platform/desktop/application.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace zarfo::desktop {

namespace {

void showError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text);
    box.setObjectName("errorWindow");
    auto* continueButton = box.addButton("Continue", QMessageBox::AcceptRole);
    continueButton->setObjectName("btnContinue");
    box.addButton("Quit", QMessageBox::RejectRole)->setObjectName("btnQuit");
    box.setDefaultButton(continueButton);
    box.setEscapeButton(continueButton);
    box.exec();
    if (box.clickedButton() != continueButton) {
        // At once: worker threads may still run, and static destructors must not meet them.
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setDesktopFileName("zarfo");
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError("Unknown error.");
    }
    return false;
}

}  // namespace zarfo::desktop

#include "platform/desktop/application.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace zarfo::desktop {

namespace {

// The toolkit's messages while it starts. A window system that cannot be opened comes as a few
// messages, the first naming the cause, and then a fatal one that would abort the process; so
// they are held back, and passed on once the toolkit has started.
struct StartUpMessages {
    struct Message {
        QtMsgType type;
        std::string category;
        QString text;
    };
    std::mutex mutex;
    std::vector<Message> held;
    QtMessageHandler next = nullptr;
} startUp;

void holdStartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::lock_guard lock(startUp.mutex);
    if (type != QtFatalMsg) {
        startUp.held.push_back({type, context.category ? context.category : "", text});
        return;
    }
    const QString cause = startUp.held.empty() ? text.section('\n', 0, 0) : startUp.held[0].text;
    std::fprintf(stderr, "Zarfo cannot open a window: %s\n", cause.trimmed().toLocal8Bit().data());
    std::fflush(nullptr);
    std::_Exit(1);
}

int& holdingStartUpMessages(int& argc) {
    startUp.next = qInstallMessageHandler(holdStartUpMessage);
    return argc;
}

void passOnStartUpMessages() {
    std::lock_guard lock(startUp.mutex);
    qInstallMessageHandler(startUp.next);
    for (const auto& m : startUp.held) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
    startUp.held.clear();
}

}  // namespace

void showErrorWindow(const QString& text) {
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

QFont formsFont() {
    QFont font("Liberation Sans");
    font.setPointSizeF(8.25);
    return font;
}

Application::Application(int& argc, char** argv)
    : QApplication(holdingStartUpMessages(argc), argv) {
    passOnStartUpMessages();
    // The application's name, not its display name: Qt would add a display name to every
    // window's title.
    setApplicationName("Zarfo");
    setDesktopFileName("zarfo");
    setFont(formsFont());
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showErrorWindow(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorWindow("Unknown error.");
    }
    return false;
}

}  // namespace zarfo::desktop

#pragma once
// The program's application object, made once by main on the main thread.
//
// It names the program Zarfo, the title of every window that the toolkit titles on its own, and
// its desktop entry (zarfo.desktop), by which the docks match the task-bar progress signal to the
// program's windows. It sets the forms' font for every window. It is the error window: an
// exception that leaves an event handler, a timer tick or a modal dialog's loop is shown with its
// text and the buttons Continue and Quit. Continue goes on with the event loop, the rest of that
// handler undone; Quit ends the process at once with exit code 1.

#include <QApplication>
#include <QFont>

namespace zarfo::desktop {

// The font that every window's pixel sizes were made for: the forms' 8.25-point sans, in the
// Windows sans fonts' metrics.
QFont formsFont();

// The error window: shows `text` with the buttons Continue and Quit. Returns on Continue; Quit
// ends the process at once with exit code 1.
void showErrorWindow(const QString& text);

class Application : public QApplication {
  public:
    // The toolkit reads its own options from the arguments. When no window system can be opened,
    // ends the process with exit code 1 and one line on standard error.
    Application(int& argc, char** argv);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace zarfo::desktop

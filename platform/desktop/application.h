#pragma once
// The program's application object, made once by main on the main thread.
//
// It names the program's desktop entry (zarfo.desktop), by which the docks match the task-bar
// progress signal to the program's windows, and it is the error window: an exception that leaves
// an event handler, a timer tick or a modal dialog's loop is shown with its text and the buttons
// Continue and Quit. Continue goes on with the event loop, the rest of that handler undone; Quit
// ends the process at once with exit code 1.

#include <QApplication>

namespace zarfo::desktop {

class Application : public QApplication {
  public:
    Application(int& argc, char** argv);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace zarfo::desktop

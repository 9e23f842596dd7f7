#pragma once
// The one application object of a test binary, made on first use and kept until the process
// ends, so that no widget of a test outlives it. Its windows use the program's font.

#include <QApplication>

#include "platform/desktop/application.h"

namespace zarfo::testing {

template <class App = QApplication>
App& application() {
    static int argc = 1;
    static char name[] = "zarfo-test";
    static char* argv[] = {name, nullptr};
    static App* app = [] {
        auto* made = new App(argc, argv);
        QApplication::setFont(desktop::formsFont());
        return made;
    }();
    return *app;
}

}  // namespace zarfo::testing

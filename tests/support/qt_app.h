#pragma once
// The one application object of a test binary, made on first use and kept until the process
// ends, so that no widget of a test outlives it.

#include <QApplication>

namespace zarfo::testing {

template <class App = QApplication>
App& application() {
    static int argc = 1;
    static char name[] = "zarfo-test";
    static char* argv[] = {name, nullptr};
    static App* app = new App(argc, argv);
    return *app;
}

}  // namespace zarfo::testing

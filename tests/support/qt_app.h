#pragma once
// The one application object of a test binary, made on first use and kept until the process
// ends, so that no widget of a test outlives it. Its windows use the program's font.

#include <QtCore/qtestsupport_core.h>

#include <QApplication>
#include <utility>

#include "platform/desktop/application.h"

namespace zarfo::testing {

// How long, in milliseconds, a window test waits for what must come: on a machine loaded with
// other work, under a sanitizer, that can take many times the five seconds of Qt's own waits.
constexpr int patience = 60'000;

// Runs the event loop until `condition` holds, for at most `patience`; whether it held.
template <class F>
bool eventually(F condition) {
    return QTest::qWaitFor(std::move(condition), patience);
}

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

/*
 * Checks what happens when an exception escapes a Qt event handler under the shared Application.
 * An ErrorWindowAnswerer presses the named button on each error window that appears and records
 * its texts and titles. Quit must end the process with exit code 1, and Continue must let the
 * event loop go on to later events.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktop/application.h"
#include "tests/support/error_window.h"
#include "tests/support/qt_app.h"

using zarfo::desktop::Application;
using zarfo::testing::application;
using zarfo::testing::ErrorWindowAnswerer;
using zarfo::testing::eventually;

TEST(ErrorWindowDeathTest, QuitEndsTheProgramWithExitCode1) {
    // The threadsafe style re-runs the test binary for the death test, so the child builds its own
    // application instead of inheriting the parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit(0) is reached only if Quit did not end the program, and that makes the expected
    // exit code 1 fail.
    EXPECT_EXIT(
        {
            auto& app = application<Application>();
            ErrorWindowAnswerer answerer("btnQuit");
            QTimer::singleShot(0, [] { throw std::runtime_error("Scan file damaged."); });
            app.exec();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(ErrorWindow, ShowsErrorsThatLeaveHandlersAndContinues) {
    application<Application>();
    ErrorWindowAnswerer answerer("btnContinue");

    QTimer::singleShot(0, [] { throw std::runtime_error("Timer tick failed."); });
    ASSERT_TRUE(eventually([&] { return answerer.texts.size() == 1; }));

    QPushButton button("Go");
    QObject::connect(&button, &QPushButton::clicked,
                     [] { throw std::logic_error("cannot list folder '/x'"); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return answerer.texts.size() == 2; }));

    // A thrown value that is not a std::exception must show as "Unknown error.".
    QTimer::singleShot(0, [] { throw 42; });
    // This timer is queued after the throwing one, so the flag shows that the loop went on past
    // the third error.
    bool laterEventRan = false;
    QTimer::singleShot(0, [&] { laterEventRan = true; });
    ASSERT_TRUE(eventually([&] { return laterEventRan; }));

    EXPECT_EQ(answerer.texts,
              (std::vector<std::string>{"Timer tick failed.", "cannot list folder '/x'",
                                        "Unknown error."}));
    EXPECT_EQ(answerer.titles, std::vector<std::string>(3, "Zarfo"));
}

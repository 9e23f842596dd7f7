#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <string_view>

#include "platform/desktop/forms.h"
#include "tests/support/qt_app.h"

namespace {

// Escape reaches the dialog from whichever control has the focus; with the filter it closes
// nothing, while the window's own close still rejects.
TEST(IgnoreEscape, EscapeLeavesTheDialogOpenAndCloseStillEndsIt) {
    zarfo::testing::application();
    for (const bool filtered : {false, true}) {
        QDialog dialog;
        auto* edit = new QLineEdit(&dialog);
        if (filtered) zarfo::desktop::ignoreEscape(dialog);
        bool openAfterEscape = false;
        QTimer::singleShot(0, [&] {
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Escape);
            openAfterEscape = dialog.isVisible();
            dialog.close();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(openAfterEscape, filtered);
    }
}

// A name may hold any byte but "/" and NUL; a one-line control shows each as one visible mark.
TEST(OneLine, ControlCharactersAndBrokenBytesBecomeVisibleMarks) {
    const struct {
        const char* what;
        std::string_view text;
        QString shown;
    } cases[] = {
        {"plain text", "caf\xc3\xa9 notes", QString::fromUtf8("caf\xc3\xa9 notes")},
        {"a line feed and a carriage return", "a\nb\rc", QString::fromUtf8("a\ufffdb\ufffdc")},
        {"a tab, an escape and DEL", "\t\x1b\x7f", QString::fromUtf8("\ufffd\ufffd\ufffd")},
        {"the C1 next line", "a\xc2\x85z", QString::fromUtf8("a\ufffdz")},
        {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9",
         QString::fromUtf8("\ufffd\ufffd")},
        {"a byte that is no UTF-8", "a\xffz", QString::fromUtf8("a\ufffdz")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zarfo::desktop::oneLine(c.text), c.shown) << c.what;
    }
}

}  // namespace

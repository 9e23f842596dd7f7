#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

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

}  // namespace

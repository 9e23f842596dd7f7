#include "app/about.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "platform/desktop/forms.h"

namespace zarfo {

About::About(QWidget* owner) : QDialog(owner) { initializeAbout(); }

// A dialog with an owner stays off the task bar, and QDialog centres it on its owner when it is
// first shown.
void About::initializeAbout() {
    setWindowTitle("About Zarfo");

    label1 = new QLabel(
        "Storage space visualization and duplicate search utility.\nMade by the Zarfo maintainers.",
        this);
    label1->setObjectName("label1");
    label1->setGeometry(16, 16, 368, 56);
    label1->setAlignment(Qt::AlignCenter);
    label1->setWordWrap(true);
    btnSite = desktop::makeControl<QPushButton>(this, "btnSite", QUrl(siteAddress).host(),
                                                {112, 88, 176, 24});
    btnClose = desktop::makeControl<QPushButton>(this, "btnClose", "OK", {168, 128, 72, 24});

    // A fixed border: the frame cannot be dragged to another size. The title bar keeps the
    // boxes of a default window.
    setFixedSize(400, 162);
    desktop::addMinMaxButtons(*this);
    // Escape closes it too, as QDialog does: the window only shows text.
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnSite, &QPushButton::clicked, this, [this] { OnSiteClick(); });
}

void About::OnSiteClick() { QDesktopServices::openUrl(QUrl(siteAddress)); }

}  // namespace zarfo

#include "platform/desktop/folder_browser.h"

#include <QByteArray>
#include <QFileDialog>
#include <QUrl>

namespace zarfo::desktop {

std::string browseFolder(QWidget* owner, const std::string& start) {
    return localPath(QFileDialog::getExistingDirectoryUrl(owner, QString(), fileUrl(start),
                                                          QFileDialog::ShowDirsOnly, {"file"}));
}

std::string localPath(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QUrl fileUrl(const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

}  // namespace zarfo::desktop

#include "platform/desktop/folder_browser.h"

#include <QByteArray>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace zarfo::desktop {

namespace {

// Icons and type names from a file's name and type alone. The toolkit's own provider asks the
// MIME database, which reads a file's first bytes on the main thread; a read of /proc/kmsg, for
// one, keeps it waiting for ever.
class NameOnlyIconProvider : public QFileIconProvider {
  public:
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot()) return QFileIconProvider::icon(Drive);
        return QFileIconProvider::icon(info.isDir() ? Folder : File);
    }

    QString type(const QFileInfo& info) const override {
        if (!info.isFile()) return QFileIconProvider::type(info);
        return mimeTypes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }

  private:
    QMimeDatabase mimeTypes;
};

}  // namespace

std::string browseFolder(QWidget* owner, const std::string& start) {
    NameOnlyIconProvider icons;
    // The toolkit's own dialog: a platform's dialog would find icons in its own way.
    QFileDialog dialog(owner);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setSupportedSchemes({"file"});
    dialog.setDirectoryUrl(fileUrl(start));
    if (dialog.exec() != QDialog::Accepted) return {};
    return localPath(dialog.selectedUrls().value(0));
}

std::string localPath(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QUrl fileUrl(const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

}  // namespace zarfo::desktop

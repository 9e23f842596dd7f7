#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QUrl>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/desktop/folder_browser.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

using zarfo::desktop::browseFolder;
using zarfo::desktop::fileUrl;
using zarfo::desktop::localPath;
using zarfo::testing::exitCodeInChild;
using zarfo::testing::TempDir;

// A portal names a folder that is not UTF-8 by percent-escapes of its bytes; Qt's own dialog
// gives a URL made from a Qt string.
TEST(FolderBrowser, LocalPathKeepsEveryByteOfAFileUrl) {
    const struct {
        QUrl url;
        std::string path;
    } cases[] = {
        {QUrl("file:///tmp/caf%E9"), "/tmp/caf\xe9"},
        {QUrl("file:///tmp/caf%C3%A9"), "/tmp/caf\xc3\xa9"},
        {QUrl::fromLocalFile("/tmp/a b/50%/caf\u00e9"), "/tmp/a b/50%/caf\xc3\xa9"},
        {QUrl(), ""},  // the browser left without a choice
    };
    for (const auto& c : cases)
        EXPECT_EQ(localPath(c.url), c.path) << c.url.toString().toStdString();
}

TEST(FolderBrowser, FileUrlOfBytesComesBackWhole) {
    for (const std::string path : {"/", "/tmp/a b/50%", "/tmp/caf\xe9/#?x"})
        EXPECT_EQ(localPath(fileUrl(path)), path) << path;
}

namespace {

// A file that keeps whoever opens it waiting: a write lease held by this process makes an open
// by another wait for the lease-break time (45 s by default). A broken lease also shows that
// the file was opened.
class LeasedFile {
  public:
    explicit LeasedFile(const std::string& path)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
        // The break is told by a signal; SIGURG, unlike the default SIGIO, ends nobody.
        if (fd_ < 0 || fcntl(fd_, F_SETSIG, SIGURG) != 0 || fcntl(fd_, F_SETLEASE, F_WRLCK) != 0)
            throw std::runtime_error("cannot lease " + path);
    }
    LeasedFile(const LeasedFile&) = delete;
    LeasedFile& operator=(const LeasedFile&) = delete;
    ~LeasedFile() { close(fd_); }

    bool opened() const { return fcntl(fd_, F_GETLEASE) != F_WRLCK; }

  private:
    int fd_;
};

// Closes the file dialog that is shown once it has listed `folder`: the model tells that on the
// main thread after it has taken in, there, every entry of the folder.
class ClosesWhenListed : public QObject {
  public:
    explicit ClosesWhenListed(const std::string& folder)
        : folder_(QString::fromStdString(folder)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (!dialog || event->type() != QEvent::Show) return false;
        connect(dialog->findChild<QFileSystemModel*>(), &QFileSystemModel::directoryLoaded, dialog,
                [this, dialog](const QString& path) {
                    if (path != folder_) return;
                    listed = true;
                    dialog->reject();
                });
        return false;
    }

    bool listed = false;

  private:
    QString folder_;
};

// Opens the picker on `folder` in a child process, which closes it once the picker has listed
// the folder; the child's exit code, or nothing when the picker did not respond in time.
std::optional<int> listedInPicker(const std::string& folder, const std::string& configHome) {
    return exitCodeInChild(
        [&] {
            // The toolkit keeps the dialog's state in its own settings; not in the user's.
            setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
            int argc = 1;
            char name[] = "desktop_folder_browser_test";
            char* argv[] = {name, nullptr};
            QApplication app(argc, argv);
            ClosesWhenListed closer(folder);
            app.installEventFilter(&closer);
            browseFolder(nullptr, folder);
            return closer.listed ? 0 : 1;
        },
        std::chrono::seconds(30));
}

}  // namespace

// The picker opens no file of a folder it lists. The toolkit's own icons and type names come from
// the MIME database, which reads a file's first bytes on the main thread; run as root, the picker
// froze on /proc, whose kmsg keeps a read waiting.
TEST(FolderBrowser, ListsAFolderWithoutOpeningItsFiles) {
    TempDir t;
    t.mkdir("config");
    t.mkdir("folder/sub");
    LeasedFile blocks(t / "folder/blocks");
    EXPECT_EQ(listedInPicker(t / "folder", t / "config"), 0) << "the picker did not respond";
    EXPECT_FALSE(blocks.opened());

    if (geteuid() != 0) GTEST_SKIP() << "/proc/kmsg keeps only root's reads waiting";
    EXPECT_EQ(listedInPicker("/proc", t / "config"), 0) << "the picker did not respond on /proc";
}

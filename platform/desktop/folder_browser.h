#pragma once
// The folder browser: the toolkit's dialog for choosing one folder. Main thread only.

#include <string>

class QUrl;
class QWidget;

namespace zarfo::desktop {

// Lets the user choose a folder, starting in `start`, in the toolkit's own dialog, which opens no
// file of the folders it shows. The chosen folder's path; empty when the user left the browser
// without choosing one.
std::string browseFolder(QWidget* owner, const std::string& start);

// The local path that a file URL names, every percent-escape decoded to the byte it stands for.
std::string localPath(const QUrl& url);

// The file URL of a local path.
QUrl fileUrl(const std::string& path);

}  // namespace zarfo::desktop

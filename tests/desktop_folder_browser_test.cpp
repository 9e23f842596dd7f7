#include "platform/desktop/folder_browser.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <string>

using zarfo::desktop::fileUrl;
using zarfo::desktop::localPath;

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
    for (const auto& c : cases) EXPECT_EQ(localPath(c.url), c.path) << c.url.toString().toStdString();
}

TEST(FolderBrowser, FileUrlOfBytesComesBackWhole) {
    for (const std::string path : {"/", "/tmp/a b/50%", "/tmp/caf\xe9/#?x"})
        EXPECT_EQ(localPath(fileUrl(path)), path) << path;
}

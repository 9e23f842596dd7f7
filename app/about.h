#pragma once
// Module about: the About window of the main window's "?", naming the product, its purpose, its
// maker and its web page, which a button opens in the default browser. Made anew for each
// opening; main thread only.

#include <QDialog>

class QLabel;
class QPushButton;

namespace zarfo {

// The product's web page; its host name is the text of the button that opens it.
inline constexpr char siteAddress[] = "https://zarfo.example.org/";

class About : public QDialog {
  public:
    // `owner` is the window it is modal over and first shown centred on.
    explicit About(QWidget* owner = nullptr);
    About(const About&) = delete;
    About& operator=(const About&) = delete;

  protected:
    // Opens the web page through QDesktopServices; a page that cannot be opened is not reported,
    // and the window stays open.
    virtual void OnSiteClick();

  private:
    void initializeAbout();

    QLabel* label1;  // the window owns its controls
    QPushButton* btnSite;
    QPushButton* btnClose;
};

}  // namespace zarfo

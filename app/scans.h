#pragma once
// Module scans: the main window, the list of the scans in the data folder. It opens the New Scan
// dialog and the visualization, removes scans, and after a visualization hands its selection and
// bounds to the self-restart through the restart string "sel=0,2;bounds=120,80,800,650;".
// Main thread only.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/resizer.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace zarfo {

// The scan's name from the header of the scan file at `path`; "-" when the header cannot be read.
std::string getScanName(const std::string& path);

class Scans : public QWidget {
  public:
    // The tag of a row: a shared_ptr<const Str> in the item's Qt::UserRole data of column 0.
    class Str {
      public:
        explicit Str(std::string file) : file(std::move(file)) {}
        std::string file;  // the scan file's full path: data folder, "/", file name
    };

    // Builds the window and fills the list (making the data folder when it is missing), then
    // reads the restart argument, empty when there is none. Raises the data folder's error and
    // the conversion error of a malformed number in the argument. Nothing is shown yet.
    explicit Scans(const std::string& restartArgument);
    Scans(const Scans&) = delete;
    Scans& operator=(const Scans&) = delete;

    // The restart string; empty unless a visualization has closed the window.
    const std::string& restartArguments() const { return restartArgs; }

    // The numbers after `key` up to the next ";", split at ","; empty when the key or the ";" is
    // missing or nothing lies between them. Raises std::invalid_argument for a piece that is not
    // an optional "+" or "-" and decimal digits, or lies outside 32 bits.
    virtual std::vector<std::int32_t> parseIntList(const std::string& text, const std::string& key);
    virtual void OnAbout();
    virtual void OnNewScan();
    // Appends one row per "*.dmp" entry of the data folder whose header reads, in listing order;
    // removes no row. Raises when the folder cannot be made or listed.
    virtual void FillTable();
    virtual void OnShowScans();
    virtual void OnRemoveScans();
    // Loads and links the scan files and shows them modally; raises the loading error.
    virtual void showVisual(const std::vector<std::string>& files);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void initializeScans();
    void onResize();
    void restoreSelection();
    // The selected rows' indices, ascending.
    std::vector<int> selectedRows() const;
    void refill();

    QTreeWidget* lvScans;  // the window owns its controls
    QPushButton* btnNew;
    QPushButton* btnShow;
    QPushButton* btnRemove;
    QPushButton* btnAbout;
    QLabel* label1;
    std::unique_ptr<Resizer> resizer;
    std::string restartArgs;
    // Kept from the restart argument until the first showing.
    std::vector<std::int32_t> selectionList;
    std::vector<std::int32_t> boundsList;
    bool shownBefore = false;
};

}  // namespace zarfo

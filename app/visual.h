#pragma once
// Module visual: the visualization window, which shows the loaded scans as one picture of
// cushion-shaded boxes coloured by the duplicate search's results, and the duplicate-search
// worker that its Search starts (in visual_search.cpp).
//
// The window runs on the main thread only; searchDups is the body of the search worker's thread.

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/box.h"
#include "app/taskbar.h"
#include "engine/fileops_load.h"
#include "engine/stop_request.h"
#include "engine/fileops_tree.h"
#include "engine/messages.h"
#include "engine/rel.h"
#include "platform/core/mailbox.h"
#include "platform/core/pages.h"

class QLabel;
class QPainter;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zarfo {

// The body of a search worker thread, started linked to the window's thread `owner`. Groups the
// directories by name and analyses each group, drops every directory result whose folder lies
// directly inside another result's folder, then groups and analyses the files over 50,000,000
// bytes, sending MsgAnalyzing before each group and MsgSearchComplete at the end. `stopSearch`
// is read before each group; once it is set the search sends MsgCancel instead of any further
// message. Sorts `dirs` in place into name order. The trees below `dirs` must outlive the run;
// it reads them and fills only their size and full-name caches. Any other error leaves the
// thread with nothing more sent.
void searchDups(std::span<DirInfo*> dirs, core::ThreadId owner, StopRequest stopSearch);

// The colour of a result's kind as a pixel of brightness 1 in the layout 0x00RRGGBB: 0x010101
// (grey) for none, 0x000100 (green) for the newest copy, 0x010000 (red) for an older copy,
// 0x010100 (yellow) for equal copies and 0 (black) for different objects. A leaf's pixel of
// brightness v is v times its mask.
std::uint32_t colorMask(Rel kind);

// The colour lookup over one search's box results, which it owns: they live as long as it does.
// visit() of an object with a Coloring leaves the object's result in `current`; an object without
// one leaves `current` as it was.
class Coloring : public IAsker {
  public:
    Coloring() = default;
    Coloring(std::unordered_map<std::int32_t, BoxResult> groupsById,
             std::unordered_map<std::string, BoxResult> groupsByName);
    Coloring(const Coloring&) = delete;
    Coloring& operator=(const Coloring&) = delete;

    void askDir(std::int32_t id) override;
    void askFile(const std::string& fullName) override;

    const std::unordered_map<std::int32_t, BoxResult> groupsById{};
    const std::unordered_map<std::string, BoxResult> groupsByName{};
    const BoxResult* current = nullptr;  // non-owning; into one of the maps
};

// The picture box: paints its image unscaled from its top-left corner, with no background erased
// first, then lets onPaint draw over it. Pointer moves are reported with the button up too.
class MyPictureBox : public QWidget {
  public:
    explicit MyPictureBox(QWidget* parent);
    MyPictureBox(const MyPictureBox&) = delete;
    MyPictureBox& operator=(const MyPictureBox&) = delete;

    const QImage& image() const { return image_; }
    void setImage(QImage image);

    std::function<void(QPoint at)> onMouseMove;
    std::function<void(QPainter& painter)> onPaint;
    std::function<void()> onDoubleClick;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    QImage image_;
};

// The visualization window: one box tree per scan root, laid out over the picture and rendered
// as cushions, and the search's top row above it. A size change is applied by the timer once it
// has rested for more than 200 ms, so that a drag of the border renders once, after it.
//
// Search runs searchDups on a thread linked to the window's; the timer's tick takes its messages
// and its end notice. A failed worker is started again while fewer than three have failed in the
// window's life. A completed search colours the picture and removes the top row for good.
//
// The search messages name no sender. Only end notices tell workers apart, so a worker of an
// earlier window in the same process that still runs when this one starts a search could hand
// this window its MsgCancel, or its results over trees that are gone. The program restarts after
// every visualization, so no window ever shares its process with an earlier window's worker.
class Visual : public QDialog {
  public:
    // The body of a search worker thread, with the arguments of searchDups.
    using SearchWorker = std::function<void(std::span<DirInfo*>, core::ThreadId, StopRequest)>;

    // A size notification not yet applied.
    struct SizeChange {
        QSize size;         // the client size at the notification
        std::int64_t time;  // core::monotonicNanos at the notification
    };

    // Takes the loaded directories (every directory of the opened scans) and the scan names; the
    // window is set up and rendered, not yet shown. `owner` is the window it is modal over and
    // whose task-bar button shows the search's progress.
    Visual(DirList dirs, const std::vector<std::string>& names, QWidget* owner = nullptr);
    Visual(const Visual&) = delete;
    Visual& operator=(const Visual&) = delete;

    // Every way of closing ends here.
    void done(int result) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    virtual void initializeVisual(const std::vector<std::string>& names);
    virtual void OnClosing();
    // Applies the client size: picture size, layout, rendering and the row below the picture.
    // A client height below 100 (a minimized window) changes nothing but the pending change.
    virtual void Resized();
    // A new picture and hit map of picWidth x picHeight.
    virtual void render();
    // Names the leaf that the pointer enters below the picture and repaints the overlay; moves
    // within the hovered leaf, off the picture or onto no leaf change nothing.
    virtual void OnPictureMouseMove(QPoint at);
    // Opens the details of the hovered leaf's result, when it has one.
    virtual void OnPictureDoubleClick();
    // Over the picture: the boxes of the hovered result in light green, yellow and red, the scans
    // outlined in red, and the hovered path outlined box by box with each box's size at its
    // top-left corner, pushed below earlier labels and left out where it does not fit.
    virtual void OnPicturePaint(QPainter& painter);
    // Takes every waiting search message and the worker's end notice, then shows the last
    // progress message, treats the end of the worker started last and applies a pending resize.
    // Only the end notice is caught; another error of a receive or a handler leaves the tick.
    virtual void OnTimerTick();
    virtual void OnHelp();
    // Starts one search worker over every loaded directory, with a fresh stop request.
    virtual void OnSearch();
    virtual void OnCancelSearch();
    // Discards the waiting search messages and end notices of earlier workers; what a worker of
    // another window sends later still arrives (see the class comment).
    virtual void drainMailbox();
    virtual void OnAnalyzing(const MsgAnalyzing& message);
    // Colours the picture by the results and removes the top row. Empties the message, so that
    // the search's memory is freed before it is handed back. Throws std::logic_error, changing
    // nothing, when a search has already delivered results to this window.
    virtual void OnSearchComplete(MsgSearchComplete& message);
    virtual void OnSearchCancelled(const MsgCancel& message);
    virtual void onResize();

    // Search shown, Cancel hidden, the progress bar at 0 and the task-bar progress off.
    void showReady();
    // The top row's place goes to the picture, and the client height shrinks by 24.
    void removeTopRow();
    // Lays the top boxes out over the whole picture and takes their rectangles as scanRects.
    void placeScans();
    // Puts lblFile and btnHelp under the picture, which starts at `pictureTop`.
    void placeBottomRow(int pictureTop);
    // Names hoverBox in lblFile with its size and its parent's, the path cut in its middle where
    // the line is too short for all of it.
    void showHoverText();

    // Held shared, so that a search worker that outlives the window keeps the trees it reads.
    std::shared_ptr<DirList> dirs;
    std::vector<std::unique_ptr<Box>> topBoxes;  // one per root, in the order of the roots in dirs
    MyPictureBox* picBox;                        // the window owns its controls
    QLabel* lblFile;
    QLabel* lblStatus;
    QPushButton* btnSearch;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QProgressBar* progressBar;
    std::vector<QRect> scanRects;  // Box::rect of each top box after the latest layout
    std::unique_ptr<Coloring> coloring;
    // The leaf that the latest rendering painted at each pixel, row by row; null where none did.
    core::HugeVector<Box*> hitMap;
    std::int32_t picWidth = 1040;
    std::int32_t picHeight = 670;
    // The hover state: the leaf that the pointer entered last, its path from its scan root and
    // the result it had then. Set together, never cleared.
    Box* hoverBox = nullptr;  // non-owning; so are the two below
    std::vector<Box*> hoverPath;
    const BoxResult* hoverGroup = nullptr;
    QTimer* timer;
    QFont labelFont;
    std::unique_ptr<TaskBarProgress> taskbarProgress;  // made when the window is first shown
    std::optional<SizeChange> pendingResize;
    QSize laidOutSize;  // the client size that the picture and its rows were made for
    SearchWorker searchWorker = searchDups;  // a test puts a worker it controls in its place
    bool searchComplete = false;             // a MsgSearchComplete handled since the latest Search
    std::int32_t errorCount = 0;             // failed workers in the window's life; never reset
    std::optional<MsgAnalyzing> lastAnalyzing;  // the latest progress message of this tick
    StopRequest stopSearch;                     // of the worker started last
    core::ThreadId searchThread;                // the worker started last; only its end counts
    // The file objects that the box results name, which the search made.
    std::shared_ptr<const std::deque<PFileInfo>> resultFiles;
};

}  // namespace zarfo

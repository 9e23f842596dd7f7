#include "app/visual.h"

#include <malloc.h>

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <ranges>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/details.h"
#include "app/legend.h"
#include "engine/messages.h"
#include "engine/rel.h"
#include "platform/core/clock.h"
#include "platform/core/format.h"
#include "platform/desktop/forms.h"

namespace zarfo {

namespace {

// A size change is applied once it has rested this long, so that a drag renders once.
constexpr std::int64_t restingNanos = 200'000'000;

// One rendering's pixel buffer (0x00RRGGBB) and hit map, both `width` x `height`, row by row.
struct Canvas {
    std::span<std::uint32_t> pixels;
    std::span<Box*> hits;
    int width;
    int height;
};

// One leaf as a cushion: brightness 50 along its left and top edges, rising towards 250 inside.
// It covers the columns from its truncated left edge up to its truncated right edge, and the rows
// likewise, so neighbours sharing an edge never paint the same pixel. Only the far edges need
// clipping: a layout never starts a box left of or above the picture.
void paintBox(const Canvas& canvas, double x, double y, double w, double h, Rel kind, Box& box) {
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const int x1 = std::min(static_cast<int>(x + w), canvas.width);
    const int y1 = std::min(static_cast<int>(y + h), canvas.height);
    const std::uint32_t mask = colorMask(kind);
    for (int i = y0; i < y1; ++i) {
        const double sy = std::sin(3.0 * (i - y0) / h);
        const std::size_t row =
            static_cast<std::size_t>(i) * static_cast<std::size_t>(canvas.width);
        for (int j = x0; j < x1; ++j) {
            const int v = static_cast<int>(std::sin(3.0 * (j - x0) / w) * sy * 200.0) + 50;
            canvas.pixels[row + j] = static_cast<std::uint32_t>(v) * mask;
            canvas.hits[row + j] = &box;
        }
    }
}

const BoxResult* askColoring(Coloring& coloring, IFSObject& obj) {
    coloring.current = nullptr;
    obj.visit(coloring);
    return coloring.current;
}

// The picture in one pass over the buffer, which is freed on return.
QImage bitmapOf(core::HugeVector<std::uint32_t> pixels, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // QImage reports a failed allocation only by being null.
    if (image.isNull() && !pixels.empty()) throw std::bad_alloc();
    // Rows of 32-bit pixels need no padding, so the image's rows follow each other as the buffer's.
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    std::ranges::transform(pixels, bits, [](std::uint32_t p) { return p | 0xFF000000u; });
    return image;
}

// The body of the search thread. It holds the trees for as long as it reads them, also when
// the window closes first, and sorts a list of its own.
void searchLoaded(const Visual::SearchWorker& worker, std::shared_ptr<DirList> loaded,
                  core::ThreadId owner, StopRequest stopSearch) {
    std::vector<DirInfo*> all;
    all.reserve(loaded->dirs.size());
    for (DirInfo& dir : loaded->dirs) all.push_back(&dir);
    worker(all, std::move(owner), std::move(stopSearch));
}

// Hands free memory back to the system; what the search used must be destroyed first.
void reclaimMemory() { malloc_trim(0); }

// The bounds of lblFile and btnHelp under a picture of width x height that starts at pictureTop.
struct BottomRow {
    QRect lblFile;
    QRect btnHelp;
};

BottomRow bottomRow(int width, int height, int pictureTop) {
    const int top = pictureTop + height;
    return {{0, top, width - 40, 24}, {width - 32, top + 4, 24, 24}};
}

const QColor lightGreen(128, 255, 128);
const QColor lightYellow(255, 255, 128);
const QColor lightRed(255, 128, 128);
// The outline and label colour of the k-th box of the hovered path is entry k mod 8.
const std::array<QColor, 8> pathPalette = {
    QColor(255, 0, 0),   QColor(255, 255, 0), QColor(0, 255, 0),     QColor(0, 0, 255),
    QColor(255, 0, 255), QColor(0, 255, 255), QColor(255, 255, 255), QColor(255, 128, 0)};

void fillBoxes(QPainter& painter, const std::vector<Box*>& boxes, const QColor& color) {
    for (const Box* box : boxes) painter.fillRect(box->rect(), color);
}

// A one-pixel line through the outermost columns and rows of r, which a one-pixel pen draws
// for a rectangle one smaller each way; an empty r has none.
void outline(QPainter& painter, const QRect& r, const QColor& color) {
    if (r.isEmpty()) return;
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

// Touching edges count as overlap.
bool overlap(const QRect& a, const QRect& b) {
    return b.x() <= a.x() + a.width() && a.x() <= b.x() + b.width() &&
           b.y() <= a.y() + a.height() && a.y() <= b.y() + b.height();
}

// The label moved below each earlier label that it overlaps, testing each once in placing order.
QRect placeLabel(QRect label, const std::vector<QRect>& placed) {
    for (const QRect& p : placed)
        if (overlap(label, p)) label.moveTop(p.y() + p.height());
    return label;
}

// Names are shown as they are, never as markup.
QLabel* makeLabel(QWidget* parent, const char* name, const char* text, QRect bounds) {
    auto* label = desktop::makeControl<QLabel>(parent, name, text, bounds);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

std::uint32_t colorMask(Rel kind) {
    switch (kind) {
        case Rel::unknown:
            return 0x010101;
        case Rel::newer:
            return 0x000100;
        case Rel::older:
            return 0x010000;
        case Rel::equal:
            return 0x010100;
        default:
            return 0;
    }
}

Coloring::Coloring(std::unordered_map<std::int32_t, BoxResult> groupsById,
                   std::unordered_map<std::string, BoxResult> groupsByName)
    : groupsById(std::move(groupsById)), groupsByName(std::move(groupsByName)) {}

void Coloring::askDir(std::int32_t id) {
    if (const auto found = groupsById.find(id); found != groupsById.end()) current = &found->second;
}

void Coloring::askFile(const std::string& fullName) {
    if (const auto found = groupsByName.find(fullName); found != groupsByName.end())
        current = &found->second;
}

MyPictureBox::MyPictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void MyPictureBox::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

void MyPictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
    if (onPaint) onPaint(painter);
}

void MyPictureBox::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (onMouseMove) onMouseMove(QPoint(static_cast<int>(at.x()), static_cast<int>(at.y())));
}

void MyPictureBox::mouseDoubleClickEvent(QMouseEvent*) {
    if (onDoubleClick) onDoubleClick();
}

Visual::Visual(DirList dirs, const std::vector<std::string>& names, QWidget* owner)
    : QDialog(owner), dirs(std::make_shared<DirList>(std::move(dirs))) {
    // Building the boxes fills every directory's size cache before a search can start.
    for (DirInfo& dir : this->dirs->dirs)
        if (!dir.parent) topBoxes.push_back(boxOfDir(dir));
    coloring = std::make_unique<Coloring>();
    initializeVisual(names);
}

void Visual::initializeVisual(const std::vector<std::string>& names) {
    const int w = picWidth;
    const int h = picHeight;
    QStringList titles;
    for (const auto& name : names) titles << desktop::oneLine(name);
    setWindowTitle("Zarfo: " + titles.join(", "));
    resize(1040, 730);
    laidOutSize = size();

    picBox = new MyPictureBox(this);
    picBox->setObjectName("picBox");
    picBox->setGeometry(0, 24, w, h);
    lblFile = makeLabel(this, "lblFile", "---", bottomRow(w, h, 24).lblFile);
    lblFile->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblStatus = makeLabel(this, "lblStatus", "", {0, 0, 384, 24});
    btnSearch = desktop::makeButton(this, "btnSearch", "Search", {392, 0, 72, 24});
    btnCancel = desktop::makeButton(this, "btnCancel", "Cancel", {704, 0, 56, 24});
    btnCancel->setVisible(false);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName("progressBar");
    progressBar->setGeometry(472, 0, 224, 24);
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);  // a bar alone, as the status line says the rest
    btnHelp = desktop::makeButton(this, "btnHelp", "?", bottomRow(w, h, 24).btnHelp);

    picBox->onMouseMove = [this](QPoint at) { OnPictureMouseMove(at); };
    picBox->onPaint = [this](QPainter& painter) { OnPicturePaint(painter); };
    picBox->onDoubleClick = [this] { OnPictureDoubleClick(); };
    connect(btnSearch, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { OnCancelSearch(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { OnHelp(); });

    // A dialog with an owner stays off the task bar; it can be minimized and maximized like any
    // sizable window.
    desktop::addMinMaxButtons(*this);
    // No key closes this window: closing stops the search, and the program restarts after it.
    desktop::ignoreEscape(*this);

    timer = new QTimer(this);
    timer->setObjectName("timer");
    timer->setInterval(std::chrono::milliseconds(100));
    connect(timer, &QTimer::timeout, this, [this] { OnTimerTick(); });
    timer->start();

    desktop::setOuterMinimumSize(*this, {500, 200});
    placeScans();
    render();
    labelFont = QFont("Arial", 10);
}

void Visual::done(int result) {
    OnClosing();
    QDialog::done(result);
}

void Visual::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    onResize();
}

void Visual::showEvent(QShowEvent* event) {
    if (!taskbarProgress) {
        // The search's progress shows on the owner's task-bar button.
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        taskbarProgress = std::make_unique<TaskBarProgress>(owner);
    }
    // QDialog's show event centres the window on its owner; this one takes the place that the
    // window system gives it.
    QWidget::showEvent(event);
}

void Visual::OnClosing() {
    // A worker that still runs stops at its next group; the window does not wait for it.
    stopSearch.set();
    timer->stop();
}

void Visual::Resized() {
    pendingResize.reset();
    const QSize client = size();
    if (client.height() < 100) return;
    laidOutSize = client;
    picWidth = client.width();
    const int bar = progressBar->isVisibleTo(this) ? 24 : 0;
    picHeight = client.height() - bar - 36;
    placeScans();
    render();
    placeBottomRow(bar);
    if (hoverBox) showHoverText();  // fitted to the label's new width
}

void Visual::render() {
    const int width = picWidth;
    const int height = picHeight;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    core::HugeVector<std::uint32_t> pixels(count);
    hitMap.assign(count, nullptr);
    const Canvas canvas{pixels, hitMap, width, height};
    const Box::Paint paint = [&canvas](double x, double y, double w, double h, Rel kind, Box& box) {
        paintBox(canvas, x, y, w, h, kind, box);
    };
    const Box::Lookup lookup = [this](IFSObject& obj) { return askColoring(*coloring, obj); };
    for (const auto& top : topBoxes) top->draw(paint, lookup);
    picBox->setImage(bitmapOf(std::move(pixels), width, height));
    picBox->resize(width, height);
}

void Visual::OnPictureMouseMove(QPoint at) {
    if (at.x() < 0 || at.x() >= picWidth || at.y() < 0 || at.y() >= picHeight) return;
    const std::size_t index = static_cast<std::size_t>(at.y()) * picWidth + at.x();
    // A rendering that failed for want of memory may have left the map of the earlier size.
    if (index >= hitMap.size()) return;
    Box* box = hitMap[index];
    if (!box || box == hoverBox) return;
    hoverBox = box;
    showHoverText();
    hoverPath = box->path();
    hoverGroup = box->sim;
    picBox->update();
}

void Visual::OnPictureDoubleClick() {
    if (hoverGroup) Details(*hoverGroup, this).exec();
}

void Visual::OnPicturePaint(QPainter& painter) {
    if (hoverGroup) {
        fillBoxes(painter, hoverGroup->newer.boxes, lightGreen);
        fillBoxes(painter, hoverGroup->same.boxes, lightYellow);
        fillBoxes(painter, hoverGroup->older.boxes, lightRed);
    }
    for (const QRect& r : scanRects) outline(painter, r, Qt::red);
    painter.setFont(labelFont);
    const QFontMetrics metrics(labelFont);
    std::vector<QRect> placed;
    for (std::size_t k = 0; k < hoverPath.size(); ++k) {
        const QColor color = pathPalette[k % pathPalette.size()];
        const Box& box = *hoverPath[k];
        const QRect r = box.rect();
        outline(painter, r, color);
        const QString text = QString::fromStdString(box.sizeText());
        const QRect label =
            placeLabel(QRect(r.topLeft(), metrics.size(Qt::TextSingleLine, text)), placed);
        if (r.contains(label)) {
            painter.setPen(color);
            painter.drawText(label, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        placed.push_back(label);
    }
}

void Visual::OnTimerTick() {
    lastAnalyzing.reset();
    bool failed = false;
    bool got = false;
    do {
        try {
            got = core::receive(
                std::chrono::milliseconds(0), [this](const MsgAnalyzing& m) { OnAnalyzing(m); },
                [this](MsgSearchComplete& m) { OnSearchComplete(m); },
                [this](const MsgCancel& m) { OnSearchCancelled(m); });
        } catch (const core::LinkedThreadEnded& e) {
            // An earlier worker's end says nothing about the one started last.
            if (e.end().thread == searchThread) failed = true;
        }
    } while (got);
    if (failed) {
        lastAnalyzing.reset();
        if (!searchComplete) {
            if (!stopSearch.isSet()) {
                lblStatus->setText("Error occured in analyzing thread.");
                ++errorCount;
                if (errorCount < 3) {
                    OnSearch();
                    return;
                }
            }
            showReady();
        }
    } else if (lastAnalyzing) {
        lblStatus->setText(desktop::oneLine(core::formatText(
            "analyzing %s [%s]", lastAnalyzing->clusterName, lastAnalyzing->clusterSize)));
        const int p = static_cast<int>(lastAnalyzing->progress * 1000.0f);
        progressBar->setValue(p);
        taskbarProgress->setProgress(static_cast<std::uint64_t>(p), 1000);
    }
    if (pendingResize && core::monotonicNanos() - pendingResize->time > restingNanos) Resized();
}

void Visual::OnHelp() { Legend(this).exec(); }

void Visual::OnSearch() {
    btnSearch->setVisible(false);
    btnCancel->setVisible(true);
    // A fresh request: the earlier worker, if it still runs, stays told to stop.
    stopSearch = StopRequest();
    searchComplete = false;
    drainMailbox();
    taskbarProgress->setActive(true);
    searchThread =
        core::startThread(true, searchLoaded, searchWorker, dirs, core::selfThread(), stopSearch);
}

void Visual::OnCancelSearch() {
    stopSearch.set();
    btnCancel->setVisible(false);
    lblStatus->setText("cancelling");
}

void Visual::drainMailbox() {
    while (core::receive(
        std::chrono::milliseconds(0), [](const MsgAnalyzing&) {}, [](const MsgSearchComplete&) {},
        [](const MsgCancel&) {}, [](const core::ThreadEnd&) {})) {
    }
}

void Visual::OnAnalyzing(const MsgAnalyzing& message) { lastAnalyzing = message; }

void Visual::OnSearchComplete(MsgSearchComplete& message) {
    // Box::sim and hoverGroup point into the results of the colouring that this replaces. That is
    // safe only while it holds none, which a window's single completed search ensures.
    if (!coloring->groupsById.empty() || !coloring->groupsByName.empty())
        throw std::logic_error("a second search result for one visualization window");
    searchComplete = true;
    lastAnalyzing.reset();
    std::unordered_map<std::int32_t, Box*> dirBoxes;
    std::unordered_map<std::string, Box*> fileBoxes;
    for (const auto& top : topBoxes) {
        top->collectDirBoxes(dirBoxes);
        top->collectFileBoxes(fileBoxes);
    }
    std::unordered_map<std::int32_t, BoxResult> groupsById;
    for (const auto& [id, result] : message.dirResults)
        groupsById.emplace(id, simBoxesOfSets(result, dirBoxes, message.dirObjects));
    std::unordered_map<std::string, BoxResult> groupsByName;
    for (const auto& [name, result] : message.fileResults)
        groupsByName.emplace(name, simBoxesOfSets(result, fileBoxes, message.fileObjects));
    coloring = std::make_unique<Coloring>(std::move(groupsById), std::move(groupsByName));
    resultFiles = std::move(message.bigFiles);
    btnCancel->setVisible(false);
    progressBar->setVisible(false);
    taskbarProgress->setActive(false);
    lblStatus->setText("");
    render();
    removeTopRow();
    message = {};  // the key sets and maps go before the memory is handed back
    reclaimMemory();
}

void Visual::OnSearchCancelled(const MsgCancel&) {
    showReady();
    lblStatus->setText("search cancelled");
    lastAnalyzing.reset();
    reclaimMemory();
}

void Visual::showReady() {
    btnSearch->setVisible(true);
    btnCancel->setVisible(false);
    progressBar->setValue(0);
    taskbarProgress->setActive(false);
}

void Visual::removeTopRow() {
    const int w = picWidth;
    const int h = picHeight;
    picBox->setGeometry(0, 0, w, h);
    // The status label stays where it was; Qt stacks it above the picture, made before it, so
    // the picture must come to the top to take the pointer there.
    picBox->raise();
    picBox->update();
    placeBottomRow(0);
    resize(w, h + 36);
}

void Visual::placeScans() {
    Layout(topBoxes, 0, 0, picWidth, picHeight);
    scanRects.clear();
    for (const auto& box : topBoxes) scanRects.push_back(box->rect());
}

void Visual::placeBottomRow(int pictureTop) {
    const BottomRow row = bottomRow(picWidth, picHeight, pictureTop);
    lblFile->setGeometry(row.lblFile);
    btnHelp->setGeometry(row.btnHelp);
}

void Visual::showHoverText() {
    const Box& box = *hoverBox;
    const std::string parentSize = box.parent ? formatSize(box.parent->obj->getSize()) : "-";
    // The text is "%s (%s, parent: %s)"; only the path gives way.
    const QString sizes = QString::fromStdString(
        core::formatText(" (%s, parent: %s)", formatSize(box.obj->getSize()), parentSize));
    const QFontMetrics metrics(lblFile->font());
    const int room = lblFile->contentsRect().width() - metrics.horizontalAdvance(sizes);
    const QString path = desktop::oneLine(box.obj->fullName());
    lblFile->setText(metrics.elidedText(path, Qt::ElideMiddle, room) + sizes);
}

// A notification of the size that the window is laid out for changes nothing: the one that the
// first showing sends, or the last of a drag that ends where it began.
void Visual::onResize() {
    if (size() == laidOutSize)
        pendingResize.reset();
    else
        pendingResize = SizeChange{size(), core::monotonicNanos()};
}

}  // namespace zarfo

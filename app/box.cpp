#include "app/box.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/core/format.h"

namespace zarfo {

namespace {

// Items above this many bytes get boxes of their own.
constexpr std::int64_t boxThreshold = 4'000'000;

using Boxes = std::span<const std::unique_ptr<Box>>;

// A box's bytes as a layout weight. A damaged scan can give a folder a negative total, whose
// share would place boxes left of or above their rectangle.
std::int64_t weight(const Box& box) { return std::max<std::int64_t>(box.size(), 0); }

// Byte sums wide enough for any list of boxes: each scan's total stays within maxScanBytes, but
// the roots of several may together pass what int64 holds. Being exact, the bytes left after a
// run of boxes are the list's bytes minus the run's.
using WideBytes = __int128;

WideBytes sumWeights(Boxes boxes) {
    WideBytes sum = 0;
    for (const auto& box : boxes) sum += weight(*box);
    return sum;
}

// A sum as the layout weighs it: one that passes what int64 holds counts as the most it holds.
std::int64_t saturated(WideBytes bytes) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    return bytes > most ? most : static_cast<std::int64_t>(bytes);
}

// part / whole in floating point; a share of nothing is 0.
double share(std::int64_t part, std::int64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Side by side when the rectangle is wider than high, else the first on top.
void layoutPair(Box& first, Box& second, double x, double y, double w, double h) {
    const double r = share(weight(first), saturated(WideBytes{weight(first)} + weight(second)));
    if (w > h) {
        first.setRect(x, y, w * r, h);
        second.setRect(x + w * r, y, (1.0 - r) * w, h);
    } else {
        first.setRect(x, y, w, h * r);
        second.setRect(x, y + h * r, w, (1.0 - r) * h);
    }
}

// The length of the band that starts the list: the shortest prefix whose bytes come closest to
// half of the list's. It never takes the last box, and it takes at least the first one, so that
// a list whose first box holds (nearly) all the bytes still gets shorter with every band.
std::size_t bandLength(Boxes boxes, std::int64_t total) {
    const std::int64_t half = total / 2;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();  // the empty prefix always wins
    WideBytes acc = 0;
    std::size_t length = 0;
    for (std::size_t j = 0; j < boxes.size(); ++j) {
        const std::int64_t bytes = saturated(acc);
        const std::int64_t d = half > bytes ? half - bytes : bytes - half;
        if (d >= best) break;
        best = d;
        length = j;
        acc += weight(*boxes[j]);
    }
    return std::max<std::size_t>(length, 1);
}

// Layout of `boxes`, whose weights add up to `bytes`. Each pass places full-height columns, then
// one band across the top of what is left, and goes on with the boxes below the band. The bytes
// left are kept as the boxes are placed rather than added up anew at every pass: a list of
// many empty boxes, which has a band for each box, would otherwise take time quadratic in its
// length.
void layoutList(Boxes boxes, WideBytes bytes, double x, double y, double w, double h) {
    while (true) {
        switch (boxes.size()) {
            case 0:
                return;
            case 1:
                boxes[0]->setRect(x, y, w, h);
                return;
            case 2:
                layoutPair(*boxes[0], *boxes[1], x, y, w, h);
                return;
            default:
                break;
        }
        const std::int64_t total = saturated(bytes);
        double left = x;
        std::size_t columns = 0;
        for (; columns < boxes.size(); ++columns) {
            const std::int64_t column = weight(*boxes[columns]);
            const double width = share(column, total) * w;
            if (!(width > h / 2.0)) break;
            boxes[columns]->setRect(left, y, width, h);
            left += width;
            bytes -= column;
        }
        if (columns == boxes.size()) return;
        const double rest = w - (left - x);
        boxes = boxes.subspan(columns);
        if (boxes.size() >= 3) {
            const std::int64_t remaining = saturated(bytes);
            const Boxes band = boxes.first(bandLength(boxes, remaining));
            const WideBytes bandBytes = sumWeights(band);
            const double g = share(saturated(bandBytes), remaining);
            layoutList(band, bandBytes, left, y, rest, h * g);
            boxes = boxes.subspan(band.size());
            bytes -= bandBytes;
            y += h * g;
            h = (1.0 - g) * h;
        }
        x = left;
        w = rest;
    }
}

// The box of d once its subfolders' boxes are made: `small` is the bytes of the subfolders that
// have none.
std::unique_ptr<Box> boxWithFiles(DirInfo& d, Box::Children children, std::int64_t small) {
    for (const FileInfo& f : d.files) {
        if (f.size > static_cast<std::uint64_t>(boxThreshold)) {
            children.push_back(
                std::make_unique<Box>(std::make_unique<PFileInfo>(f, &d), Box::Children{}));
        } else {
            small += static_cast<std::int64_t>(f.size);
        }
    }
    if (children.empty()) return std::make_unique<Box>(d, Box::Children{});
    if (small > 0) {
        children.push_back(
            std::make_unique<Box>(std::make_unique<Dummy>(small, &d), Box::Children{}));
    }
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a->size() > b->size(); });
    return std::make_unique<Box>(d, std::move(children));
}

}  // namespace

Box::Box(IFSObject& obj, Children children) : obj(&obj), children(std::move(children)) {
    for (const auto& child : this->children) child->parent = this;
}

Box::Box(std::unique_ptr<IFSObject> owned, Children children) : Box(*owned, std::move(children)) {
    owned_ = std::move(owned);
}

std::int64_t Box::size() const { return obj->getSize(); }

std::string Box::sizeText() const { return formatSize(size()); }

void Box::setRect(double x, double y, double w, double h) {
    this->x = x;
    this->y = y;
    this->w = w;
    this->h = h;
    if (!children.empty()) Layout(children, x, y, w, h);
}

void Box::draw(const Paint& paint, const Lookup& lookup) {
    const BoxResult* found = lookup(*obj);
    if (found) sim = found;
    const Rel kind = found ? found->kind : Rel::unknown;
    if (children.empty()) {
        paint(x, y, w, h, kind, *this);
    } else if (kind == Rel::unknown) {
        for (const auto& child : children) child->draw(paint, lookup);
    } else {
        for (const auto& child : children) child->drawWith(paint, *found);
    }
}

void Box::drawWith(const Paint& paint, const BoxResult& group) {
    sim = &group;
    if (children.empty()) {
        paint(x, y, w, h, group.kind, *this);
        return;
    }
    for (const auto& child : children) child->drawWith(paint, group);
}

QRect Box::rect() const {
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

std::vector<Box*> Box::path() {
    std::vector<Box*> boxes;
    for (Box* b = this; b; b = b->parent) boxes.push_back(b);
    std::ranges::reverse(boxes);
    return boxes;
}

void Box::collectDirBoxes(std::unordered_map<std::int32_t, Box*>& table) {
    const std::int32_t id = obj->getID();
    if (id < 0) return;
    table[id] = this;
    for (const auto& child : children) child->collectDirBoxes(table);
}

void Box::collectFileBoxes(std::unordered_map<std::string, Box*>& table) {
    if (obj->getID() == -1 && !dynamic_cast<const Dummy*>(obj)) table[obj->fullName()] = this;
    for (const auto& child : children) child->collectFileBoxes(table);
}

std::unique_ptr<Box> boxOfDir(DirInfo& d) {
    // Folder by folder on a stack of its own: frames of a recursion would not fit the thread's
    // stack for the deepest trees that load, at least in the sanitizers' builds.
    struct Pending {
        explicit Pending(DirInfo* dir) : dir(dir) {}
        DirInfo* dir;
        std::size_t nextSubdir = 0;
        Box::Children children;
        std::int64_t small = 0;
    };
    std::vector<Pending> pending;
    pending.emplace_back(&d);
    for (;;) {
        Pending& p = pending.back();
        if (p.nextSubdir < p.dir->subdirs.size()) {
            DirInfo* s = p.dir->subdirs[p.nextSubdir++];
            if (s->getSize() > boxThreshold)
                pending.emplace_back(s);
            else
                p.small += s->getSize();
            continue;
        }
        std::unique_ptr<Box> box = boxWithFiles(*p.dir, std::move(p.children), p.small);
        pending.pop_back();
        if (pending.empty()) return box;
        pending.back().children.push_back(std::move(box));
    }
}

void Layout(Boxes boxes, double x, double y, double w, double h) {
    layoutList(boxes, sumWeights(boxes), x, y, w, h);
}

std::string formatSize(std::int64_t n) {
    constexpr std::int64_t gib = 1'073'741'824;
    constexpr std::int64_t mib = 1'048'576;
    if (n >= 10 * gib) return core::formatText("%s GB", n / gib);
    if (n >= gib) return core::formatText("%s.%s GB", n / gib, n % gib * 10 / gib);
    if (n >= 10 * mib) return core::formatText("%s MB", n / mib);
    if (n >= mib) return core::formatText("%s.%s MB", n / mib, n % mib * 10 / mib);
    return core::formatText("%s", n);
}

template <class K>
BoxResult simBoxesOfSets(const Similar<Set<K>, IFSObject*>& s,
                         const std::unordered_map<K, Box*>& boxes,
                         const std::unordered_map<K, IFSObject*>& objects) {
    const auto f = [&](const Set<K>& g) {
        BoxGroup group;
        for (const K& key : g.keys())
            if (const auto found = boxes.find(key); found != boxes.end())
                group.boxes.push_back(found->second);
        for (const K& key : g.keys())
            if (const auto found = objects.find(key); found != objects.end())
                group.objects.push_back(found->second);
        return group;
    };
    return s.map(f);
}

template BoxResult simBoxesOfSets(const Similar<Set<std::int32_t>, IFSObject*>&,
                                  const std::unordered_map<std::int32_t, Box*>&,
                                  const std::unordered_map<std::int32_t, IFSObject*>&);
template BoxResult simBoxesOfSets(const Similar<Set<std::string>, IFSObject*>&,
                                  const std::unordered_map<std::string, Box*>&,
                                  const std::unordered_map<std::string, IFSObject*>&);

}  // namespace zarfo

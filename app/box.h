#pragma once
// Module box: the tree of boxes that the visualization window draws, one per folder and big file
// of the loaded trees plus one "..." lump per folder for its small items; their layout, which
// sizes each box's area by its share of the bytes; and the size text of hover line and labels.
//
// Main thread only. The trees live as long as the visualization window. A box owns its children
// and the file or lump object that boxOfDir made for it; it only refers to its directory (owned by
// the loaded list), its parent and its search result (owned by the window).

#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/fileops_analysis.h"
#include "engine/fileops_tree.h"
#include "engine/rel.h"
#include "engine/set.h"

namespace zarfo {

class Box;

// One group of a search result as the picture shows it: the boxes of the members that have a
// box, and the objects of all members, both in the key set's order.
struct BoxGroup {
    std::vector<Box*> boxes;          // non-owning
    std::vector<IFSObject*> objects;  // non-owning
};

using BoxResult = Similar<BoxGroup, IFSObject*>;

class Box {
  public:
    using Children = std::vector<std::unique_ptr<Box>>;
    // Called once per painted leaf with its rectangle, the kind of the result it shows (0 for
    // none) and the leaf.
    using Paint = std::function<void(double x, double y, double w, double h, Rel kind, Box& box)>;
    // The result of an object, or null when it has none.
    using Lookup = std::function<const BoxResult*(IFSObject& obj)>;

    // A box for an object owned elsewhere (a loaded directory); becomes its children's parent.
    Box(IFSObject& obj, Children children);
    // A box that owns its object (a big file's PFileInfo or a lump's Dummy).
    Box(std::unique_ptr<IFSObject> owned, Children children);
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    virtual ~Box() = default;

    // The object's getSize.
    virtual std::int64_t size() const;
    // formatSize of size().
    virtual std::string sizeText() const;
    // Stores the rectangle and lays the children out inside it, down the whole subtree.
    virtual void setRect(double x, double y, double w, double h);
    // Paints the subtree's leaves. A box whose lookup finds a result keeps it as `sim` (a failed
    // lookup leaves `sim` as it was); a result of a kind other than 0 colours the whole subtree,
    // which is then not looked up any further.
    virtual void draw(const Paint& paint, const Lookup& lookup);
    // Gives every box of the subtree `group` as `sim` and paints the leaves with its kind.
    virtual void drawWith(const Paint& paint, const BoxResult& group);
    // Each of x, y, w and h truncated toward zero by itself, so the right edge can lie one short of
    // trunc(x + w).
    virtual QRect rect() const;
    // The boxes from the top box down to this one.
    virtual std::vector<Box*> path();
    // Enters the subtree's directory boxes by id, a box before its children; stops at a box that
    // is no directory.
    virtual void collectDirBoxes(std::unordered_map<std::int32_t, Box*>& table);
    // Enters the subtree's file boxes by full name, depth first; a later box replaces an earlier
    // one of the same name. Lumps are not entered.
    virtual void collectFileBoxes(std::unordered_map<std::string, Box*>& table);

    IFSObject* const obj;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    const Children children;         // largest first when made by boxOfDir
    Box* parent = nullptr;           // non-owning; null for a top box
    const BoxResult* sim = nullptr;  // non-owning; the result the last drawing gave the box

  private:
    std::unique_ptr<IFSObject> owned_;
};

// The box tree of d: a box per subfolder and file over 4,000,000 bytes (a subfolder judged by
// its total), then one lump for the rest when it holds at least 1 byte, largest first. A folder
// with no item over the threshold is one leaf box, with no lump. Fills d's size caches.
std::unique_ptr<Box> boxOfDir(DirInfo& d);

// Places the boxes, in their order, inside (x, y, w, h), calling each one's setRect exactly once,
// so each area follows the box's share of the list's bytes. Every rectangle is made of finite
// numbers and never starts left of x or above y. A negative size (a damaged scan's total) counts
// as 0 bytes, and a share of a list of 0 bytes is 0.
void Layout(std::span<const std::unique_ptr<Box>> boxes, double x, double y, double w, double h);

// "%s GB" from 10 GiB, "%s.%s GB" from 1 GiB, "%s MB" from 10 MiB, "%s.%s MB" from 1 MiB, else the
// plain number; the digit after the point is the first decimal, truncated.
std::string formatSize(std::int64_t n);

// The box result of a key-set result: its kind and subject, and each group's keys, in the set's
// own order, as the boxes of the keys that have one and the objects of the keys that have one.
// K is a directory id (std::int32_t) or a file's full name (std::string).
template <class K>
BoxResult simBoxesOfSets(const Similar<Set<K>, IFSObject*>& s,
                         const std::unordered_map<K, Box*>& boxes,
                         const std::unordered_map<K, IFSObject*>& objects);

}  // namespace zarfo

// What Show makes of up to three arbitrary scan files: loadScans and useIndex, then a box tree for
// every root, laid out over a picture, drawn, collected and labelled. A damaged file may be
// refused at loading; every file that loads must give rectangles of finite numbers that start
// inside the picture.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "app/box.h"
#include "tests/fuzz/support.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto dirs = zarfo::fuzz::loadOrRefuse(zarfo::fuzz::writeInputs(data, size, 3));
    if (!dirs) return 0;
    zarfo::Box::Children tops;
    for (zarfo::DirInfo& d : dirs->dirs)
        if (!d.parent) tops.push_back(zarfo::boxOfDir(d));
    zarfo::Layout(tops, 0, 0, 1000, 700);
    const auto paint = [](double x, double y, double w, double h, zarfo::Rel, zarfo::Box& box) {
        for (const double v : {x, y, w, h}) check(std::isfinite(v));
        check(x >= 0 && y >= 0);
        box.rect();
        box.sizeText();
        check(!box.path().empty());
    };
    std::unordered_map<std::int32_t, zarfo::Box*> dirBoxes;
    std::unordered_map<std::string, zarfo::Box*> fileBoxes;
    for (const auto& top : tops) {
        top->draw(paint, [](zarfo::IFSObject&) { return nullptr; });
        top->collectDirBoxes(dirBoxes);
        top->collectFileBoxes(fileBoxes);
    }
    return 0;
}

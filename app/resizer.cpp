/*
 * Lays out controls for a resizable window by rules. Resizer::add records each control's geometry
 * and the form size taken when the Resizer was made. prepare turns every rule into a ResizeAction
 * holding one AxisFunc per axis, each a closure over that axis and its starting extent. apply
 * passes the form's current size and the registered bounds through both functions and sets the
 * geometry, so controls added after prepare move only after the next prepare.
 */
#include "app/resizer.h"

#include <QWidget>

namespace zarfo {

namespace {

std::int32_t extent(Coord axis, QSize size) {
    return axis == Coord::x ? size.width() : size.height();
}

// S * v / S0 with the product wrapped to 32 bits, as the rules are defined; integer division
// truncates toward zero.
std::int32_t scaled(std::int32_t s, std::int32_t v, std::int32_t s0) {
    // For s = 1200, v = 544, s0 = 784: 652,800 / 784 = 832.65, truncated to 832. The product is
    // formed in 64 bits before the cast back to 32.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(s) * v) / s0;
}

}  // namespace

Bounds PosLen(Coord axis, const QRect& rect) {
    return axis == Coord::x ? Bounds{rect.x(), rect.width()} : Bounds{rect.y(), rect.height()};
}

AxisFunc SetCoord(Coord axis, const ResizeRule& rule, Action action) {
    // Captured by value at creation, so each later apply compares against the starting extent, not
    // the previous size.
    const std::int32_t s0 = extent(axis, rule.initialSize);
    switch (action) {
        case Action::keep:
            break;
        case Action::move:
            return [axis, s0](QSize size, Bounds pl) {
                // For btnAbout at x 752 with a starting width of 784, a width of 900 gives 752 +
                // 900 - 784 = 868, so the button keeps its distance from the right edge.
                return Bounds{pl.first + extent(axis, size) - s0, pl.second};
            };
        case Action::stretch:
            return [axis, s0](QSize size, Bounds pl) {
                return Bounds{pl.first, pl.second + extent(axis, size) - s0};
            };
        case Action::scale:
            return [axis, s0](QSize size, Bounds pl) {
                return Bounds{scaled(extent(axis, size), pl.first, s0), pl.second};
            };
        case Action::scaleBoth:
            return [axis, s0](QSize size, Bounds pl) {
                const auto s = extent(axis, size);
                return Bounds{scaled(s, pl.first, s0), scaled(s, pl.second, s0)};
            };
    }
    // Used for keep and for any value outside the listed actions: it returns the registered bounds
    // unchanged.
    return [](QSize, Bounds pl) { return pl; };
}

ResizeAction::ResizeAction(const ResizeRule& rule)
    : bounds(rule.bounds),
      control(rule.control),
      xFunc(SetCoord(Coord::x, rule, rule.xAction)),
      yFunc(SetCoord(Coord::y, rule, rule.yAction)),
      after(rule.after) {}

void ResizeAction::apply(QSize clientSize) const {
    // Both axes start from the registered bounds, not the control's current geometry, so repeated
    // applies never build on each other.
    const auto [x, width] = xFunc(clientSize, PosLen(Coord::x, bounds));
    const auto [y, height] = yFunc(clientSize, PosLen(Coord::y, bounds));
    control->setGeometry(x, y, width, height);
    // Runs after the geometry is set, so the callback sees the new bounds.
    if (after) after(control);
}

// form->size() here is the size every rule scales from, so the form must already have its starting
// size when the Resizer is made.
Resizer::Resizer(QWidget* form) : form(form), initialSize(form->size()) {}

void Resizer::add(QWidget* control, Action xAction, Action yAction, AfterMove after) {
    if (!control) return;
    rules.push_back(
        {control->geometry(), control, xAction, yAction, initialSize, std::move(after)});
}

void Resizer::prepare() {
    actions.clear();
    for (const auto& rule : rules) actions.emplace_back(rule);
}

void Resizer::apply() {
    const QSize size = form->size();
    for (const auto& action : actions) action.apply(size);
}

}  // namespace zarfo

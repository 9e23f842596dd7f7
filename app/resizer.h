#pragma once
// Module resizer: per-control layout rules of a window whose size the user can change. Each
// apply computes every bound anew from the bounds at registration and the window's client size
// when the Resizer was made, so resizes never add up rounding and the starting size gives back
// the starting layout. Main thread only.

#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace zarfo {

enum class Coord { x = 0, y = 1 };

// The rule of one axis. With p, l the position and length at registration, S the client extent
// now and S0 at the start: keep (p, l); move (p + S - S0, l); stretch (p, l + S - S0);
// scale (S * p / S0, l); scaleBoth (S * p / S0, S * l / S0). 32-bit, truncated toward zero.
enum class Action { keep = 0, move = 1, stretch = 2, scale = 3, scaleBoth = 4 };

using Bounds = std::pair<std::int32_t, std::int32_t>;  // position, length on one axis
using AxisFunc = std::function<Bounds(QSize clientSize, Bounds registered)>;
using AfterMove = std::function<void(QWidget* control)>;

struct ResizeRule {
    QRect bounds;
    QWidget* control;  // non-owning; the window owns its controls
    Action xAction;
    Action yAction;
    QSize initialSize;
    AfterMove after;  // empty when none was given
};

// (x, width) for Coord::x, (y, height) for Coord::y.
Bounds PosLen(Coord axis, const QRect& rect);

// The function of `action` on the axis, bound to the axis's extent in the rule's initialSize.
// scale and scaleBoth need that extent above 0.
AxisFunc SetCoord(Coord axis, const ResizeRule& rule, Action action);

class ResizeAction {
  public:
    explicit ResizeAction(const ResizeRule& rule);

    // Sets the control's bounds in one call, then runs `after` with the control.
    void apply(QSize clientSize) const;

  private:
    QRect bounds;
    QWidget* control;
    AxisFunc xFunc;
    AxisFunc yFunc;
    AfterMove after;
};

class Resizer {
  public:
    // Takes the form's client size now as the size that every rule starts from.
    explicit Resizer(QWidget* form);
    Resizer(const Resizer&) = delete;
    Resizer& operator=(const Resizer&) = delete;

    // Registers the control's current bounds; a null control registers nothing.
    void add(QWidget* control, Action xAction, Action yAction, AfterMove after = {});
    // Makes the actions from the rules so far; later rules wait for the next prepare.
    void prepare();
    // Moves every prepared control, in registration order, to fit the form's client size now.
    void apply();

  private:
    QWidget* form;  // non-owning; the form owns its Resizer
    QSize initialSize;
    std::vector<ResizeRule> rules;
    std::vector<ResizeAction> actions;
};

}  // namespace zarfo

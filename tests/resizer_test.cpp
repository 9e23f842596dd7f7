/*
 * Tests Resizer, which registers controls with an action for each axis, takes their bounds at
 * prepare and sets them again on each apply from the form's size. It also tests SetCoord, which
 * computes one axis of one rule. The form starts at 784 × 618 in every fixture test.
 */
#include "app/resizer.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/qt_app.h"

using namespace zarfo;

namespace {

class ResizerTest : public ::testing::Test {
  protected:
    ResizerTest() { form.resize(784, 618); }

    QWidget* control(QRect bounds = {16, 500, 100, 24}) {
        auto* c = new QWidget(&form);
        c->setGeometry(bounds);
        return c;
    }

    QApplication& app = zarfo::testing::application();
    QWidget form;
};

}  // namespace

TEST_F(ResizerTest, EachActionAtTheLargerSizeAndBackAtTheStart) {
    // The form grows by 200 × 82. Move adds 200 to x, stretch adds 82 to the height, and scale
    // gives 16 × 984 / 784 = 20 with the width kept. scaleBoth gives 500 × 700 / 618 = 566 and 24
    // × 700 / 618 = 27.
    const struct {
        Action x, y;
        QRect at984x700;
    } cases[] = {
        {Action::keep, Action::keep, {16, 500, 100, 24}},
        {Action::move, Action::keep, {216, 500, 100, 24}},
        {Action::stretch, Action::move, {16, 582, 300, 24}},
        {Action::scale, Action::keep, {20, 500, 100, 24}},  // 984 * 16 / 784 = 20.08
        {Action::keep, Action::scaleBoth, {16, 566, 100, 27}},
        {Action::scaleBoth, Action::stretch, {20, 500, 125, 106}},
    };
    std::vector<QWidget*> controls;
    Resizer resizer(&form);
    for (const auto& c : cases) {
        controls.push_back(control());
        resizer.add(controls.back(), c.x, c.y);
    }
    resizer.prepare();

    form.resize(984, 700);
    resizer.apply();
    for (std::size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->geometry(), cases[i].at984x700) << "case " << i;

    // Odd sizes come on the way back, and the return to 784 × 618 must restore every start
    // exactly. So each apply works from the prepared bounds, not from the last result.
    for (QSize between : {QSize(801, 633), QSize(333, 977), QSize(1999, 45)}) {
        form.resize(between);
        resizer.apply();
    }
    form.resize(784, 618);
    resizer.apply();
    for (std::size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->geometry(), QRect(16, 500, 100, 24)) << "case " << i;
}

TEST(SetCoord, TruncatesNegativeQuotientsTowardZero) {
    // The quotient -5 × 3 / 2 = -7.5 truncates to -7; scaleBoth also scales the length, 3 × 3 / 2
    // = 4.
    ResizeRule rule{{-5, -5, 3, 3}, nullptr, Action::scale, Action::scaleBoth, {2, 2}, {}};
    EXPECT_EQ(SetCoord(Coord::x, rule, Action::scale)({3, 3}, PosLen(Coord::x, rule.bounds)),
              Bounds(-7, 3));  // -15 / 2, not -8
    EXPECT_EQ(SetCoord(Coord::y, rule, Action::scaleBoth)({3, 3}, PosLen(Coord::y, rule.bounds)),
              Bounds(-7, 4));
}

TEST_F(ResizerTest, MovesOnlyPreparedControlsAndRunsEachAfterRightAfterItsMove) {
    QWidget* first = control({10, 10, 50, 20});
    QWidget* second = control({10, 40, 50, 20});
    QWidget* unregistered = control({10, 70, 50, 20});
    QWidget* late = control({10, 100, 50, 20});
    std::vector<std::string> seen;
    auto note = [&](const char* who) {
        return [&, who](QWidget* moved) {
            seen.push_back(std::string(who) + (moved == first ? " got first" : " got second") +
                           " first.x=" + std::to_string(first->x()) +
                           " second.x=" + std::to_string(second->x()));
        };
    };
    Resizer resizer(&form);
    // A null control is accepted, and applying it changes nothing.
    resizer.add(nullptr, Action::move, Action::move);
    resizer.add(first, Action::move, Action::keep, note("after1"));
    resizer.add(second, Action::move, Action::keep, note("after2"));

    form.resize(884, 618);
    resizer.apply();
    EXPECT_EQ(first->x(), 10) << "apply before prepare moved a control";

    // The shift is still 100 although prepare runs at 884 wide, so it is measured from the form
    // size when the Resizer was made. late, added after prepare, never moves.
    resizer.prepare();
    resizer.add(late, Action::move, Action::keep);
    resizer.apply();
    // after1 runs before second moves, so it sees second.x still at 10.
    EXPECT_EQ(seen, (std::vector<std::string>{"after1 got first first.x=110 second.x=10",
                                              "after2 got second first.x=110 second.x=110"}));
    EXPECT_EQ(unregistered->geometry(), QRect(10, 70, 50, 20));
    EXPECT_EQ(late->x(), 10) << "a rule added after prepare took effect";
}

// Composing stakes from chip buttons and clicking them onto a bet area.

#include "engine/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace vardane {
namespace {

// Gives each slot its own x, 100 for slot 0 up to 140 for slot 4, so a recorded click tells which
// chip was pressed. A value of 0 stands for an empty slot.
ChipSlots Slots(std::array<int, 5> values) {
    ChipSlots slots{};
    for (int i = 0; i < 5; ++i) {
        slots[i].Value = values[i];
        slots[i].Point.X = 100 + 10 * i;
        slots[i].Point.Y = 500;
    }
    return slots;
}

// ComposeChips answers with slot indexes; this turns them into chip values, keeping their order.
std::vector<int> Values(const std::vector<int>& indexes, const ChipSlots& slots) {
    std::vector<int> out;
    for (int i : indexes) out.push_back(slots[i].Value);
    return out;
}

// The cases separate the fewest chips from a greedy choice. With 1, 3 and 4, greedy makes 6 as 4 +
// 1 + 1, but 3 + 3 needs only two. For 4 from 1, 2 and 3, both 3 + 1 and 2 + 2 take two chips, and
// the one with the larger chip wins.
TEST(ComposeChips, ChoosesFewestChipsLargerFirst) {
    struct Case {
        const char* what;
        std::array<int, 5> chips;
        uint32_t amount;
        std::vector<int> values;  // the chips placed, in order
    };
    const Case cases[] = {
        {"plain greedy", {10, 50, 100, 500, 1000}, 1660, {1000, 500, 100, 50, 10}},
        {"greedy is not minimal", {1, 3, 4, 0, 0}, 6, {3, 3}},
        {"tie goes to the larger chip", {1, 2, 3, 0, 0}, 4, {3, 1}},
        {"slots in any order, with gaps", {0, 100, 0, 25, 10}, 135, {100, 25, 10}},
        {"common divisor", {10, 25, 0, 0, 0}, 40, {10, 10, 10, 10}},
        {"largest chip not used", {6, 9, 20, 0, 0}, 18, {9, 9}},
        {"many of the largest", {5, 100, 0, 0, 0}, 100000, std::vector<int>(1000, 100)},
        {"a single chip value", {0, 0, 7, 0, 0}, 21, {7, 7, 7}},
        {"duplicate values", {50, 50, 10, 0, 0}, 110, {50, 50, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChipSlots slots = Slots(c.chips);
        const auto got = ComposeChips(c.amount, slots);
        // Must be an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(Values(*got, slots), c.values);
    }
}

// Compares indexes, because the values alone could not tell the two 50 slots apart.
TEST(ComposeChips, DuplicateValuesUseTheFirstSlot) {
    const ChipSlots slots = Slots({0, 50, 50, 0, 0});
    EXPECT_EQ(ComposeChips(100, slots), (std::vector<int>{1, 1}));
}

// A refusal is nullopt, not an empty list, even for amount 0. The chip limit is exact: 100000 in
// hundreds takes 1000 chips and passes above, while 100005 needs one 5 more and is refused.
TEST(ComposeChips, RefusesWhatCannotBeMade) {
    struct Case {
        const char* what;
        std::array<int, 5> chips;
        uint32_t amount;
    };
    const Case cases[] = {
        {"amount 0", {1, 5, 10, 0, 0}, 0},
        {"no chips", {0, 0, 0, 0, 0}, 10},
        {"negative values only", {-5, -1, 0, 0, 0}, 5},
        {"off the common divisor", {10, 25, 0, 0, 0}, 35 + 1},
        {"below the smallest chip", {10, 50, 0, 0, 0}, 5},
        {"gap no sum reaches", {4, 5, 0, 0, 0}, 11},
        {"more than a thousand chips", {1, 0, 0, 0, 0}, 1001},
        {"a thousand of the largest and one more", {5, 100, 0, 0, 0}, 100005},
        {"the largest stake", {1, 2, 5, 10, 20}, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComposeChips(c.amount, Slots(c.chips)), std::nullopt);
    }
}

// Every way of making the amount from up to `limit` chips, smallest count
// found by plain enumeration: the reference the search must match.
int BruteFewest(const std::vector<int>& values, int amount, int limit) {
    // One above the limit means nothing found yet, and the final line turns it into -1.
    int best = limit + 1;
    std::function<void(size_t, int, int)> walk = [&](size_t i, int left, int used) {
        // Cuts any branch that can no longer beat the best count. It also keeps the test below
        // simple, since a branch reaching zero there is always an improvement.
        if (used >= best) return;
        if (left == 0) {
            best = used;
            return;
        }
        if (i == values.size()) return;
        // Tries each possible count of this chip, largest first, so a low best is found early and
        // prunes more. Values must be above zero because of the division. For 6 from 4, 3 and 1 it
        // first finds 4 + 1 + 1, then improves to 3 + 3.
        for (int n = left / values[i]; n >= 0; --n) walk(i + 1, left - n * values[i], used + n);
    };
    walk(0, amount, 0);
    return best > limit ? -1 : best;
}

TEST(ComposeChips, MatchesExhaustiveSearchOnSmallChipSets) {
    const std::array<int, 5> sets[] = {
        {1, 3, 4, 0, 0}, {2, 7, 11, 0, 0}, {5, 12, 13, 30, 0}, {3, 8, 0, 9, 25}, {6, 10, 15, 0, 0},
    };
    for (const auto& set : sets) {
        const ChipSlots slots = Slots(set);
        // Empty slots are left out, as a zero would break the division in BruteFewest.
        std::vector<int> values;
        for (int v : set)
            if (v > 0) values.push_back(v);
        // Sorting through reverse iterators gives descending order.
        std::sort(values.rbegin(), values.rend());
        for (int amount = 1; amount <= 200; ++amount) {
            SCOPED_TRACE(::testing::Message() << "set " << set[0] << "," << set[1] << "," << set[2]
                                              << " amount " << amount);
            // The limit of 1000 never decides here, since an amount up to 200 cannot need more
            // than 200 chips.
            const int fewest = BruteFewest(values, amount, 1000);
            const auto got = ComposeChips(amount, slots);
            if (fewest < 0) {
                EXPECT_EQ(got, std::nullopt);
                continue;
            }
            ASSERT_TRUE(got.has_value());
            const std::vector<int> placed = Values(*got, slots);
            int sum = 0;
            for (int v : placed) sum += v;
            EXPECT_EQ(sum, amount);
            // Only the count is compared, as several sets of chips may share the minimum. The sum
            // and order checks around it cover the rest.
            EXPECT_EQ(int(placed.size()), fewest);
            EXPECT_TRUE(std::is_sorted(placed.rbegin(), placed.rend()));
        }
    }
}

// Records clicks; refuses them from the `failAt`-th on (0: never).
class ClickRecorder : public IDesktop {
public:
    std::vector<std::pair<int, int>> clicks;
    size_t failAt = 0;

    std::string Unavailable() const override { return {}; }
    void FindWindows(std::vector<IGameWindow*>&, const std::string&) override {}
    bool Click(int x, int y) override {
        // size() + 1 is the number of the click being tried. A refused click isn't recorded, so
        // the number stays put and later clicks are refused too.
        if (failAt != 0 && clicks.size() + 1 >= failAt) return false;
        clicks.emplace_back(x, y);
        return true;
    }
    std::vector<DesktopWindow> ListWindows(const std::string&) override { return {}; }
    std::optional<WindowPicture> Picture(uint64_t) override { return std::nullopt; }
};

// 160 is made as 100 + 50 + 10, whose buttons lie at x 120, 110 and 100. The area is clicked after
// each chip, not once at the end.
TEST(PlaceChips, ClicksEachChipThenTheArea) {
    const ChipSlots slots = Slots({10, 50, 100, 0, 0});
    MsgPoint area;
    area.X = 300;
    area.Y = 200;
    ClickRecorder desktop;
    EXPECT_TRUE(PlaceChips(desktop, area, 160, slots));
    const std::vector<std::pair<int, int>> expected = {{120, 500}, {300, 200}, {110, 500},
                                                       {300, 200}, {100, 500}, {300, 200}};
    EXPECT_EQ(desktop.clicks, expected);
}

// The whole stake has to be worked out before the first click; otherwise 15 could leave a 10 on
// the table.
TEST(PlaceChips, RefusedAmountClicksNothing) {
    ClickRecorder desktop;
    EXPECT_FALSE(PlaceChips(desktop, MsgPoint{}, 15, Slots({10, 50, 0, 0, 0})));
    EXPECT_FALSE(PlaceChips(desktop, MsgPoint{}, 0, Slots({10, 50, 0, 0, 0})));
    EXPECT_TRUE(desktop.clicks.empty());
}

TEST(PlaceChips, StopsWhenTheWindowGoesAway) {
    ClickRecorder desktop;
    desktop.failAt = 3;  // the second chip button
    EXPECT_FALSE(PlaceChips(desktop, MsgPoint{}, 20, Slots({10, 0, 0, 0, 0})));
    // 20 takes two 10 chips, so four clicks. The first chip and its area go through, the third
    // click is refused and the area isn't clicked again.
    EXPECT_EQ(desktop.clicks.size(), 2u);
}

}  // namespace
}  // namespace vardane

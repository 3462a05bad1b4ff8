// Composing a stake from chip buttons and clicking it onto a bet area.

#include "engine/desktop.h"

#include <algorithm>
#include <numeric>

namespace vardane {

namespace {

// A stake that needs more chips than this is refused: nobody stacks a
// thousand chips on one area, and it bounds the work below.
constexpr uint32_t kMaxChips = 1000;
// The largest table of sub-amounts the search may build (in units of the
// chips' common divisor). Only chip values that are far apart and share no
// divisor reach it; their amounts are refused rather than searched at length.
constexpr uint64_t kMaxTable = uint64_t{1} << 20;
constexpr uint16_t kNone = 0xFFFF;

struct Chip {
    uint64_t units;  // value / common divisor
    int index;       // slot in ChipSlots
};

}  // namespace

std::optional<std::vector<int>> ComposeChips(uint32_t amount, const ChipSlots& chips) {
    if (amount == 0) return std::nullopt;

    // Usable values, largest first; of two slots with one value the first wins.
    std::vector<Chip> usable;
    uint64_t divisor = 0;
    for (int i = 0; i < int(chips.size()); ++i) {
        const int value = chips[i].Value;
        if (value <= 0) continue;
        const bool seen = std::any_of(usable.begin(), usable.end(),
                                      [&](const Chip& c) { return c.units == uint64_t(value); });
        if (seen) continue;
        usable.push_back({uint64_t(value), i});
        divisor = std::gcd(divisor, uint64_t(value));
    }
    if (usable.empty() || amount % divisor != 0) return std::nullopt;
    std::sort(usable.begin(), usable.end(),
              [](const Chip& a, const Chip& b) { return a.units > b.units; });
    for (Chip& c : usable) c.units /= divisor;
    const uint64_t target = amount / divisor;
    const uint64_t largest = usable.front().units;
    if (target > kMaxChips * largest) return std::nullopt;

    // The amount is k largest chips plus a rest S made of the smaller ones.
    // A minimal answer never holds `largest` or more smaller chips: some of
    // them would sum to a multiple of the largest chip and could be swapped
    // for fewer of it. So S stays below min(largest, kMaxChips + 1) times the
    // second value, and only those rests need a table.
    const uint64_t second = usable.size() > 1 ? usable[1].units : 0;
    const uint64_t smallCount = std::min<uint64_t>(largest - 1, kMaxChips);
    const uint64_t restLimit = std::min(target, smallCount * second);
    if (restLimit + 1 > kMaxTable) return std::nullopt;

    // fewest[s]: the fewest smaller chips that make s (kNone: none can).
    std::vector<uint16_t> fewest(restLimit + 1, kNone);
    fewest[0] = 0;
    for (uint64_t s = 1; s <= restLimit; ++s) {
        for (size_t c = 1; c < usable.size(); ++c) {
            const uint64_t u = usable[c].units;
            if (u > s || fewest[s - u] == kNone) continue;
            fewest[s] = std::min<uint16_t>(fewest[s], fewest[s - u] + 1);
        }
        if (fewest[s] != kNone && fewest[s] > kMaxChips) fewest[s] = kNone;
    }

    // Rests in increasing order take the most large chips first, so a later
    // rest wins only with strictly fewer chips: ties go to the larger chips.
    std::optional<uint64_t> bestRest;
    uint64_t bestCount = uint64_t(kMaxChips) + 1;
    for (uint64_t rest = target % largest; rest <= restLimit; rest += largest) {
        if (fewest[rest] == kNone) continue;
        const uint64_t count = (target - rest) / largest + fewest[rest];
        if (count < bestCount) {
            bestCount = count;
            bestRest = rest;
        }
    }
    if (!bestRest) return std::nullopt;

    std::vector<int> out((target - *bestRest) / largest, usable.front().index);
    out.reserve(bestCount);
    // Take the largest chip that keeps the rest minimal each time; that gives
    // the smaller chips larger first, and the most of each larger value.
    for (uint64_t s = *bestRest; s > 0;) {
        for (size_t c = 1; c < usable.size(); ++c) {
            const uint64_t u = usable[c].units;
            if (u <= s && fewest[s - u] != kNone && fewest[s - u] + 1 == fewest[s]) {
                out.push_back(usable[c].index);
                s -= u;
                break;
            }
        }
    }
    return out;
}

bool PlaceChips(IDesktop& desktop, const MsgPoint& area, uint32_t amount, const ChipSlots& chips) {
    const auto composed = ComposeChips(amount, chips);
    if (!composed) return false;
    for (const int index : *composed) {
        const MsgPoint& button = chips[index].Point;
        if (!desktop.Click(button.X, button.Y)) return false;
        if (!desktop.Click(area.X, area.Y)) return false;
    }
    return true;
}

}  // namespace vardane

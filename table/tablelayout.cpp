/*
 * Turns the practice table's fixed geometry into the points the engine samples and clicks.
 * MakePracticePoints walks a TableLayout and sorts each point into one of three lists by its kind,
 * with CellCentre giving the road positions and SideResult the result codes. Lamp and result
 * colours pass through Binary first, so they are stored in the form the engine's samples take. The
 * order of the additions sets the ids, so moving one renumbers the later points of its kind.
 */
#include "tablelayout.h"

namespace vardane::table {

const char kPracticePlatform[] = "练习台";

namespace {

// Event numbers of the point file's action points.
constexpr int kEventOpenEqual = 0;
// Chips and areas add their index to a base: chips take 1 to 5 and areas 6 to 8, which just fits
// below 9.
constexpr int kEventChip1 = 1;
constexpr int kEventBanker = 6;
constexpr int kEventConfirm = 9;
constexpr int kEventOpenNotEqual = 10;

RgbColor Rgb(const QColor& c) {
    return {c.red(), c.green(), c.blue()};
}

// What the engine's sampling turns a colour into.
RgbColor Binary(const QColor& c) {
    // The threshold itself counts as full, so kBanker (220, 0, 0) becomes (255, 0, 0) and kTie (0,
    // 170, 0) becomes (0, 255, 0).
    auto bin = [](int v) { return v >= 127 ? 255 : 0; };
    return {bin(c.red()), bin(c.green()), bin(c.blue())};
}

MsgPoint Point(int kind, QPoint at, RgbColor color, RgbColor back, int event = 0, int word = 0) {
    MsgPoint p;
    p.Kind = kind;
    p.X = at.x();
    p.Y = at.y();
    p.Color = color;
    p.Back = back;
    p.Event = event;
    p.Word = word;
    return p;
}

}  // namespace

// Index 7 is column 1, row 1: in the default layout x = 20 + 30 + 15 = 65 and y = 62 + 30 + 15 =
// 107.
QPoint TableLayout::CellCentre(int index) const {
    const int column = index / kRoadRows, row = index % kRoadRows;
    return {Road.left() + column * kCellPitch + kCellPitch / 2,
            Road.top() + row * kCellPitch + kCellPitch / 2};
}

int SideResult(Side side) {
    static constexpr int results[kSides] = {1, 2, 3};
    return results[static_cast<int>(side)];
}

const char* SideName(Side side) {
    static const char* const names[kSides] = {"banker", "player", "tie"};
    return names[static_cast<int>(side)];
}

CMsgData MakePracticePoints(const TableLayout& layout) {
    using namespace colours;
    CMsgData data;
    // Numbered in list order, as SetPoint would number them.
    auto add = [&data](MsgPoint p) {
        std::vector<MsgPoint>& list = p.Kind == Read        ? data.ReadPoints
                                      : p.Kind == Reference ? data.ReferencePoints
                                                            : data.ActionPoints;
        // Ids count separately for each kind, and the increment comes before the copy into the
        // list.
        p.Id = ++data.LastId[p.Kind];
        list.push_back(p);
    };
    const RgbColor header = Rgb(kHeader);
    // Bets are open while the open lamp is green and the stop lamp is not red.
    add(Point(Action, layout.OpenLamp.center(), Binary(kLampOpen), header, kEventOpenEqual));
    add(Point(Action, layout.StopLamp.center(), Binary(kLampStop), header, kEventOpenNotEqual));
    const RgbColor felt = Rgb(kFelt);
    for (int i = 0; i < kChips; ++i)
        add(Point(Action, layout.ChipButtons[i].center(), felt, felt, kEventChip1 + i));
    for (int s = 0; s < kSides; ++s)
        add(Point(Action, layout.Areas[s].center(), felt, felt, kEventBanker + s));
    add(Point(Action, layout.Confirm.center(), felt, felt, kEventConfirm));

    const RgbColor road = Rgb(kRoadBack);
    for (int i = 0; i < TableLayout::kRoadCells; ++i)
        add(Point(Read, layout.CellCentre(i), road, road));

    const QColor words[kSides] = {kBanker, kPlayer, kTie};
    // A reference describes a colour, not a place, so its position stays (0, 0) and Word carries
    // the result code.
    for (int s = 0; s < kSides; ++s)
        add(Point(Reference, {0, 0}, Binary(words[s]), {}, 0, SideResult(Side(s))));
    return data;
}

}  // namespace vardane::table

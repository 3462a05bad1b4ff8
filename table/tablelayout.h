#pragma once
// Where everything of the practice table sits in its window, in client pixels,
// and the colours the engine reads. The window paints from this layout and
// the table's point file is generated from it, so the two cannot drift.
//
// What the engine samples (9 x 9 pixels around a point, pixels close to the
// point's background skipped, each component brought to 0 or 255):
//   - two lamps in the header: "下注中" lit green while bets are open, "停止下注"
//     lit red while they are closed; both dark grey when off;
//   - the bead road: 6 rows x 18 columns of discs on white, filled column by
//     column from the top left, red 庄, blue 闲, green 和, empty cells white.
// Every lit colour is at least 255 away from its background, every unlit
// colour less than 255, so a sample is either the lit colour or the
// background.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>

#include "config/msgmgr.h"

namespace vardane::table {

// The bet areas, in the order of their point events (庄 6, 闲 7, 和 8).
enum class Side { Banker = 0, Player = 1, Tie = 2 };
constexpr int kSides = 3;
constexpr int kChips = 5;

struct TableLayout {
    static constexpr int kRoadRows = 6;
    static constexpr int kRoadColumns = 18;
    static constexpr int kRoadCells = kRoadRows * kRoadColumns;  // more than any shoe deals
    static constexpr int kCellPitch = 30;
    static constexpr int kCellDiameter = 26;

    QSize Size{800, 560};
    QRect Header{0, 0, 800, 50};
    QRect OpenLamp{560, 11, 28, 28};
    QRect StopLamp{676, 11, 28, 28};
    QRect Road{20, 62, kRoadColumns* kCellPitch, kRoadRows* kCellPitch};
    QRect Cards{580, 62, 200, kRoadRows* kCellPitch};
    std::array<QRect, kSides> Areas{QRect{540, 262, 240, 120}, QRect{20, 262, 240, 120},
                                    QRect{280, 262, 240, 120}};
    std::array<QRect, kChips> ChipButtons{QRect{30, 400, 60, 60}, QRect{110, 400, 60, 60},
                                          QRect{190, 400, 60, 60}, QRect{270, 400, 60, 60},
                                          QRect{350, 400, 60, 60}};
    QRect Confirm{460, 405, 150, 50};
    QRect Cancel{630, 405, 150, 50};
    QRect Footer{0, 480, 800, 80};

    // The centre of road cell `index` (0-based, column by column).
    QPoint CellCentre(int index) const;
};

// Colours of the table. The header and lamps, the road and its discs follow
// the reading rules above; the rest is decoration.
namespace colours {
inline const QColor kFelt{0, 96, 64};
inline const QColor kHeader{30, 30, 30};
inline const QColor kLampOff{70, 70, 70};
inline const QColor kLampOpen{0, 255, 0};
inline const QColor kLampStop{255, 0, 0};
inline const QColor kRoadBack{255, 255, 255};
inline const QColor kRoadGrid{225, 225, 225};
inline const QColor kBanker{220, 0, 0};
inline const QColor kPlayer{0, 0, 220};
inline const QColor kTie{0, 170, 0};
}  // namespace colours

// The result code a side stands for (1 庄, 2 闲, 3 和) and back.
int SideResult(Side side);
// "banker", "player", "tie": the record's names.
const char* SideName(Side side);

// The table's point file contents: the two detection points, the five chip
// buttons, the three bet areas and the confirm button (action points), the
// road cells in reading order (read points) and the three result colours
// (reference points), as the engine samples them.
CMsgData MakePracticePoints(const TableLayout& layout = {});

// The platform name the shipped point file is stored under.
extern const char kPracticePlatform[];  // "练习台"

}  // namespace vardane::table

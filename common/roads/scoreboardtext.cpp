// Building a scoreboard from a road text. Apart from the layout so that the
// layout needs nothing of the road reader (the CLI's drawing module compiles it alone).
#include "config/roadtext.h"
#include "roads/scoreboard.h"

namespace vardane {

void CScoreboard::AddText(std::string_view roadText) {
    RoadReader reader(roadText);
    for (int32_t code = 0; reader.Next(code);) Add(code);
}

CScoreboard CScoreboard::FromText(std::string_view roadText) {
    CScoreboard board;
    board.AddText(roadText);
    return board;
}

}  // namespace vardane

// Building a scoreboard from a road text. Apart from the layout so that the
// layout needs nothing of the replay (the CLI's drawing module compiles it alone).
#include "engine/replay.h"
#include "roads/scoreboard.h"

namespace vardane {

void CScoreboard::AddText(std::string_view roadText) {
    const std::string text = PrepareRoadText(roadText, 0);
    for (size_t i = 0; i < text.size();) {
        const size_t n = RoadCharacterLength(text, i);
        Add(CharacterCode(std::string_view(text).substr(i, n)));
        i += n;
    }
}

CScoreboard CScoreboard::FromText(std::string_view roadText) {
    CScoreboard board;
    board.AddText(roadText);
    return board;
}

}  // namespace vardane

// scoreboard: the scoreboard roads of a road text, as JSON or as text grids.

#include <cjson/cJSON.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "cli.h"
#include "pictures.h"
#include "roads/scoreboard.h"
#include "util/jsonutil.h"

namespace vardane::cli {

namespace {

// Results are "B", "P", "T"; derived-road colours "R" and "B".
const char* MarkText(Mark m) {
    // Without a default case the compiler can warn when a new Mark is not handled here; the return
    // after the switch covers values outside the enumeration.
    switch (m) {
        case Mark::Banker:
            return "B";
        case Mark::Player:
            return "P";
        case Mark::Tie:
            return "T";
        case Mark::Red:
            return "R";
        case Mark::Blue:
            return "B";
    }
    return "";
}

// The caller owns the returned array. markName is the key the letter is stored under: "result" or
// "color", which tells a B for banker from a B for blue.
cJSON* GridJson(const ScoreGrid& grid, const char* markName, bool ties) {
    cJSON* cells = cJSON_CreateArray();
    for (const ScoreCell& c : grid.cells) {
        cJSON* cell = cJSON_CreateObject();
        cJSON_AddNumberToObject(cell, "col", c.col);
        cJSON_AddNumberToObject(cell, "row", c.row);
        cJSON_AddStringToObject(cell, markName, MarkText(c.mark));
        if (ties) cJSON_AddNumberToObject(cell, "ties", c.ties);
        cJSON_AddItemToArray(cells, cell);
    }
    return cells;
}

// Indexed by DerivedRoad, so the order must match the values of kBigEye, kSmallRoad and
// kCockroach.
constexpr const char* kDerivedKeys[] = {"big_eye", "small", "cockroach"};

CJsonPtr ScoreboardJson(const CScoreboard& board) {
    CJsonPtr root(cJSON_CreateObject());
    cJSON* o = root.get();
    cJSON_AddItemToObject(o, "bead", GridJson(board.Bead(), "result", false));
    cJSON_AddItemToObject(o, "big_road", GridJson(board.BigRoad(), "result", true));
    for (DerivedRoad r : {kBigEye, kSmallRoad, kCockroach})
        cJSON_AddItemToObject(o, kDerivedKeys[r], GridJson(board.Derived(r), "color", false));
    cJSON* ask = cJSON_AddObjectToObject(o, "ask");
    for (Mark next : {Mark::Banker, Mark::Player}) {
        cJSON* marks = cJSON_AddObjectToObject(ask, MarkText(next));
        const AskMarks answer = board.Ask(next);
        for (DerivedRoad r : {kBigEye, kSmallRoad, kCockroach}) {
            // A derived road with no answer is written as null, so all three keys are present for
            // both possible results.
            if (answer[r])
                cJSON_AddStringToObject(marks, kDerivedKeys[r], MarkText(*answer[r]));
            else
                cJSON_AddNullToObject(marks, kDerivedKeys[r]);
        }
    }
    return root;
}

// Six lines of one letter per cell, '.' where nothing is drawn.
void PrintGrid(std::ostream& os, const char* title, const ScoreGrid& grid) {
    // Each row starts as dots over the full width and the cells then overwrite their own place.
    // This relies on c.row being below kScoreRows and c.col below Columns(); neither is checked
    // here.
    const int width = grid.Columns();
    std::string rows[kScoreRows];
    for (std::string& row : rows) row.assign(size_t(width), '.');
    for (const ScoreCell& c : grid.cells) rows[c.row][size_t(c.col)] = MarkText(c.mark)[0];
    os << title << ":\n";
    for (const std::string& row : rows) os << "  " << row << "\n";
}

}  // namespace

// Checks the option combinations before it reads the road, builds the board once, and uses that
// board for the picture and for the text or JSON alike.
int RunScoreboard(Args& args, Io& io) {
    const Command& self = CommandNamed("scoreboard");
    int code = kOk;
    if (!CommonOptions(self, args, io, code)) return code;
    auto roadText = args.Take("--road");
    auto roadFile = args.Take("--road-file");
    auto png = args.Take("--png");
    auto pngSize = args.Take("--size");
    const bool json = args.TakeFlag("--json");
    if (!args.NoMore()) return UsageError(self, args.error(), io);
    // Equal has_value() results mean both options or neither were given; both cases are refused.
    if (roadText.has_value() == roadFile.has_value())
        return UsageError(self, "give one of --road and --road-file", io);
    if (pngSize && !png) return UsageError(self, "--size goes with --png", io);
    int width = 0, height = 0;
    if (pngSize && !ParseImageSize(*pngSize, width, height))
        return UsageError(self, "--size takes WxH, each side 200 to 10000 pixels", io);

    RoadText road;
    if (!ReadRoad(roadText, roadFile, road, io)) return kFailed;
    const CScoreboard board = CScoreboard::FromText(road.view());

    // The picture is written before anything is printed, so when drawing fails stdout stays empty.
    if (png) {
        std::string error;  // without --size, 40-pixel cells wide enough for the whole big road
        IPngWriter* writer = PngWriter(&error);
        // The same error string serves both failures: PngWriter fills it when there is no writer,
        // and WriteScoreboard is called only when there is one.
        if (!writer || !writer->WriteScoreboard(board, width, height, *png, &error)) {
            io.err << "vardane-cli: cannot write the scoreboard: " << error << "\n";
            return kFailed;
        }
    }

    // JSON output returns before the "Scoreboard written" line below, which would otherwise follow
    // the JSON on stdout.
    if (json) {
        io.out << PrintJson(ScoreboardJson(board).get()) << "\n";
        return kOk;
    }
    PrintGrid(io.out, "Bead plate", board.Bead());
    PrintGrid(io.out, "Big road", board.BigRoad());
    PrintGrid(io.out, "Big eye boy (R red, B blue)", board.Derived(kBigEye));
    PrintGrid(io.out, "Small road", board.Derived(kSmallRoad));
    PrintGrid(io.out, "Cockroach pig", board.Derived(kCockroach));
    for (Mark next : {Mark::Banker, Mark::Player}) {
        const AskMarks answer = board.Ask(next);
        io.out << "If the next result is " << (next == Mark::Banker ? "banker" : "player") << ":";
        // Derived roads without an answer show as "-", the text counterpart of the null in
        // ScoreboardJson.
        for (DerivedRoad r : {kBigEye, kSmallRoad, kCockroach})
            io.out << " " << kDerivedKeys[r] << " " << (answer[r] ? MarkText(*answer[r]) : "-");
        io.out << "\n";
    }
    if (png) io.out << "Scoreboard written to " << *png << "\n";
    return kOk;
}

}  // namespace vardane::cli

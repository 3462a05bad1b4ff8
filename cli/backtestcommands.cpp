// backtest: replays a road through a strategy exactly as the chart does, and
// summarises the session.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "engine/harlowserver.h"
#include "engine/replay.h"
#include "engine/replaysummary.h"
#include "pictures.h"
#include "util/fileutil.h"
#include "util/jsonutil.h"
#include "util/message.h"

namespace vardane::cli {

namespace {

// Collects every engine log line.
class LogCollector : public IEngineObserver {
public:
    // Level and text in the order OnLog received them. The text is copied, so it can still be
    // printed once the replay is over.
    std::vector<std::pair<int, std::string>> lines;
    void OnLog(int level, const std::string& text) override { lines.emplace_back(level, text); }
};

// Reads a signed number by stripping one leading minus and leaving the digits to ParseUnsigned:
// "-5" is parsed as 5 and negated. Magnitudes above 2147483647 are refused so that neither the
// cast nor the negation can overflow, which also rules out -2147483648. On failure `out` keeps its
// old value.
bool ParseInt(const std::string& text, int& out) {
    const bool negative = !text.empty() && text[0] == '-';
    uint32_t v = 0;
    if (!ParseUnsigned(negative ? text.substr(1) : text, v) || v > 2147483647u) return false;
    out = negative ? -int(v) : int(v);
    return true;
}

}  // namespace

// Takes every option first, then checks them, then reads the road and loads the stores, so a
// malformed command line is refused before any store is loaded. Bad arguments and a refused
// strategy return kUsage; an unreadable road, stores that do not load and an output file that
// cannot be written return kFailed.
int RunBacktest(Args& args, Io& io) {
    const Command& self = CommandNamed("backtest");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    auto strategy = args.Take("--strategy");
    auto roadText = args.Take("--road");
    auto roadFile = args.Take("--road-file");
    auto windowLen = args.Take("--window-len");
    auto antiKickRounds = args.Take("--anti-kick-rounds");
    auto antiKickStake = args.Take("--anti-kick-stake");
    auto shoeMode = args.Take("--shoe-mode");
    auto commission = args.Take("--commission");
    auto csv = args.Take("--csv");
    auto png = args.Take("--png");
    auto pngSize = args.Take("--size");
    const bool json = args.TakeFlag("--json");
    const bool log = args.TakeFlag("--log");
    if (!args.NoMore()) return UsageError(self, args.error(), io);
    if (!strategy) return UsageError(self, "--strategy is required", io);
    // Equal has_value() results mean both or neither were given, and both cases are errors.
    if (roadText.has_value() == roadFile.has_value())
        return UsageError(self, "give one of --road and --road-file", io);

    ReplaySettings settings;
    uint32_t window = kDefaultWindowLen;
    int flag = 1;
    // 0 passes this check on purpose: it stands for the whole road, and the chart's label count
    // below treats it separately.
    if (windowLen && !ParseUnsigned(*windowLen, window))
        return UsageError(self, "--window-len needs a number", io);
    if (antiKickRounds && !ParseUnsigned(*antiKickRounds, settings.AntiKickRounds))
        return UsageError(self, "--anti-kick-rounds needs a number", io);
    if (antiKickStake && !ParseUnsigned(*antiKickStake, settings.AntiKickStake))
        return UsageError(self, "--anti-kick-stake needs a number", io);
    if (shoeMode && !ParseInt(*shoeMode, settings.ShoeMode))
        return UsageError(self, "--shoe-mode needs a number", io);
    if (commission) {
        // ParseInt alone would let 2 or -1 through, so the range is checked here before the flag
        // reaches the settings.
        if (!ParseInt(*commission, flag) || (flag != 0 && flag != 1))
            return UsageError(self, "--commission takes 0 or 1", io);
        settings.BankerCommission = flag;
    }

    int pngWidth = 1200, pngHeight = 700;
    if (pngSize && !png) return UsageError(self, "--size goes with --png", io);
    if (pngSize && !ParseImageSize(*pngSize, pngWidth, pngHeight))
        return UsageError(self, "--size takes WxH, each side 200 to 10000 pixels", io);

    RoadText road;
    if (!ReadRoad(roadText, roadFile, road, io)) return kFailed;

    // The engine's refusal becomes the command's error line.
    MessageRecorder messages;
    // `messages` is declared before the workspace that receives its sink, so it is destroyed after
    // it and the sink stays usable for the workspace's whole life.
    CWorkspace ws(CommandWorkspace(*dir, messages.Sink()));
    if (!LoadStores(ws, io)) return kFailed;

    CHarlowServer& engine = ws.ReplayEngine();
    LogCollector collector;
    // The observer has to be in place before Replay, or the lines of the run would be missed.
    // Without --log the collector stays empty.
    if (log) engine.SetObserver(&collector);
    // The profit per bet is kept only when an output needs it; the plain text summary works from
    // the totals.
    settings.KeepHistory = json || csv || png;
    const ReplayResult result = Replay(engine, *strategy, road.view(), window, settings);
    // Only the first recorded message is shown, with a fixed text if the engine gave none. With
    // --json the same text also goes to standard output as an object with "error", so a program
    // reading that stream gets JSON here too.
    if (!result.Selected) {
        const std::string text =
            messages.texts().empty() ? "strategy refused" : messages.texts()[0];
        io.err << "vardane-cli: " << text << "\n";
        if (json) {
            CJsonPtr error(cJSON_CreateObject());
            cJSON_AddStringToObject(error.get(), "error", text.c_str());
            io.out << PrintJson(error.get()) << "\n";
        }
        return kUsage;
    }

    const std::vector<float>& history = result.ProfitHistory;

    if (csv) {
        std::string text = "bet,total_profit\n";
        // Bets are numbered from 1, so history[0] becomes the line for bet 1. An empty history
        // leaves just the header.
        for (size_t i = 0; i < history.size(); ++i)
            text += std::to_string(i + 1) + "," + FloatText(history[i]) + "\n";
        if (!WriteFileAtomic(*csv, text)) {
            io.err << "vardane-cli: cannot write " << *csv << "\n";
            return kFailed;
        }
    }

    // The CSV is already on disk at this point and stays there if the chart fails. A window of 240
    // asks for 240 labels; window 0 has no length of its own, so the count comes from the result's
    // Characters.
    if (png) {
        // The chart as the desktop application draws it, from the same painter.
        const unsigned labels = window != 0 ? window : unsigned(result.Characters);
        std::string error;
        IPngWriter* writer = PngWriter(&error);
        if (!writer || !writer->WriteChart(result.Chart, pngWidth, pngHeight, "Vardane", labels,
                                           *png, &error)) {
            io.err << "vardane-cli: cannot write the chart: " << error << "\n";
            return kFailed;
        }
    }

    // JSON replaces the whole text report, including the closing lines that name the written
    // files, so that standard output holds a single document.
    if (json) {
        CJsonPtr root(ReplaySummaryJson(*strategy, result));
        cJSON* o = root.get();
        if (log) {
            cJSON* lines = cJSON_AddArrayToObject(o, "log");
            for (const auto& [level, text] : collector.lines) {
                // Each log line becomes a pair, [level, "text"]. Adding an item hands it to its
                // parent, so freeing `root` frees them all.
                cJSON* line = cJSON_CreateArray();
                cJSON_AddItemToArray(line, cJSON_CreateNumber(level));
                cJSON_AddItemToArray(line, cJSON_CreateString(text.c_str()));
                cJSON_AddItemToArray(lines, line);
            }
        }
        io.out << PrintJson(o) << "\n";
        return kOk;
    }

    if (log)
        for (const auto& [level, text] : collector.lines)
            io.out << "[" << level << "] " << text << "\n";
    io.out << "Strategy:           " << *strategy << "\n";
    // The label is picked by the figure's enum value, so kLabels must follow the order of
    // ReplayFigure and grow with it; a figure without a label would read past the array.
    for (const ReplayFigureText& f : ReplayFigureTexts(result)) {
        static const char* const kLabels[] = {
            "Road characters:    ", "Settled bets:       ", "Wins:               ",
            "Losses:             ", "Pushes:             ", "Win rate:           ",
            "Turnover:           ", "Final profit:       ", "Largest drawdown:   ",
            "Longest losing run: ", "Anti-kick bets:     "};
        io.out << kLabels[int(f.figure)] << f.text
               << (f.figure == ReplayFigure::WinRate ? " (pushes excluded)\n" : "\n");
    }
    if (result.UnknownCharacters != 0)
        io.out << "Unknown characters: " << result.UnknownCharacters
               << " (not 庄, 闲, 和, 停, B, P or T; each started a new shoe)\n";
    if (csv) io.out << "Profit history written to " << *csv << "\n";
    if (png) io.out << "Chart written to " << *png << "\n";
    return kOk;
}

}  // namespace vardane::cli

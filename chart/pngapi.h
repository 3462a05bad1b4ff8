#pragma once
// The pictures a program without windows can write, behind an interface with
// no Qt in it. The drawing code and the Qt libraries it needs live in a module
// (vardane-png.so) that the CLI loads at its first picture, so the commands
// that draw nothing start without loading Qt at all.

#include <string>
#include <vector>

#include "engine/replaychart.h"
#include "labpicture.h"
#include "roads/scoreboard.h"
#include "sweeppicture.h"

namespace vardane {

class IPngWriter {
public:
    // The profit chart of a replay as the desktop application draws it,
    // titled `title`, its x labels counting `windowLen` results.
    virtual bool WriteChart(const ReplayChart& series, int width, int height,
                            const std::string& title, unsigned windowLen, const std::string& path,
                            std::string* error) = 0;
    // The scoreboard roads; a width or height of 0 picks 40-pixel cells wide
    // enough for the whole big road.
    virtual bool WriteScoreboard(const CScoreboard& board, int width, int height,
                                 const std::string& path, std::string* error) = 0;

    // Strategy-lab runs, one column each (see labpainter.h).
    virtual bool WriteLab(const std::vector<LabPicture>& runs, int width, int height,
                          const std::string& path, std::string* error) = 0;

    // A parameter sweep: a curve for one varied setting, a heatmap for two
    // (see sweeppainter.h).
    virtual bool WriteSweep(const SweepPicture& sweep, int width, int height,
                            const std::string& path, std::string* error) = 0;

    // Each writer checks that width and height are 200 to 10000 pixels and
    // returns false with `error` set when they are not or the file cannot be
    // written.

protected:
    ~IPngWriter() = default;
};

// Raised whenever IPngWriter changes, so a stale module is refused instead of
// called through the wrong table.
constexpr int kPngApiVersion = 3;

}  // namespace vardane

// The module's one exported symbol: its writer, or null when `version` is not
// the one it was built with.
extern "C" using VardanePngWriterFn = vardane::IPngWriter * (int version);
#define VARDANE_PNG_ENTRY "VardanePngWriter"

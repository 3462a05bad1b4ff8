// The CLI's drawing module: the pictures of pngapi.h drawn with the
// application's own painters, headless.
#include <algorithm>

#include "chartdata.h"
#include "chartimage.h"
#include "labpainter.h"
#include "pngapi.h"
#include "scoreboardpainter.h"
#include "sweeppainter.h"

namespace vardane {
namespace {

// Holds no data of its own: each method passes its arguments on to the shared painters, so one
// instance can serve every caller.
class CPngWriter final : public IPngWriter {
public:
    bool WriteChart(const ReplayChart& series, int width, int height, const std::string& title,
                    unsigned windowLen, const std::string& path, std::string* error) override {
        CChartData chart;
        chart.SetSeries(series);
        return SaveChartPng(chart, width, height, title, windowLen, path, error);
    }

    bool WriteScoreboard(const CScoreboard& board, int width, int height, const std::string& path,
                         std::string* error) override {
        // A zero in either dimension replaces both, even when the other was given.
        if (width == 0 || height == 0) {
            // 481 pixels give ScoreboardCell 481 / 12 = 40. The width shows at least 24 big-road
            // columns, (6 + 24) * 40 + 1 = 1201, and otherwise two more than the road has. At the
            // cap of 10000 the oldest columns drop out.
            height = 12 * 40 + 1;
            width = std::min(
                10000, ScoreboardWidthFor(height, std::max(24, board.BigRoad().Columns() + 2)));
        }
        return SaveScoreboardPng(board, width, height, path, error);
    }

    bool WriteLab(const std::vector<LabPicture>& runs, int width, int height,
                  const std::string& path, std::string* error) override {
        return SavePng(
            width, height, [&](QSize size) { return RenderLab(runs, size); }, path, error);
    }

    bool WriteSweep(const SweepPicture& sweep, int width, int height, const std::string& path,
                    std::string* error) override {
        return SavePng(
            width, height, [&](QSize size) { return RenderSweep(sweep, size); }, path, error);
    }
};

}  // namespace
}  // namespace vardane

extern "C" __attribute__((visibility("default"))) vardane::IPngWriter* VardanePngWriter(
    int version) {
    // Built at the first accepted or refused call and owned by the module; callers only borrow the
    // pointer and cannot delete it through the interface, whose destructor is protected.
    static vardane::CPngWriter writer;
    return version == vardane::kPngApiVersion ? &writer : nullptr;
}

// One live capture tick with 100 road cells on an in-memory game window: the
// detection test, the road reading (100 samples of 9 x 9 pixels and their
// colour lookup) and the comparison with the previous reading.
//
//   cmake --build build-release --target capture_bench && build-release/bench/capture_bench

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "capturescene.h"
#include "config/msgmgr.h"
#include "engine/desktophost.h"
#include "engine/harlowserver.h"

using namespace vardane;

namespace {

constexpr int kWidth = 1280, kHeight = 800, kCells = 100;

uint32_t Pixel(const RgbColor& c) {
    return uint32_t(c.R) | uint32_t(c.G) << 8 | uint32_t(c.B) << 16;
}

// Pixels in memory; `regionReads` chooses whether a 9 x 9 sample is read as
// one region or as 81 single reads.
class MemoryWindow : public IGameWindow {
public:
    explicit MemoryWindow(bool regionReads)
        : m_regionReads(regionReads), m_pixels(size_t(kWidth) * kHeight, Pixel({255, 255, 255})) {}
    uint32_t GetPixel(int x, int y) const override {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return kPixelUnreadable;
        return m_pixels[size_t(y) * kWidth + x];
    }
    void GetRegion(int x, int y, int w, int h, uint32_t* out) const override {
        if (!m_regionReads || x < 0 || y < 0 || x + w > kWidth || y + h > kHeight)
            return IGameWindow::GetRegion(x, y, w, h, out);
        for (int j = 0; j < h; ++j)
            std::memcpy(out + j * w, &m_pixels[size_t(y + j) * kWidth + x], sizeof(uint32_t) * w);
    }
    void Fill(int x, int y, const RgbColor& c) {
        for (int j = y - 4; j <= y + 4; ++j)
            for (int i = x - 4; i <= x + 4; ++i) m_pixels[size_t(j) * kWidth + i] = Pixel(c);
    }

private:
    bool m_regionReads;
    std::vector<uint32_t> m_pixels;
};

// A host that finds the window and drops the log lines it is given.
// Formats every log line, as a live page would, and drops it.
class LogSink : public IEngineObserver {
public:
    void OnLog(int, const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
};

void CaptureTick(benchmark::State& state, bool regionReads) {
    CMsgMgr points;
    CMsgData& platform = points.SetPlatform("P", CMsgData());
    MemoryWindow window(regionReads);
    const bench::CaptureScene scene = bench::MakeCaptureScene(kCells);
    platform.ActionPoints = scene.actionPoints;
    platform.ReadPoints = scene.readPoints;
    platform.ReferencePoints = scene.references;
    for (int i = 0; i < kCells; ++i)
        window.Fill(scene.readPoints[i].X, scene.readPoints[i].Y, scene.cellColours[i]);

    CHarlowServer engine;  // the capture reads no rule
    CWindowsDesktop desktop;
    desktop.windows = {&window};
    LogSink log;
    engine.SetObserver(&log);
    engine.SetDesktop(&desktop);
    EngineSettings settings;
    settings.PlatformName = "P";
    (void)engine.SelectPlatform(settings, points);  // the points; the scene has no chip buttons
    engine.CaptureOnce();  // the first reading settles; later ones compare equal
    if (engine.LastReading().size() != size_t(kCells)) state.SkipWithError("road not read");
    for (auto _ : state) benchmark::DoNotOptimize(engine.CaptureOnce());
    state.counters["cells"] = double(engine.LastReading().size());
}

void BM_CaptureTickRegionReads(benchmark::State& state) {
    CaptureTick(state, true);
}
void BM_CaptureTickSinglePixelReads(benchmark::State& state) {
    CaptureTick(state, false);
}
BENCHMARK(BM_CaptureTickRegionReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureTickSinglePixelReads)->Unit(benchmark::kMicrosecond);

}  // namespace

// One live capture tick over a real X server: the X11 desktop finds the game
// window and takes its picture once (MIT-SHM when offered), then the engine
// samples 2 detection points and 100 road cells from it. Beside it, the cost
// of one point read the old way, 81 single-pixel XGetImage requests.
//
// Starts its own Xvfb (skips with a message when none can be started):
//   cmake --build build --target x11_capture_bench && build/bench/x11_capture_bench

#include <benchmark/benchmark.h>

#include <memory>

#include "capturescene.h"
#include "config/msgmgr.h"
#include "engine/harlowserver.h"
#include "x11desktop.h"
#include "xvfbserver.h"
#include "xwindows.h"

using namespace vardane;
using vardane::test::XvfbServer;
using vardane::test::XWindows;

namespace {

constexpr int kWidth = 1280, kHeight = 800, kCells = 100;
constexpr const char* kClass = "NativeWindowClass";

// The server, the drawn game window and the platform's points, made once.
struct Scene {
    XvfbServer server{1600, 1000};
    std::unique_ptr<XWindows> x;
    Window window = 0;
    bench::CaptureScene points = bench::MakeCaptureScene(kCells);

    Scene() {
        if (!server.ok()) return;
        x = std::make_unique<XWindows>(server.display);
        if (x->display == nullptr) return;
        window = x->Create(kClass, 20, 20, kWidth, kHeight, XWindows::Pixel(255, 255, 255));
        x->Map(window);
        for (int i = 0; i < kCells; ++i) {
            const MsgPoint& cell = points.readPoints[i];
            const RgbColor c = points.cellColours[i];
            x->Fill(window, cell.X - 4, cell.Y - 4, 9, 9, XWindows::Pixel(c.R, c.G, c.B));
        }
    }
    bool ok() const { return window != 0; }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Formats every log line, as a live page would, and drops it.
class LogSink : public IEngineObserver {
public:
    void OnLog(int, const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
};

void BM_X11CaptureTick(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok()) {
        state.SkipWithError(("no X server: " + scene.server.error).c_str());
        return;
    }
    CMsgMgr points;
    CMsgData& platform = points.SetPlatform("P", CMsgData());
    platform.ReferencePoints = scene.points.references;
    platform.ReadPoints = scene.points.readPoints;
    platform.ActionPoints = scene.points.actionPoints;

    CX11Desktop desktop(scene.server.display);
    LogSink log;
    CHarlowServer engine;  // the capture reads no rule
    engine.SetObserver(&log);
    engine.SetDesktop(&desktop);
    EngineSettings settings;
    settings.PlatformName = "P";
    (void)engine.SelectPlatform(settings, points);  // the points; the scene has no chip buttons
    engine.CaptureOnce();  // the first reading settles; later ones compare equal
    if (engine.LastReading().size() != size_t(kCells)) {
        state.SkipWithError("road not read from the window");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(engine.CaptureOnce());
    state.counters["cells"] = double(engine.LastReading().size());
    state.counters["shm"] = desktop.SharedMemory() ? 1 : 0;
}
BENCHMARK(BM_X11CaptureTick)->Unit(benchmark::kMicrosecond);

// One sampled point read as 81 one-pixel images, each a round trip.
void BM_X11PointBySinglePixelReads(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok()) {
        state.SkipWithError(("no X server: " + scene.server.error).c_str());
        return;
    }
    Display* display = scene.x->display;
    size_t point = 0;
    for (auto _ : state) {
        // A few points, in turn.
        const MsgPoint& p = scene.points.readPoints[point++ % 4];
        unsigned long sum = 0;
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                XImage* image =
                    XGetImage(display, scene.window, p.X + dx, p.Y + dy, 1, 1, AllPlanes, ZPixmap);
                if (image == nullptr) continue;
                sum += XGetPixel(image, 0, 0);
                XDestroyImage(image);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_X11PointBySinglePixelReads)->Unit(benchmark::kMicrosecond);

}  // namespace

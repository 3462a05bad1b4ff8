// The live capture cycle against an in-memory game window and a recording
// listener, and the clicks of a selected platform.

#include <gtest/gtest.h>

#include "enginefixture.h"
#include "util/message.h"
#include "util/timeutil.h"

using namespace vardane;
using namespace vardane::test;

namespace {

// Paints a pixel buffer as the game window, runs capture cycles on it and checks the log lines,
// bets, clicks and counters that follow. The fixture selects one platform and one strategy; a test
// then sets the detection spot with Open and the road cells with Paint, and calls CaptureOnce
// directly or fires the hand-driven timer. The engine finds the window through the recording
// listener, which also collects what the engine reports. Time stands still, so waits are recorded
// instead of slept. Tests reach into engine state through Poke to set up a case without playing it
// out.
uint32_t Pixel(const RgbColor& c) {
    return uint32_t(c.R) | uint32_t(c.G) << 8 | uint32_t(c.B) << 16;
}

// A window of pixels, white by default; outside it nothing can be read.
class MemoryWindow : public IGameWindow {
public:
    // Large enough for every point the fixture defines; the one furthest right is the fifth chip
    // button at (150, 100).
    static constexpr int kSize = 200;
    MemoryWindow() : m_pixels(kSize * kSize, Pixel({255, 255, 255})) {}
    uint32_t GetPixel(int x, int y) const override {
        // The bounds test comes before the index, so a negative or too large coordinate never
        // reaches the vector.
        if (x < 0 || y < 0 || x >= kSize || y >= kSize) return kPixelUnreadable;
        return m_pixels[y * kSize + x];
    }
    // The default radius of 4 gives a 9 by 9 square, 81 pixels. Road cells lie 10 apart, so the
    // cell at x 30 covers 26 to 34 and the next starts at 36: painting one leaves its neighbours
    // alone. Parts outside the window are dropped.
    void Fill(int x, int y, const RgbColor& c, int radius = 4) {
        for (int j = y - radius; j <= y + radius; ++j)
            for (int i = x - radius; i <= x + radius; ++i)
                if (i >= 0 && j >= 0 && i < kSize && j < kSize) m_pixels[j * kSize + i] = Pixel(c);
    }
    // Unlike Fill this does no clipping, so callers must pass coordinates inside the window.
    void Set(int x, int y, const RgbColor& c) { m_pixels[y * kSize + x] = Pixel(c); }

private:
    std::vector<uint32_t> m_pixels;
};

// A timer without a clock of its own: it keeps the callback, and a test calls tick() to run one
// cycle. The counters show how often the engine started and stopped it.
struct HandTimer : ICaptureTimer {
    unsigned period = 0;
    int starts = 0, stops = 0;
    bool running = false;
    std::function<void()> tick;
    bool fail = false;
    bool Start(unsigned periodMs, std::function<void()> t) override {
        // Refuses before touching any field, so a failed start leaves the counters and the old
        // callback as they were.
        if (fail) return false;
        period = periodMs;
        ++starts;
        running = true;
        tick = std::move(t);
        return true;
    }
    void Stop() override {
        ++stops;
        running = false;
    }
};

const RgbColor kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0};
constexpr int kDetectX = 10, kDetectY = 10;

// Builds any of the three kinds of point. Color is what a detection or reference point is compared
// with, Back is the background of a read cell, and Word is the result a reference colour stands
// for.
MsgPoint Point(int id, int kind, int x, int y, int event = 0, RgbColor color = {},
               RgbColor back = {}, int word = 0) {
    MsgPoint p;
    p.Id = id;
    p.Kind = kind;
    p.X = x;
    p.Y = y;
    p.Event = event;
    p.Color = color;
    p.Back = back;
    p.Word = word;
    return p;
}

// Member order matters: the engine is constructed from stores.book, so stores comes first. The
// timer is declared after the engine and destroyed before it, which is why TearDown takes it away
// from the engine.
struct CaptureTest : ::testing::Test {
    Stores stores;
    CHarlowServer engine{stores.book};
    RecordingListener listener;
    MemoryWindow window;
    HandTimer timer;
    // A clock that stands still and records the waits between clicks.
    struct StillClock : IEngineClock {
        int64_t now = vardane::NowSeconds();
        std::vector<int> sleeps;
        int64_t NowSeconds() const override { return now; }
        void Sleep(int ms) override { sleeps.push_back(ms); }
    } clock;
    using Points = std::vector<std::pair<int, int>>;
    // Where the action point of `event` is.
    std::pair<int, int> At(int event) const {
        // Searches the engine's own action points, not the platform's, so expected positions
        // follow what the engine holds at that moment. The first match wins, and (-1, -1) means
        // there is none.
        for (const MsgPoint& p : engine.ActionPoints())
            if (p.Event == event) return {p.X, p.Y};
        return {-1, -1};
    }
    Points Clicked() const {
        Points out;
        for (const MsgPoint& p : listener.clicks) out.emplace_back(p.X, p.Y);
        return out;
    }
    // Points into stores.points, so a test can edit the stored platform after the engine has
    // selected it.
    CMsgData* platform = nullptr;

    void SetUp() override {
        Poke(engine).LastReading().clear();
        // The rule bets player after a banker result and banker after a player result. No line
        // covers a tie, which the anti-kick test relies on. The first stake is 10.
        stores.Put({Rule("r", {"庄=闲", "闲=庄"})}, {Monery("m", {{1, 10, 1, 2}, {2, 20, 1, 1}})},
                   {Strategy("S", {Step(1, "r", "m", 1000, 1, 1000, 1)})});
        engine.SetRuleBook(stores.book);
        platform = &stores.points.SetPlatform("P", CMsgData());
        // Bets are open while the detection spot is green.
        platform->ActionPoints.push_back(Point(1, Action, kDetectX, kDetectY, 0, kGreen));
        // Chip buttons are events 1 to 5, at x 110 to 150.
        for (int k = 1; k <= 5; ++k)
            platform->ActionPoints.push_back(Point(1 + k, Action, 100 + 10 * k, 100, k));
        // In the bets below, event 6 is the banker area, 7 the player area and 9 the confirm
        // button.
        platform->ActionPoints.push_back(Point(7, Action, 100, 120, 6));
        platform->ActionPoints.push_back(Point(8, Action, 110, 120, 7));
        platform->ActionPoints.push_back(Point(9, Action, 120, 120, 8));
        platform->ActionPoints.push_back(Point(10, Action, 130, 120, 9));
        // Ten road cells on a white grid.
        for (int i = 0; i < 10; ++i)
            platform->ReadPoints.push_back(Point(1 + i, Read, 30 + 10 * i, 40, 0, {}, kWhite));
        // These colours turn a cell into a result: red is banker, blue player and green tie. They
        // are pure 0 or 255 components, the form SampleColor returns.
        platform->ReferencePoints = {Point(1, Reference, 0, 0, 0, kRed, {}, Banker),
                                     Point(2, Reference, 0, 0, 0, kBlue, {}, Player),
                                     Point(3, Reference, 0, 0, 0, kGreen, {}, Tie)};

        listener.windows = {&window};
        RecordingListener::Attach(engine, &listener);
        engine.SetCaptureTimer(&timer);
        engine.SetClock(clock);
        Poke(engine).Settings().PlatformName = "P";
        Poke(engine).Settings().StrategyName = "S";
        // Paired by position with the chip buttons, so 10, the third value, belongs to event 3 at
        // x 130.
        Poke(engine).Settings().ChipValues = {1, 5, 10, 50, 100};
        Poke(engine).Settings().AntiKickRounds = 2;
        Poke(engine).Settings().ShoeMode = 1;
        // Far above the stakes used here, so no limit ends a session unless a test lowers one.
        Poke(engine).Settings().TurnoverTarget = Poke(engine).Settings().WinTarget = Poke(engine).Settings().LossTarget =
            100000;
        // The selections read the settings, so the names and chip values have to be in place
        // before this.
        ASSERT_TRUE(engine.SelectPlatform(engine.Settings(), stores.points));
        ASSERT_TRUE(engine.SelectStrategy(engine.Settings()));
        // Drops what the selections logged, so a test sees only its own lines.
        listener.Clear();
    }

    void Open(bool open) { window.Fill(kDetectX, kDetectY, open ? kGreen : kWhite); }
    // Paints the road's cells; the rest of the grid white.
    void Paint(const std::string& road) {
        const auto codes = Codes(road);
        // All ten cells are repainted each time, so a shorter road also wipes the tail of a longer
        // one. Results past the tenth are not drawn.
        for (int i = 0; i < 10; ++i) {
            const RgbColor c = i < int(codes.size()) ? (codes[i] == Banker   ? kRed
                                                        : codes[i] == Player ? kBlue
                                                                             : kGreen)
                                                     : kWhite;
            window.Fill(30 + 10 * i, 40, c);
        }
    }
    void TearDown() override {
        // Stops while the timer is still attached, then detaches it before the members are
        // destroyed.
        engine.Stop();
        engine.SetCaptureTimer(nullptr);
    }
};

// A sample covers the 9 by 9 square around the point. Pixels close to the given background are
// left out, the rest are averaged, and each component becomes 255 from 127 upwards and 0 below.
// With no pixels left, the background itself is converted the same way: {130, 20, 200} gives {255,
// 0, 255}.
TEST_F(CaptureTest, SampleColor) {
    const RgbColor back{130, 20, 200};
    // Its components differ from white by 15, 15 and 155, so unreadable pixels taken as white
    // count as background. The result is then this colour converted, {255, 255, 0}, and not white.
    const RgbColor nearWhite{240, 240, 100};  // within 254 of white
    struct Case {
        const char* name;
        std::function<void(MemoryWindow&)> paint;
        int x, y;
        const RgbColor* back;
        RgbColor expected;
    };
    const Case cases[] = {
        {"each component to 0 or 255",
         [](MemoryWindow& w) {
             w.Fill(50, 50, {200, 100, 50});
         },
         50,
         50,
         nullptr,
         {255, 0, 0}},
        {"127 is bright, 126 dark",
         [](MemoryWindow& w) {
             w.Fill(50, 50, {127, 126, 127});
         },
         50,
         50,
         nullptr,
         {255, 0, 255}},
        {"unreadable pixels count as white",
         [](MemoryWindow&) {},
         -20,
         -20,
         nullptr,
         {255, 255, 255}},
        {"unreadable pixels are white, then background-tested",
         [](MemoryWindow&) {},
         -20,
         -20,
         &nearWhite,
         {255, 255, 0}},
        {"all background: the background itself",
         [&](MemoryWindow& w) { w.Fill(50, 50, back); },
         50,
         50,
         &back,
         {255, 0, 255}},
        {"41 of 81 bright: bright",
         [](MemoryWindow& w) {
             w.Fill(50, 50, {0, 0, 0});
             // Sets pixels row by row from the square's top left corner. The red average is 41 *
             // 255 / 81, about 129, which is over the threshold.
             for (int i = 0; i < 41; ++i) w.Set(46 + i % 9, 46 + i / 9, {255, 0, 0});
         },
         50,
         50,
         nullptr,
         {255, 0, 0}},
        {"40 of 81 bright: dark",
         [](MemoryWindow& w) {
             w.Fill(50, 50, {0, 0, 0});
             // One pixel fewer gives 40 * 255 / 81, just under 126, and so dark.
             for (int i = 0; i < 40; ++i) w.Set(46 + i % 9, 46 + i / 9, {255, 0, 0});
         },
         50,
         50,
         nullptr,
         {0, 0, 0}},
        {"pixels near the background skipped, the others averaged",
         [](MemoryWindow& w) {
             w.Fill(50, 50, {254, 255, 255});
             // Only this pixel is far enough from white to count. Were the other 80 averaged in,
             // red would be about 251 and the result white.
             w.Set(50, 50, {0, 0, 255});
         },
         50,
         50,
         &kWhite,
         {0, 0, 255}},
        {"distance 255 from the background counts",
         [](MemoryWindow& w) {
             // The first distance that is no longer background. If these pixels were skipped, the
             // result would be white instead.
             w.Fill(50, 50, {0, 255, 255});
         },
         50,
         50,
         &kWhite,
         {0, 255, 255}},
    };
    for (const Case& c : cases) {
        MemoryWindow w;
        c.paint(w);
        EXPECT_EQ(engine.SampleColor(w, c.x, c.y, c.back), c.expected) << c.name;
    }
}

// Event 0 opens the table when the sample is near the point's colour, event 10 when it is away
// from it. The sampled green is 255, so an expected 225 is 30 off and passes both tests; 224 is 31
// off and fails the first, 226 is 29 off and fails the second.
TEST_F(CaptureTest, DetectionDistances) {
    struct Case {
        int event;
        int green;  // the point's expected green; the sample is (0, 255, 0)
        bool open;
    };
    // Distance 30 keeps the table open on both kinds of detection point.
    const Case cases[] = {{0, 225, true}, {0, 224, false}, {10, 225, true}, {10, 226, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << c.event << " green " << c.green);
        // CaptureOnce returns 1 only on the tick that opens a period, so each case has to start
        // from a closed one.
        Poke(engine).InBetting() = 0;
        Poke(engine).ActionPoints()[0].Event = c.event;
        Poke(engine).ActionPoints()[0].Color = {0, c.green, 0};
        Open(true);
        Paint("庄");
        listener.Clear();
        EXPECT_EQ(engine.CaptureOnce(), c.open ? 1 : 0);
        EXPECT_EQ(engine.InBetting(), c.open ? 1 : 0);
        const std::string event = c.event == 0 ? "事件:检测颜色相等" : "事件:检测颜色不相等";
        EXPECT_TRUE(listener.Logged(2, event));
        // The first of the two lines carries the point's expected colour, the second the colour
        // sampled from the window.
        EXPECT_TRUE(listener.Logged(
            2, "转换前信息 X:10, Y:10, R:0, G:" + std::to_string(c.green) + ", B:0"));
        EXPECT_TRUE(listener.Logged(2, "转换后信息 X:10, Y:10, R:0, G:255, B:0"));
    }
    // Without detection points the table is always open.
    Poke(engine).ActionPoints().erase(engine.ActionPoints().begin());
    Poke(engine).InBetting() = 0;
    // The spot is painted white, so the 1 below cannot come from a colour match.
    Open(false);
    EXPECT_EQ(engine.CaptureOnce(), 1);
}

TEST_F(CaptureTest, ClosedPeriodSettlesWhenTheRoadLengthChanges) {
    Open(false);
    // Nothing readable: an error line, LastReading untouched.
    Poke(engine).LastReading() = {CRoadInfo{Banker, 0, 0}};
    // An all-white grid reads as an empty road. While the table is closed that is taken as a
    // failed reading, so the one remembered entry must survive it.
    Paint("");
    EXPECT_EQ(engine.CaptureOnce(), 0);
    EXPECT_TRUE(listener.Logged(1, "处在非下注时间区,检测路单为空，则读取路单错误"));
    EXPECT_EQ(engine.LastReading().size(), 1u);
    EXPECT_TRUE(engine.SessionRoad().empty());

    // Without this the first step, also one cell long, would match the remembered length and not
    // settle.
    Poke(engine).LastReading().clear();
    struct Step {
        const char* road;
        size_t sessionRoad;  // SessionRoad after the tick
        bool settled;
    };
    // Settlement follows the length alone, 0 to 1, 1 to 2, 2 to 2, 2 to 3, so the third step
    // leaves the session road at 2 although a cell changed.
    const Step steps[] = {
        {"庄", 1, true},
        {"庄闲", 2, true},
        {"庄庄", 2, false},  // same length, other cells: no settlement
        {"庄庄和", 3, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.road);
        listener.Clear();
        Paint(s.road);
        EXPECT_EQ(engine.CaptureOnce(), 0);
        EXPECT_EQ(engine.InBetting(), 0);
        EXPECT_EQ(engine.SessionRoad().size(), s.sessionRoad);
        EXPECT_EQ(listener.Logged(1, "两次获取路单不一致，处理开奖结果"), s.settled);
        EXPECT_EQ(engine.LastReading().size(), Codes(s.road).size());
        EXPECT_FALSE(listener.Logged(0, "新的一轮开始"));  // closed: no betting decision
    }
    // The second cell was player in the second step and banker from the third on, so the reading
    // is replaced and not just extended.
    EXPECT_EQ(engine.LastReading()[1].Result, Banker);
}

TEST_F(CaptureTest, BettingPeriodDetectsOnceAndBets) {
    Paint("庄");
    Open(false);
    engine.CaptureOnce();  // the first result, read while closed
    ASSERT_EQ(engine.SessionRoad().size(), 1u);
    listener.Clear();

    Open(true);
    EXPECT_EQ(engine.CaptureOnce(), 1);  // the period opens: decide although the road is unchanged
    EXPECT_TRUE(listener.Logged(0, "新的一轮开始"));
    EXPECT_FALSE(listener.Logged(1, "两次获取路单不一致，处理开奖结果"));
    // 庄=闲: player, stake 10, with the chips, then confirm twice.
    ASSERT_EQ(listener.placed.size(), 1u);
    // The last result is banker, so the rule's first line applies and the bet goes to the player
    // area.
    EXPECT_EQ(listener.placed[0].point.Event, 7);
    EXPECT_EQ(listener.placed[0].amount, 10u);
    // On the desktop: the chip of 10, the player area, confirm twice.
    EXPECT_EQ(Clicked(), (Points{At(3), At(7), At(9), At(9)}));
    EXPECT_EQ(clock.sleeps, (std::vector<int>{10, 10}));
    EXPECT_EQ(engine.Turnover(), 10u);
    // The third chip value and its button at x 100 + 3 * 10.
    EXPECT_EQ(engine.Chips()[2].Value, 10);
    EXPECT_EQ(engine.Chips()[2].Point.X, 130);

    // A second tick in the same period reads nothing and calls nothing.
    listener.Clear();
    // The road grows while the period is still open; it must go unnoticed until the table closes.
    Paint("庄闲");
    EXPECT_EQ(engine.CaptureOnce(), 0);
    EXPECT_TRUE(listener.roads.empty());
    EXPECT_FALSE(listener.Logged(0, "新的一轮开始"));
    EXPECT_EQ(engine.SessionRoad().size(), 1u);

    // Closed: the new result settles the bet (won).
    Open(false);
    // The road is now two long against one remembered, so this tick settles. The new result is
    // player, the side that was bet.
    engine.CaptureOnce();
    EXPECT_EQ(engine.WinCount(), 1);
    // An entry holds the result, the side bet and the stake.
    EXPECT_EQ(engine.LastReading().back(), (CRoadInfo{Player, Player, 10}));
    // The next period bets banker (闲=庄).
    listener.Clear();
    Open(true);
    EXPECT_EQ(engine.CaptureOnce(), 1);
    ASSERT_EQ(listener.placed.size(), 1u);
    // The last result is now player, so the second line of the rule picks banker.
    EXPECT_EQ(listener.placed[0].point.Event, 6);
}

TEST_F(CaptureTest, OpeningWithAChangedRoad) {
    // Settles first, then decides; an emptied road (new shoe) settles to 0 and decides nothing.
    Paint("庄");
    // The fixture left LastReading empty, so a road of one cell already counts as changed.
    Open(true);
    EXPECT_EQ(engine.CaptureOnce(), 1);
    EXPECT_TRUE(listener.Logged(1, "两次获取路单不一致，处理开奖结果"));
    EXPECT_TRUE(listener.Logged(0, "新的一轮开始"));

    Open(false);
    // A closed tick ends the period; without it the next open tick would be a repeat within the
    // same period and read nothing.
    engine.CaptureOnce();
    listener.Clear();
    // The same empty grid that is an error while closed is taken as a new shoe when a period
    // opens: the reading is cleared and no bet is considered.
    Paint("");
    Open(true);
    EXPECT_EQ(engine.CaptureOnce(), 1);
    EXPECT_TRUE(listener.Logged(1, "分局请空路单和注码"));
    EXPECT_FALSE(listener.Logged(0, "新的一轮开始"));
    EXPECT_TRUE(engine.LastReading().empty());
}

TEST_F(CaptureTest, ALimitPassedStopsTheCapture) {
    std::vector<std::string> bodies;
    // Collects the alert bodies in place of sending them; returning true reports a successful
    // send.
    engine.SetAlertSender([&](const std::string&, const std::string&, const std::string& body) {
        bodies.push_back(body);
        return true;
    });
    ASSERT_TRUE(engine.Start());
    // Below the stake of 10, yet the first bet still goes through: the limit takes effect when a
    // round is settled, not when a bet is placed.
    Poke(engine).Settings().TurnoverTarget = 5;
    Paint("庄");
    Open(true);
    timer.tick();  // bets 10 on player
    ASSERT_EQ(engine.Turnover(), 10u);
    EXPECT_EQ(listener.ticks, 1);
    Open(false);
    Paint("庄闲");
    listener.Clear();
    timer.tick();
    EXPECT_EQ(bodies, std::vector<std::string>{"已达到预期流水金额"});
    EXPECT_EQ(engine.Running(), 0);
    EXPECT_FALSE(timer.running);
    // The listener hears of the tick that stopped the capture as well.
    EXPECT_EQ(listener.ticks, 2);

    // With bets open, a settlement that ends the session is not followed by a decision.
    ASSERT_TRUE(engine.Start());
    // Three cells against two remembered force a settlement on the opening tick.
    Paint("庄闲庄");
    Open(true);
    // Makes the next tick count as an opening, the only case where a decision could follow.
    Poke(engine).InBetting() = 0;
    listener.Clear();
    // The return value still reports the opening even though the session ended during it.
    EXPECT_EQ(engine.CaptureOnce(), 1);
    EXPECT_FALSE(listener.Logged(0, "新的一轮开始"));
    EXPECT_EQ(engine.Running(), 0);
}

// Losing the window is told to the listener through gameWindow only when the state changes, not on
// every tick, and a cycle without a window logs nothing.
TEST_F(CaptureTest, NoWindowNoListener) {
    listener.windows.clear();
    EXPECT_EQ(engine.CaptureOnce(), 0);
    EXPECT_TRUE(listener.logs.empty());
    EXPECT_EQ(listener.gameWindow, std::vector<bool>{false});  // told once, when it goes
    EXPECT_EQ(engine.CaptureOnce(), 0);
    EXPECT_EQ(listener.gameWindow, std::vector<bool>{false});
    listener.windows = {&window};
    EXPECT_EQ(engine.CaptureOnce(), 0);
    EXPECT_EQ(listener.gameWindow, (std::vector<bool>{false, true}));
    listener.windows.clear();
    // From here two cycles look for a window, the direct one and the timer's, which gives the two
    // class names checked at the end.
    listener.classNames.clear();
    EXPECT_EQ(engine.CaptureOnce(), 0);
    ASSERT_TRUE(engine.Start());
    timer.tick();
    EXPECT_EQ(listener.ticks, 1);  // OnTick whatever the cycle did
    RecordingListener::Attach(engine, nullptr);
    // With no listener there is nobody to ask for a window, so the cycle returns 0 and adds no
    // lookup.
    EXPECT_EQ(engine.CaptureOnce(), 0);
    ASSERT_EQ(listener.classNames.size(), 2u);
    EXPECT_EQ(listener.classNames[0], "NativeWindowClass");
}

TEST_F(CaptureTest, StartAndStop) {
    // Periods of 0 to 2 ms are replaced by 2000; 3 is the smallest one used as given.
    for (auto [period, expected] :
         {std::pair{0u, 2000u}, {1u, 2000u}, {2u, 2000u}, {3u, 3u}, {500u, 500u}}) {
        Poke(engine).Settings().CapturePeriod = period;
        ASSERT_TRUE(engine.Start());
        EXPECT_EQ(timer.period, expected);
        EXPECT_EQ(engine.Running(), 1);
        EXPECT_TRUE(engine.Stop());
        EXPECT_EQ(engine.Running(), 0);
    }
    const int stops = timer.stops;
    EXPECT_TRUE(engine.Stop());  // already stopped
    // Stopping a stopped engine succeeds without reaching the timer.
    EXPECT_EQ(timer.stops, stops);
    // Start on a running server restarts the timer with the current period.
    ASSERT_TRUE(engine.Start());
    Poke(engine).Settings().CapturePeriod = 700;
    ASSERT_TRUE(engine.Start());
    EXPECT_EQ(timer.period, 700u);
    // The restart stops the old timer exactly once before starting it with the new period.
    EXPECT_EQ(timer.stops, stops + 1);
    engine.Stop();
    timer.fail = true;
    EXPECT_FALSE(engine.Start());
    // A timer that refuses to start must not leave the engine marked as running.
    EXPECT_EQ(engine.Running(), 0);
    engine.SetCaptureTimer(nullptr);
    EXPECT_FALSE(engine.Start());
}

// The clock is in seconds, so the limit is 600: a difference of 10 keeps LastTime and 700 moves
// it. With LastTime 1000 ahead, the unsigned difference wraps to a huge number and moves it too.
TEST_F(CaptureTest, LastTimeMovesEveryTenMinutes) {
    const int64_t now = clock.now;
    Open(false);
    Paint("庄");
    struct Case {
        int64_t last;
        bool moves;
    };
    // A clock set back before LastTime also moves it (the difference is unsigned).
    for (const Case& c : {Case{now - 10, false}, Case{now - 700, true}, Case{now + 1000, true}}) {
        Poke(engine).LastTime() = c.last;
        engine.CaptureOnce();
        if (c.moves)
            EXPECT_EQ(engine.LastTime(), now);
        else
            EXPECT_EQ(engine.LastTime(), c.last);
    }
    // Opening a period always sets it.
    Poke(engine).LastTime() = now - 10;
    Open(true);
    engine.CaptureOnce();
    EXPECT_EQ(engine.LastTime(), now);
}

TEST_F(CaptureTest, PlatformSelectionAndMissingPoints) {
    listener.Clear();
    EXPECT_TRUE(engine.SelectPlatform(engine.Settings(), stores.points));
    EXPECT_EQ(listener.Texts(), std::vector<std::string>{"选择平台:P"});
    EXPECT_EQ(engine.ReadPoints().size(), 10u);
    EXPECT_EQ(engine.ActionPoints().size(), 10u);
    // The chips keep the order of the chip buttons, events 1 to 5.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(engine.Chips()[k].Point.Event, k + 1);

    {
        MessageRecorder messages;
        engine.SetMessages(messages.Sink());
        Poke(engine).Settings().PlatformName = "Unknown";
        EXPECT_FALSE(engine.SelectPlatform(engine.Settings(), stores.points));
        EXPECT_EQ(messages.texts(), std::vector<std::string>{"平台(Unknown)配置出错"});
    }
    {
        // A chip button missing: refused without a message.
        MessageRecorder messages;
        engine.SetMessages(messages.Sink());
        // Edits the stored platform only; the engine keeps the points it copied until the next
        // selection.
        std::erase_if(platform->ActionPoints, [](const MsgPoint& p) { return p.Event == 4; });
        Poke(engine).Settings().PlatformName = "P";
        EXPECT_FALSE(engine.SelectPlatform(engine.Settings(), stores.points));
        EXPECT_TRUE(messages.texts().empty());
    }
    // A bet whose confirm button is missing is placed but not confirmed, and reports 0.
    std::erase_if(Poke(engine).ActionPoints(), [](const MsgPoint& p) { return p.Event == 9; });
    Road road{CRoadInfo{Banker, 0, 0}};
    // Records the banker result without deciding, so that DetectRule can be called on its own
    // below.
    engine.SettleRound(road, true);
    listener.Clear();
    // Returns 0 because the confirm step failed, though the chip and area were already clicked and
    // the bet was reported to the listener.
    EXPECT_EQ(engine.DetectRule(), 0);
    EXPECT_EQ(listener.placed.size(), 1u);
    EXPECT_EQ(Clicked(), (Points{At(3), At(7)}));  // the chip and the area, no confirm
}

// The session reads the road with the colours its selection copied: a
// platform edited (or dropped) meanwhile counts from the next selection on.
TEST_F(CaptureTest, TheRoadIsReadWithThePointsOfTheSelection) {
    Open(false);
    Paint("庄闲");
    // Without reference colours no cell could be turned into a result, so the two cells read below
    // prove that the engine uses its own copy.
    platform->ReferencePoints.clear();
    EXPECT_EQ(engine.ReadRoad(window).size(), 2u);
    stores.points.SetPlatform("P", CMsgData());
    EXPECT_EQ(engine.ReadRoad(window).size(), 2u);
    EXPECT_EQ(engine.ReadPoints().size(), 10u);

    (void)engine.SelectPlatform(engine.Settings(), stores.points);
    EXPECT_TRUE(engine.ReadPoints().empty());
    EXPECT_TRUE(engine.ReadRoad(window).empty());
}

TEST_F(CaptureTest, AntiKickClicks) {
    Poke(engine).Settings().AntiKickStake = 5;
    // With the wait at 0, the first round without a matching rule line already triggers the
    // anti-kick bets.
    Poke(engine).Settings().AntiKickRounds = 0;
    Road road{CRoadInfo{Tie, 0, 0}};  // no line starts with a tie
    engine.SettleRound(road, true);
    EXPECT_EQ(engine.DetectRule(), 1);
    EXPECT_TRUE(listener.Logged(1, "启动防踢功能"));
    ASSERT_EQ(listener.placed.size(), 2u);
    // Banker and player each get 5, so the two bets oppose each other.
    EXPECT_EQ(listener.placed[0].point.Event, 6);
    EXPECT_EQ(listener.placed[0].amount, 5u);
    EXPECT_EQ(listener.placed[1].point.Event, 7);
    EXPECT_EQ(listener.placed[1].amount, 5u);
    // The chip of 5 is button 2 and is picked anew for each area. One pair of confirm clicks at
    // the end covers both bets.
    EXPECT_EQ(Clicked(), (Points{At(2), At(6), At(2), At(7), At(9), At(9)}));
    EXPECT_EQ(clock.sleeps, (std::vector<int>{10, 10, 10}));
    // Both bets count towards turnover, 5 + 5.
    EXPECT_EQ(engine.Turnover(), 10u);
    EXPECT_EQ(engine.AntiKickCount(), 1);
}

}  // namespace

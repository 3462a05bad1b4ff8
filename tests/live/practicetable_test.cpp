// The practice table program on a private X server, driven the way a live
// session drives a game window: found by class through the X11 desktop, its
// betting period seen by the engine through X pixels with the shipped point
// file, a stake composed from its chip buttons and confirmed by XTEST clicks.

#ifdef VARDANE_TABLE

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "enginefixture.h"
#include "x11desktop.h"
#include "xvfbserver.h"

extern char** environ;

namespace vardane {
namespace {

// Polls `done` every 100 ms for up to `seconds`; whether it came true.
template <typename F>
bool Eventually(F done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The table program on `display`, stopped when this goes.
class TableProcess {
public:
    TableProcess(const std::string& display, const std::string& runtimeDir,
                 const std::string& record) {
        std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                                        "XDG_RUNTIME_DIR=" + runtimeDir};
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            if (var.rfind("DISPLAY=", 0) != 0 && var.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                var.rfind("XDG_RUNTIME_DIR=", 0) != 0 && var.rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.push_back(var);
        }
        std::vector<std::string> args = {VARDANE_TABLE, "--seed",   "3",   "--bet-seconds",
                                         "600",         "--record", record};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, VARDANE_TABLE, nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
    }
    ~TableProcess() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const MsgPoint* ActionPoint(const CHarlowServer& engine, int event) {
    for (const MsgPoint& p : engine.ActionPoints())
        if (p.Event == event) return &p;
    return nullptr;
}

TEST(PracticeTableOnX11, StakeComposedFromChipsLandsOnTheTable) {
    test::XvfbServer server(1024, 768);
    ASSERT_TRUE(server.ok()) << server.error;
    test::Stores stores;
    test::TempDir dir;
    const std::string runtime = dir.file("runtime");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string record = dir.file("record.jsonl");
    TableProcess table(server.display, runtime, record);
    ASSERT_TRUE(table.started());

    CX11Desktop desktop(server.display);
    ASSERT_EQ(desktop.Unavailable(), "");
    std::vector<IGameWindow*> found;
    ASSERT_TRUE(Eventually([&] {
        found.clear();
        desktop.FindWindows(found, "NativeWindowClass");
        return !found.empty();
    })) << "no window of class NativeWindowClass";
    const auto listed = desktop.ListWindows("NativeWindowClass");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Width, 800);
    EXPECT_EQ(listed[0].Height, 560);
    EXPECT_EQ(listed[0].Title, "Vardane 练习台");

    stores.points.AddPlatform("练习台", VARDANE_EXAMPLES "/platforms/练习台.dat", false);
    CHarlowServer engine;  // reads the window only
    EngineSettings settings;
    settings.PlatformName = "练习台";
    settings.ChipValues = {10, 50, 100, 500, 1000};
    ASSERT_TRUE(engine.SelectPlatform(settings, stores.points));
    // The first coup's betting period, once the window has painted it.
    ASSERT_TRUE(Eventually([&] {
        found.clear();
        desktop.FindWindows(found, "NativeWindowClass");
        return !found.empty() && engine.BettingOpen(*found.front());
    })) << "the engine never saw the bets open";
    EXPECT_TRUE(engine.ReadRoad(*found.front()).empty());  // nothing dealt yet

    const MsgPoint* banker = ActionPoint(engine, 6);
    const MsgPoint* confirm = ActionPoint(engine, 9);
    ASSERT_TRUE(banker && confirm);
    ASSERT_TRUE(PlaceChips(desktop, *banker, 660, engine.Chips()));  // 500 + 100 + 50 + 10
    ASSERT_TRUE(desktop.Click(confirm->X, confirm->Y));

    ASSERT_TRUE(Eventually([&] {
        return ReadAll(record).find(R"("confirm":{"banker":660})") != std::string::npos;
    })) << "the record holds:\n"
        << ReadAll(record);
    // Larger chips first, each followed by its click on the banker area.
    const std::string lines = ReadAll(record);
    size_t at = 0;
    for (const char* chip : {R"("chip":500)", R"("chip":100)", R"("chip":50)", R"("chip":10})"}) {
        SCOPED_TRACE(chip);
        at = lines.find(chip, at);
        ASSERT_NE(at, std::string::npos);
        at = lines.find(R"("bet":"banker")", at);
        ASSERT_NE(at, std::string::npos);
    }
}

}  // namespace
}  // namespace vardane

#endif  // VARDANE_TABLE

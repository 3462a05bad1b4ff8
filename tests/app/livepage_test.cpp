// The live page (实盘) against a scripted game window: a session follows the
// table's road, places the bets the strategy decides on the right areas with
// the right chips, draws its profit curve and stops on 停止 or at a live
// limit; every refusal is said in words; the settings are remembered.
#include "livepage.h"

#include "engineaccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include "apptestutil.h"
#include "chartrow.h"
#include "engine/harlowserver.h"
#include "engine/replay.h"
#include "fakedesktop.h"
#include "replayfigures.h"
#include "scoreboardview.h"
#include "userprofile.h"
#include "appmessages.h"
#include "vardanedoc.h"
#include "vardaneview.h"

using namespace vardane;

namespace {

// Result codes as they appear in the scripted road: 1 for a banker win, 2 for a player win.
constexpr int kBanker = 1, kPlayer = 2;
// Event numbers of the table layout's action points. The fake desktop reports a click as the event
// of the point it hit, so the tests compare whole click sequences with these numbers.
constexpr int kChip1 = 1, kBankerArea = 6, kConfirm = 9;

struct Sent {
    std::string recipient, subject, body;
};

// The page, engine and chart view of one test, joined to a scripted window, a hand-fired timer, a
// test clock and a mail recorder. Nothing moves until a test calls Tick, so a session plays step
// by step without waiting.
struct Fixture {
    test::Stores stores;
    test::FakeDesktop desk;
    test::ManualTimer timer;
    test::QuickClock clock;
    std::vector<Sent> mails;
    CVardaneDoc doc;
    std::unique_ptr<CVardaneView> view;
    std::unique_ptr<CLivePage> page;

    // Passing false leaves out the point file, which is how the refusal test gets a page without a
    // platform to choose.
    explicit Fixture(bool withPlatform = true) {
        // qFatal ends the run here; a QVERIFY would merely leave the constructor, and the test
        // would go on with a half-built fixture.
        if (!stores.LoadExamples()) qFatal("examples do not load");
        // The scripted table and the point file written next share one layout, so a click aimed
        // with the file's points hits the matching area of the table.
        desk.table.layout = test::PracticeLayout();
        if (withPlatform) WritePlatform("练习桌", desk.table.layout);
        CHarlowServer& engine = stores.ws.LiveEngine();
        engine.SetCaptureTimer(&timer);
        engine.SetClock(clock);
        // Replaces real delivery with a list. Returning true tells the engine the mail went out,
        // so tests of failed mail need a workspace without this sender.
        engine.SetAlertSender(
            [this](const std::string& to, const std::string& subject, const std::string& body) {
                mails.push_back({to, subject, body});
                return true;
            });
        stores.services.desktop = &desk;
        stores.services.doc = &doc;
        view = std::make_unique<CVardaneView>(stores.services, doc);
    }
    // The page goes first, while the view, document, timer, desktop and engine still exist.
    ~Fixture() { page.reset(); }
    // Takes the layout by value, so ArchiveFile works on a copy and the scripted table's own
    // layout stays as it is. The file name without .dat is the name tests pick in the platform
    // box.
    void WritePlatform(const std::string& name, CMsgData data) const {
        QDir().mkpath(stores.dir.file("platforms"));
        if (!data.ArchiveFile(stores.dir.path() + "platforms/" + name + ".dat", true))
            qFatal("cannot write the point file");
    }
    // Built on first use, so a test can change the stores, the desktop or the point files before
    // the page exists. After page.reset() the next call builds a fresh page.
    CLivePage& Page() {
        if (!page) page = std::make_unique<CLivePage>(stores.services, nullptr);
        return *page;
    }
    CHarlowServer& Engine() { return stores.ws.LiveEngine(); }
    // One capture tick with the table as scripted.
    void Tick(bool open, std::vector<int> road) {
        // The scripted state must be in place before the timer fires, because the capture reads it
        // during Fire. An open table is in its betting period; a closed one with a longer road has
        // just dealt a result.
        desk.table.open = open;
        desk.table.road = std::move(road);
        timer.Fire();
    }
    // Needs a page: Page() must have been called before this.
    QString Log() const { return page->LogView()->toPlainText(); }
};

// The page remembers its settings between runs in the user's ini file for this application.
// Without emptying it, values set by one test would become the starting values of the next.
void ClearProfile() {
    QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
              QCoreApplication::applicationName())
        .clear();
}

}  // namespace

// Each slot below builds its own Fixture, so engine, stores and desktop start afresh; the saved
// profile is what could leak between tests, and init clears it.
class LivePageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }
    // QtTest calls init before each test function and each data row, so every refusal scenario
    // starts with an empty profile too.
    void init() { ClearProfile(); }

    void aSessionFollowsTheTableBetsAndDrawsItsCurveUntilStop() {
        Fixture f;
        CLivePage& page = f.Page();
        page.Platforms()->setCurrentText("练习桌");
        page.Strategies()->setCurrentText("稳健跟龙");  // 跟龙 with a flat stake of 10
        AppMessageRecorder messages;
        QVERIFY2(page.OnStart(), qPrintable(page.Status()->text()));
        QVERIFY(f.Engine().Running());
        // The engine reports to the page through this pointer. It is set by the start and must be
        // null again after the stop, or the engine could call a page that is gone.
        QCOMPARE(f.Engine().Observer(), static_cast<IEngineObserver*>(&page));
        // With the profile cleared and no period set by the test, the timer runs at the page's own
        // default of 2000.
        QCOMPARE(f.timer.period, 2000u);
        QVERIFY(!page.StartButton()->isEnabled());
        QVERIFY(page.StopButton()->isEnabled());

        // Two bankers dealt; the next betting period follows the dragon.
        f.Tick(false, {kBanker, kBanker});
        // Betting is closed in this tick, so the road is read but nothing may be clicked.
        QVERIFY(f.desk.clicks.empty());
        f.Tick(true, {kBanker, kBanker});
        // The stake of 10 takes a single click on chip 1, then the banker area, then confirm
        // twice.
        QCOMPARE(f.desk.ClickedEvents(),
                 (std::vector<int>{kChip1, kBankerArea, kConfirm, kConfirm}));
        // Still the same period: nothing more is clicked.
        f.Tick(true, {kBanker, kBanker});
        QCOMPARE(f.desk.clicks.size(), size_t(4));

        // Banker wins (paying 0.95 with the commission); the curve shows it.
        f.Tick(false, {kBanker, kBanker, kBanker});
        // The third banker settles the bet: 10 x 0.95 = 9.5.
        QCOMPARE(f.Engine().ProfitHistory(), (std::vector<float>{9.5f}));
        QCOMPARE(f.doc.Chart().m_nCount, SampleChart(f.Engine().ProfitHistory()).m_nCount);
        const int pointsAfterOne = f.doc.Chart().m_nCount;
        // The chart holds sampled points rather than one per bet, so the newest profit is looked
        // up at m_nCount - 1 and not at the number of bets.
        QCOMPARE(f.doc.Chart().m_fProfit[size_t(pointsAfterOne - 1)], 9.5f);

        // Forget the first bet's clicks so that the next comparison sees the second bet alone.
        f.desk.clicks.clear();
        f.Tick(true, {kBanker, kBanker, kBanker});
        QCOMPARE(f.desk.ClickedEvents(),
                 (std::vector<int>{kChip1, kBankerArea, kConfirm, kConfirm}));
        f.Tick(false, {kBanker, kBanker, kBanker, kPlayer});
        // The history is a running total, not a list of single results: 9.5 - 10 = -0.5.
        QCOMPARE(f.Engine().ProfitHistory(), (std::vector<float>{9.5f, -0.5f}));
        QVERIFY(f.doc.Chart().m_nCount > pointsAfterOne);
        QCOMPARE(f.doc.Chart().m_fProfit, SampleChart(f.Engine().ProfitHistory()).m_fProfit);
        // The curve ends at the money the table has: the newest profit.
        QCOMPARE(f.doc.Chart().m_fProfit[size_t(f.doc.Chart().m_nCount - 1)], -0.5f);
        QVERIFY(page.Status()->text().contains("-0.50"));
        QVERIFY(f.Log().contains("本轮买:庄"));

        // Goes through the button rather than OnStop, so the connection between them is tested as
        // well.
        page.StopButton()->click();
        QVERIFY(!f.Engine().Running());
        QVERIFY(!f.timer.running);
        QCOMPARE(f.Engine().Observer(), nullptr);
        QVERIFY(page.StartButton()->isEnabled());
        QVERIFY(page.Status()->text().contains("已停止"));
        // A normal session, from start to stop, opens no message box.
        QVERIFY(messages.texts().empty());
    }

    // A session of two bets: a banker win (+9.5) and a banker loss (-10).
    static void PlayTwoBets(const std::function<void(bool, std::vector<int>)>& tick) {
        // The caller passes the tick, so it can add checks after each of the five steps. The run
        // ends with betting closed after road 1, 1, 1, 2 and a running total of -0.5.
        tick(false, {kBanker, kBanker});
        tick(true, {kBanker, kBanker});
        tick(false, {kBanker, kBanker, kBanker});
        tick(true, {kBanker, kBanker, kBanker});
        tick(false, {kBanker, kBanker, kBanker, kPlayer});
    }

    void aReplayDuringLiveRunsOnItsOwnEngineAndLeavesTheSessionAlone() {
        Fixture f;
        CLivePage& page = f.Page();
        page.Platforms()->setCurrentText("练习桌");
        page.Strategies()->setCurrentText("稳健跟龙");
        QVERIFY(page.OnStart());
        PlayTwoBets([&](bool open, std::vector<int> road) { f.Tick(open, road); });
        // A reference, so later reads show the engine's present state; turnover, road and stake
        // below are copies taken before the replay, to compare against.
        const CHarlowServer& live = f.Engine();
        QCOMPARE(live.ProfitHistory(), (std::vector<float>{9.5f, -0.5f}));
        const uint32_t turnover = live.Turnover();
        const Road road = live.SessionRoad();
        const CMoneryDirectory stake = live.CurStake();

        QSignalSpy replayed(f.view.get(), &CVardaneView::Replayed);
        // The replay uses the same strategy on a longer, different road. If it shared the live
        // engine, the profit history, road or stake compared below would change.
        f.view->Replay(600001, "稳健跟龙", "庄庄庄闲闲闲庄庄庄庄闲", true);
        QCOMPARE(replayed.count(), 1);
        QCOMPARE(replayed[0][0].toBool(), true);  // done, on the replay engine
        // Proves the replay really settled bets; otherwise the unchanged live figures would show
        // nothing.
        QVERIFY(f.stores.ws.ReplayEngine().SettledCount() > 0);
        QCOMPARE(live.ProfitHistory(), (std::vector<float>{9.5f, -0.5f}));
        QCOMPARE(live.Turnover(), turnover);
        QCOMPARE(live.SessionRoad(), road);
        QCOMPARE(live.CurStake(), stake);
        QVERIFY(live.Running());
        QCOMPARE(live.Observer(), static_cast<IEngineObserver*>(&page));
        // The chart stays the session's.
        QCOMPARE(f.doc.Chart().m_strTableName, std::string("练习桌"));
        QCOMPARE(f.doc.Chart().m_fProfit, SampleChart(live.ProfitHistory()).m_fProfit);

        // The session goes on from where it was.
        f.Tick(true, {kBanker, kBanker, kBanker, kPlayer});
        // The session takes up the next betting period normally. The table shows the same four
        // results, so its road must not grow.
        QCOMPARE(live.InBetting(), 1);
        QCOMPARE(live.SessionRoad(), road);
        page.OnStop();
    }

    void theChartItsTitleFiguresAndScoreboardFollowTheSession() {
        Fixture f;
        CVardaneView* view = f.view.get();
        // The row takes ownership of the view, so the fixture has to let go of it on the next line
        // or it would be deleted twice.
        CChartRow row(view);
        (void)f.view.release();  // the row owns it now
        CLivePage& page = f.Page();
        page.Platforms()->setCurrentText("练习桌");
        page.Strategies()->setCurrentText("稳健跟龙");
        // A replay shown before the session starts.
        view->Replay(600001, "稳健跟龙", "庄庄庄庄庄庄闲", true);
        // The chart belongs to the replay at this point, which gives the checks after the start
        // something that must be replaced.
        QCOMPARE(f.doc.Chart().m_nTableId, 600001);
        QVERIFY(page.OnStart());

        // Looks a figure up by its kind in what the strip shows now. A missing figure gives "?",
        // so the comparison fails with a readable value.
        const auto figure = [&](ReplayFigure which) {
            for (const ReplayFigureText& t : row.Figures()->Figures())
                if (t.figure == which) return t.text;
            return std::string("?");
        };
        // A failing QCOMPARE in this lambda leaves the lambda, not the test: the failure is
        // recorded and the remaining ticks still run.
        PlayTwoBets([&](bool open, std::vector<int> road) {
            f.Tick(open, road);
            // Every tick: the chart, its title, the strip and the scoreboard are the session's.
            const CChartData& chart = f.doc.Chart();
            QCOMPARE(chart.m_strTableName, std::string("练习桌"));
            QVERIFY(chart.m_bLive);  // the id slot says 实盘, not 0
            QCOMPARE(chart.m_fProfit, SampleChart(f.Engine().ProfitHistory()).m_fProfit);
            // Settled bets equal the length of the profit history: 0, 0, 1, 1 and 2 over the five
            // ticks.
            QCOMPARE(figure(ReplayFigure::Settled),
                     std::to_string(f.Engine().ProfitHistory().size()));
            // The road's codes are turned into text and parsed into a second board, so the cells
            // shown are compared with ones built independently of the session.
            std::string text;
            for (int r : road) text += CodeToText(r);
            QCOMPARE(row.Scoreboard()->Board().Bead().cells,
                     CScoreboard::FromText(text).Bead().cells);
        });
        QCOMPARE(figure(ReplayFigure::FinalProfit), std::string("-0.5"));
        QCOMPARE(figure(ReplayFigure::Turnover), std::to_string(f.Engine().Turnover()));

        // A replay asked for while the session runs is not drawn.
        view->Replay(600001, "稳健跟龙", "庄庄庄庄庄庄闲", true);
        QCOMPARE(f.doc.Chart().m_strTableName, std::string("练习桌"));
        QCOMPARE(figure(ReplayFigure::FinalProfit), std::string("-0.5"));

        // Stopped: the last state stays until a replay is asked for.
        page.OnStop();
        // Stopping alone does not clear the live mark or the table name; the replay below replaces
        // both.
        QVERIFY(f.doc.Chart().m_bLive);
        QCOMPARE(f.doc.Chart().m_strTableName, std::string("练习桌"));
        view->Replay(600001, "稳健跟龙", "庄庄庄庄庄庄闲", true);
        QVERIFY(!f.doc.Chart().m_bLive);
        QCOMPARE(f.doc.Chart().m_nTableId, 600001);
        QCOMPARE(row.Scoreboard()->Board().Bead().cells,
                 CScoreboard::FromText("庄庄庄庄庄庄闲").Bead().cells);
        // Locals die in reverse order, so the row and its view go before the fixture. Without this
        // the page would outlive the view.
        f.page.reset();
    }

    void aLiveLimitEndsTheSessionAndMailsTheAlert() {
        Fixture f;
        CLivePage& page = f.Page();
        page.Platforms()->setCurrentText("练习桌");
        page.Strategies()->setCurrentText("稳健跟龙");
        // One lost bet of 10 is enough to pass a loss target of 5, so the session ends at its
        // first settled bet.
        page.LossTarget()->setValue(5);
        page.AlertRecipient()->setText("me@example.org");
        QVERIFY(page.OnStart());
        f.Tick(false, {kBanker, kBanker});
        f.Tick(true, {kBanker, kBanker});
        f.Tick(false, {kBanker, kBanker, kPlayer});  // lost 10, above the loss target

        // Nobody calls OnStop here: the engine ends the session itself, and the page must follow
        // by dropping its observer role and enabling the start button.
        QVERIFY(!f.Engine().Running());
        QVERIFY(!page.Running());
        QCOMPARE(f.Engine().Observer(), nullptr);
        // Exactly one mail for the limit, addressed to the recipient typed into the page before
        // the start.
        QCOMPARE(f.mails.size(), size_t(1));
        QCOMPARE(f.mails[0].recipient, std::string("me@example.org"));
        QVERIFY(page.Status()->text().contains("已达到输预期金额"));
        QVERIFY(page.StartButton()->isEnabled());
    }

    void theWindowClosingMidSessionIsReportedAndTheSessionGoesOn() {
        Fixture f;
        CLivePage& page = f.Page();
        page.Platforms()->setCurrentText("练习桌");
        page.Strategies()->setCurrentText("稳健跟龙");
        QVERIFY(page.OnStart());
        f.Tick(false, {kBanker, kBanker});
        // The window vanishes just as betting opens, the moment a click would otherwise be sent.
        // The tick must log the loss and leave the engine running.
        f.desk.present = false;
        f.Tick(true, {kBanker, kBanker});
        QVERIFY(f.Engine().Running());
        QVERIFY(f.desk.clicks.empty());
        QVERIFY(f.Log().contains("游戏窗口不见了"));
        QVERIFY(page.Status()->text().contains("等待游戏窗口"));

        f.desk.present = true;
        // The betting period missed while the window was gone is still open, so the bet goes out
        // on the first tick that sees the table again.
        f.Tick(true, {kBanker, kBanker});
        QVERIFY(f.Log().contains("游戏窗口又出现了"));
        QCOMPARE(f.desk.ClickedEvents(),
                 (std::vector<int>{kChip1, kBankerArea, kConfirm, kConfirm}));
        page.OnStop();
        QVERIFY(!f.Engine().Running());
    }

    void aStakeTheChipsCannotMakeIsLoggedAndNothingIsPlaced() {
        Fixture f;
        CLivePage& page = f.Page();
        page.Platforms()->setCurrentText("练习桌");
        page.Strategies()->setCurrentText("稳健跟龙");
        page.Chip(0)->setValue(25);  // chips 25, 50, ...: no way to make 10
        QVERIFY(page.OnStart());
        f.Tick(false, {kBanker, kBanker});
        f.Tick(true, {kBanker, kBanker});
        // The two confirm clicks still go out, but with no chip or area click before them, so no
        // stake is put down.
        QCOMPARE(f.desk.ClickedEvents(), (std::vector<int>{kConfirm, kConfirm}));
        QVERIFY(f.Log().contains("凑不出金额10"));
    }

    // The first column picks the set-up in the test body; the second is a piece of text that the
    // page's status must contain.
    void everyRefusalIsSaidInWords_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("said");
        QTest::newRow("no desktop") << "no desktop"
                                    << "实盘不可用：没有桌面";
        QTest::newRow("desktop unavailable") << "unavailable"
                                             << "实盘不可用：需要 X11";
        QTest::newRow("no platform") << "no platform"
                                     << "没有平台";
        QTest::newRow("no read points") << "no read points"
                                        << "平台(残缺台)配置出错";
        QTest::newRow("no chip 3") << "no chip 3"
                                   << "缺少筹码3";
        QTest::newRow("strategy refused") << "strategy refused"
                                          << "路单规则(不存在的规则)配置出错";
        QTest::newRow("no game window") << "no window"
                                        << "没有找到游戏窗口";
    }
    void everyRefusalIsSaidInWords() {
        QFETCH(QString, scenario);
        QFETCH(QString, said);
        // The missing platform has to be settled here, because the constructor writes the point
        // file.
        Fixture f(scenario != "no platform");
        std::string platform = "练习桌";
        if (scenario == "no desktop") {
            f.stores.services.desktop = nullptr;
            // With no desktop object to ask, the reason shown comes from this text; in the next
            // scenario the desktop itself gives it.
            f.stores.services.desktopMissing = "没有桌面";
        } else if (scenario == "unavailable") {
            f.desk.unavailable = "需要 X11";
        } else if (scenario == "no read points") {
            CMsgData d = test::PracticeLayout();
            d.ReadPoints.clear();
            // The assignment inside the call also sets the name chosen in the platform box below,
            // so the faulty file is the one started.
            f.WritePlatform(platform = "残缺台", d);
        } else if (scenario == "no chip 3") {
            CMsgData d = test::PracticeLayout();
            // Chip 3's point carries event 3. Removing it leaves the rest of the layout usable, so
            // the refusal can name the one missing chip.
            std::erase_if(d.ActionPoints, [](const MsgPoint& p) { return p.Event == 3; });
            f.WritePlatform(platform = "缺筹码台", d);
        } else if (scenario == "strategy refused") {
            std::vector<CStrategy> all;
            f.stores.strategies.GetAll(all);
            // Changes the first strategy, because index 0 is the one selected below. GetAll fills
            // a copy, so the change takes effect with SetAll.
            all.front().Directorys.back().Rule = "不存在的规则";
            f.stores.strategies.SetAll(all);
        } else if (scenario == "no window") {
            f.desk.present = false;
        }
        // The page is built after the scenario is set up, so it meets the altered services, files
        // and strategies from the start.
        CLivePage& page = f.Page();
        page.Platforms()->setCurrentText(QString::fromStdString(platform));
        page.Strategies()->setCurrentIndex(0);
        AppMessageRecorder messages;

        // A refused start must leave no trace: engine idle, no observer, button enabled, no box
        // and no click.
        QVERIFY(!page.OnStart());
        QVERIFY2(page.Status()->text().contains(said), qPrintable(page.Status()->text()));
        QVERIFY(!f.Engine().Running());
        QVERIFY(!page.Running());
        QCOMPARE(f.Engine().Observer(), nullptr);
        QVERIFY(page.StartButton()->isEnabled());
        QVERIFY(messages.texts().empty());  // said on the page, not in a box
        QVERIFY(f.desk.clicks.empty());
    }

    void theSettingsAreRememberedAndGoIntoTheEngine() {
        Fixture f;
        {
            CLivePage& page = f.Page();
            page.Platforms()->setCurrentText("练习桌");
            page.Strategies()->setCurrentText("分层单跳");
            // Five values that differ from one another, so a chip stored in the wrong place would
            // show.
            const int chips[] = {5, 25, 125, 625, 3125};
            for (int i = 0; i < 5; ++i) page.Chip(i)->setValue(chips[i]);
            page.AntiKickRounds()->setValue(7);
            page.AntiKickStake()->setValue(15);
            page.LossTarget()->setValue(300);
            page.WinTarget()->setValue(400);
            page.TurnoverTarget()->setValue(5000);
            page.CapturePeriod()->setValue(1500);
            page.AlertRecipient()->setText("alert@example.org");
            page.BankerCommission()->setChecked(false);
            page.ShoeMode()->setCurrentIndex(2);
            // Starting hands the page's values to the engine. The session is stopped at once, and
            // the engine keeps the settings for the checks below.
            QVERIFY(page.OnStart());
            page.OnStop();
        }
        const EngineSettings& s = f.Engine().Settings();
        QCOMPARE(s.PlatformName, std::string("练习桌"));
        QCOMPARE(s.StrategyName, std::string("分层单跳"));
        QCOMPARE(s.ChipValues, (std::array<int, 5>{5, 25, 125, 625, 3125}));
        QCOMPARE(s.AntiKickRounds, 7u);
        QCOMPARE(s.AntiKickStake, 15u);
        QCOMPARE(s.LossTarget, 300u);
        QCOMPARE(s.WinTarget, 400u);
        QCOMPARE(s.TurnoverTarget, 5000u);
        QCOMPARE(s.CapturePeriod, 1500u);
        // The period must reach the timer itself, not just the stored settings.
        QCOMPARE(f.timer.period, 1500u);
        QCOMPARE(s.AlertRecipient, std::string("alert@example.org"));
        QCOMPARE(s.BankerCommission, 0);
        // The shoe mode is stored as the index of the box: the third entry gives 2.
        QCOMPARE(s.ShoeMode, 2);

        // Dropping the page and building another leaves the new one with nothing but saved values,
        // so what it shows must come from the profile.
        f.page.reset();
        CLivePage& again = f.Page();
        QCOMPARE(again.Platforms()->currentText(), QString("练习桌"));
        QCOMPARE(again.Strategies()->currentText(), QString("分层单跳"));
        QCOMPARE(again.Chip(4)->value(), 3125);
        QCOMPARE(again.AntiKickRounds()->value(), 7);
        QCOMPARE(again.AntiKickStake()->value(), 15);
        QCOMPARE(again.LossTarget()->value(), 300);
        QCOMPARE(again.WinTarget()->value(), 400);
        QCOMPARE(again.TurnoverTarget()->value(), 5000);
        QCOMPARE(again.CapturePeriod()->value(), 1500);
        QCOMPARE(again.AlertRecipient()->text(), QString("alert@example.org"));
        QVERIFY(!again.BankerCommission()->isChecked());
        QCOMPARE(again.ShoeMode()->currentIndex(), 2);
    }

    void anAlertThatDidNotGoOutIsSaidAfterTheSessionEnded() {
        // The workspace's own mail queue, towards a port where nothing listens.
        test::DataDir dir;
        WorkspaceOptions options(dir.path());
        options.setting = [](const std::string& key) -> std::string {
            if (key == "MailServer") return "127.0.0.1";
            if (key == "MailPort") return "1";
            if (key == "MailSender") return "alerts@example.com";
            return {};
        };
        // Queued to qApp, the call runs later from the main event loop, so the page's widgets are
        // not touched from wherever the mail queue reports the failure.
        options.alertPoster = [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        };
        // A second workspace, because the fixture's engine has its sender replaced by the recorder
        // and would report success.
        CWorkspace ws(std::move(options));
        Fixture f;
        CLivePage& page = f.Page();
        std::vector<std::string> errors;
        ws.SetAlertFailed([&](const std::string& error) {
            errors.push_back(error);
            page.AlertFailed(error);
        });
        // Sets the recipient directly in this engine, since the page belongs to the fixture's
        // workspace and its settings do not reach here.
        test::Poke(ws.LiveEngine()).Settings().AlertRecipient = "me@example.org";
        ws.LiveEngine().SendAlert("百家乐提醒", "已达到输预期金额");  // no listener attached
        // The wait also runs the event loop; without it the queued report would not be delivered.
        // Exactly one error must arrive within 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), size_t(1), 30000);
        QVERIFY(!errors[0].empty());
        QVERIFY(f.Log().contains("提醒邮件没有发出"));
        QVERIFY(page.Status()->text().contains("提醒邮件没有发出"));
    }

    void theTraceNeedsDetailAndTheLogIsCapped() {
        Fixture f;
        CLivePage& page = f.Page();
        // Level 2 is the trace. A trace line that arrives while the detail box is unchecked does
        // not appear in the log.
        page.OnLog(2, "事件:检测颜色相等");
        QVERIFY(!f.Log().contains("事件:"));
        page.Detail()->setChecked(true);
        page.OnLog(2, "事件:检测颜色相等");
        QVERIFY(f.Log().contains("事件:"));
        // Sends 50 lines more than the log holds, numbered from 0, so the newest is kLogLines +
        // 49. The block count must stop at the cap, and the newest line must be among those kept.
        for (int i = 0; i < CLivePage::kLogLines + 50; ++i) page.OnLog(1, "行 " + std::to_string(i));
        QCOMPARE(page.LogView()->document()->blockCount(), CLivePage::kLogLines);
        QVERIFY(f.Log().contains(QString("行 %1").arg(CLivePage::kLogLines + 49)));
    }
};

QTEST_MAIN(LivePageTest)
#include "livepage_test.moc"

// The shipped point file fits the practice table: the engine's own reading
// of pictures of the table finds its road and its betting period, a click at
// each action point lands on the control it names, and the bets the engine
// decides land on the table with the amounts and results it expects.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "engine/desktop.h"
#include "engine/harlowserver.h"
#include "tabletestutil.h"
#include "tablewindow.h"
#include "workspace/workspace.h"

using namespace vardane;
using namespace vardane::table;
using namespace vardane::table::test;

namespace {

const QString kShipped = QString(VARDANE_EXAMPLES) + "/platforms/" + kPracticePlatform + ".dat";

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<int> Results(const Road& road) {
    std::vector<int> out;
    for (const CRoadInfo& r : road) out.push_back(r.Result);
    return out;
}

class StepClock : public IEngineClock {
public:
    int64_t now = 1'700'000'000;
    int64_t NowSeconds() const override { return now; }
    void Sleep(int) override {}
};

// The table's window as the desktop: a picture of it is the game window,
// and clicks are mouse clicks on it.
class TableDesktop : public IDesktop {
public:
    explicit TableDesktop(CTableWindow& window) : m_window(window) {}
    std::unique_ptr<ImageWindow> picture;
    bool clicks = true;

    void Grab() { picture = std::make_unique<ImageWindow>(m_window.grab().toImage()); }
    std::string Unavailable() const override { return {}; }
    void FindWindows(std::vector<IGameWindow*>& out, const std::string& className) override {
        if (className == "NativeWindowClass" && picture) out.push_back(picture.get());
    }
    bool Click(int x, int y) override {
        if (clicks) QTest::mouseClick(&m_window, Qt::LeftButton, {}, QPoint(x, y));
        return true;
    }
    std::vector<DesktopWindow> ListWindows(const std::string&) override { return {}; }
    std::optional<WindowPicture> Picture(uint64_t) override { return std::nullopt; }

private:
    CTableWindow& m_window;
};

// Notes what the engine put on each bet area, and the empty readings of the road.
class TableObserver : public IEngineObserver {
public:
    explicit TableObserver(const CPracticeTable& table) : m_table(table) {}

    // Per coup of the table: the amount on each bet area (events 6, 7, 8).
    std::map<int64_t, std::map<int, int64_t>> placed;
    int emptyReadings = 0;

    void OnBetPlaced(const MsgPoint& area, uint32_t amount) override {
        placed[m_table.CoupNumber()][area.Event] += amount;
    }
    void OnEmptyReading() override { ++emptyReadings; }

private:
    const CPracticeTable& m_table;
};

// A workspace over a copy of the examples, with the shipped platforms loaded.
struct Examples {
    QTemporaryDir dir;
    std::unique_ptr<CWorkspace> ws;
    Examples() {
        for (const char* name : {"rules.json", "monerys.json", "strategys.json"})
            QFile::copy(QString(VARDANE_EXAMPLES) + "/" + name, dir.filePath(name));
        WorkspaceOptions options(dir.path().toStdString() + "/");
        options.setting = [](const std::string&) { return std::string(); };
        options.cookieFile = dir.filePath("cookies.txt").toStdString();
        ws = std::make_unique<CWorkspace>(options);
        ws->Load(false, nullptr);
        ws->Points().LoadAll("platforms", VARDANE_EXAMPLES);
    }
};

TableOptions Quick(uint64_t seed, int decks) {
    TableOptions o;
    o.Seed = seed;
    o.BetMs = 1000;
    o.CoupMs = 1000;
    o.Shoe.Decks = decks;
    return o;
}

}  // namespace

class TablePointsTest : public QObject {
    Q_OBJECT
private slots:
    void theShippedFileIsTheTablesLayout();
    void theProgramWritesTheSameFile();
    void theEngineReadsTheRoadAndTheBettingPeriod();
    void aFullShoeReadsToItsLastCell();
    void aClickOnEachActionPointLandsOnItsControl();
    void theEnginesBetsLandOnTheTable();
};

void TablePointsTest::theShippedFileIsTheTablesLayout() {
    QTemporaryDir dir;
    CMsgData generated = MakePracticePoints();
    QVERIFY(generated.ArchiveFile(dir.filePath("p.dat").toStdString(), true));
    const QByteArray shipped = ReadAll(kShipped);
    QVERIFY(!shipped.isEmpty());
    QCOMPARE(shipped, ReadAll(dir.filePath("p.dat")));

    Examples ex;
    const auto& platforms = ex.ws->Points().Platforms();
    QVERIFY(platforms.count(kPracticePlatform));
    const CMsgData& loaded = platforms.at(kPracticePlatform);
    QVERIFY2(loaded.LastError().empty(), loaded.LastError().c_str());
    QCOMPARE(loaded.ReadPoints.size(), size_t(TableLayout::kRoadCells));
    QCOMPARE(loaded.ReferencePoints.size(), size_t(3));
    // Every sampled spot (9 x 9 around the point) lies inside the window.
    const QRect client(QPoint(0, 0), TableLayout().Size);
    for (const auto* list : {&loaded.ActionPoints, &loaded.ReadPoints})
        for (const MsgPoint& p : *list) QVERIFY(client.contains(QRect(p.X - 4, p.Y - 4, 9, 9)));
}

void TablePointsTest::theProgramWritesTheSameFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("练习台.dat");
    QProcess program;
    program.start(VARDANE_TABLE, {"--write-points", path});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(ReadAll(path), ReadAll(kShipped));
}

void TablePointsTest::theEngineReadsTheRoadAndTheBettingPeriod() {
    Examples ex;
    CHarlowServer& engine = ex.ws->LiveEngine();
    CTableWindow window(Quick(21, 1), {});
    TableDesktop desktop(window);
    desktop.clicks = false;
    TableObserver listener(window.Table());
    StepClock clock;
    engine.SetClock(clock);
    engine.SetObserver(&listener);
    engine.SetDesktop(&desktop);
    EngineSettings settings;
    settings.PlatformName = kPracticePlatform;
    settings.AntiKickRounds = 1'000'000;
    QVERIFY(engine.SelectPlatform(settings, ex.ws->Points()));

    const CPracticeTable& table = window.Table();
    int opened = 0;
    auto tick = [&](bool phaseStart) {
        desktop.Grab();
        QCOMPARE(Results(engine.ReadRoad(*desktop.picture)), table.RoadResults());
        const bool first = table.BetsOpen() && phaseStart;
        QCOMPARE(engine.CaptureOnce(), first ? 1 : 0);
        QCOMPARE(engine.InBetting() == 1, table.BetsOpen());
        opened += first;
    };
    // Two ticks in every phase: at its start and halfway through.
    while (table.ShoeNumber() < 3) {
        tick(true);
        window.Advance(table.Left() / 2);
        tick(false);
        window.Advance(table.Left());
    }
    QCOMPARE(opened, int(table.CoupNumber()) - 1);
    // Reading an empty road with bets closed is an error to the engine: that
    // happens only while the first coup of each shoe is dealt.
    QCOMPARE(listener.emptyReadings, 2 * 3);
}

void TablePointsTest::aFullShoeReadsToItsLastCell() {
    Examples ex;
    CHarlowServer& engine = ex.ws->LiveEngine();
    EngineSettings settings;
    settings.PlatformName = kPracticePlatform;
    QVERIFY(engine.SelectPlatform(settings, ex.ws->Points()));
    CTableWindow window(Quick(4, 8), {});
    const CPracticeTable& table = window.Table();
    while (table.CoupInShoe() < table.CoupsInShoe()) window.Advance(table.Left());
    window.Advance(table.Left());  // bets close on the last coup
    window.Advance(table.Left());  // its result is on show
    QCOMPARE(table.CurrentPhase(), CPracticeTable::Phase::Result);
    QVERIFY(table.RoadResults().size() > 60);
    ImageWindow full(window.grab().toImage());
    QCOMPARE(Results(engine.ReadRoad(full)), table.RoadResults());

    window.Advance(table.Left());  // a new shoe: the road is empty again
    QCOMPARE(table.ShoeNumber(), uint64_t(1));
    ImageWindow fresh(window.grab().toImage());
    QVERIFY(engine.ReadRoad(fresh).empty());
}

void TablePointsTest::aClickOnEachActionPointLandsOnItsControl() {
    Examples ex;
    std::vector<MsgPoint> actions;
    ex.ws->Points().GetPoints(kPracticePlatform, actions, Action);
    QCOMPARE(actions.size(), size_t(11));
    Records rec;
    TableOptions o = Quick(2, 8);
    o.Chips = {5, 25, 125, 250, 2000};
    CTableWindow window(o, rec.Sink());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int lastChip = 0;
    for (const MsgPoint& p : actions) {
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(p.X, p.Y));
        const QJsonObject line = rec.last();
        const QByteArray what = QByteArray("event ") + QByteArray::number(p.Event);
        if (p.Event == 0 || p.Event == 10) {  // a lamp: no control
            QVERIFY2(line["click"].toArray() == QJsonArray({p.X, p.Y}), what);
        } else if (p.Event >= 1 && p.Event <= 5) {
            lastChip = o.Chips[p.Event - 1];
            QVERIFY2(line["chip"].toInt() == lastChip, what);
        } else if (p.Event >= 6 && p.Event <= 8) {
            QVERIFY2(line["bet"].toString() == SideName(Side(p.Event - 6)), what);
            QVERIFY2(line["amount"].toInt() == lastChip, what);
        } else {
            QCOMPARE(p.Event, 9);
            QVERIFY2(line.contains("confirm") && !line.contains("refused"), what);
        }
    }
    QCOMPARE(window.Table().Confirmed(Side::Banker), 2000);
    QCOMPARE(window.Table().Confirmed(Side::Player), 2000);
    QCOMPARE(window.Table().Confirmed(Side::Tie), 2000);
}

void TablePointsTest::theEnginesBetsLandOnTheTable() {
    Examples ex;
    CHarlowServer& engine = ex.ws->LiveEngine();
    Records rec;
    CTableWindow window(Quick(8, 8), rec.Sink());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TableDesktop desktop(window);
    TableObserver listener(window.Table());
    StepClock clock;
    engine.SetClock(clock);
    engine.SetObserver(&listener);
    engine.SetDesktop(&desktop);
    EngineSettings s;
    s.PlatformName = kPracticePlatform;
    s.StrategyName = "稳健跟龙";
    s.ChipValues = {10, 50, 100, 500, 1000};
    s.AntiKickRounds = 1'000'000;
    s.WinTarget = s.LossTarget = s.TurnoverTarget = 1'000'000'000;
    s.BankerCommission = 1;
    engine.SetRuleBook(ex.ws->RuleBook());
    QVERIFY(engine.SelectPlatform(s, ex.ws->Points()));
    QVERIFY(engine.SelectStrategy(s));

    const CPracticeTable& table = window.Table();
    const int64_t start = table.BalanceCents();
    while (table.CoupNumber() < 70) {
        desktop.Grab();
        engine.CaptureOnce();
        ++clock.now;
        if (table.CurrentPhase() == CPracticeTable::Phase::Result) {
            // Settled on both sides: the engine's profit is what the table paid.
            QCOMPARE(Results(engine.SessionRoad()), table.RoadResults());
            QCOMPARE(qRound64(engine.ExactProfit() * 100), table.BalanceCents() - start);
        }
        window.Advance(table.Left());
    }
    // Every bet the engine placed is what the table settled, coup by coup.
    std::map<int64_t, std::map<int, int64_t>> settled;
    for (const QJsonObject& line : rec.lines) {
        if (!line.contains("result")) continue;
        const QJsonObject bets = line["bets"].toObject();
        for (int s = 0; s < kSides; ++s)
            if (bets.contains(SideName(Side(s))))
                settled[line["coup"].toInt()][6 + s] = bets[SideName(Side(s))].toInteger();
    }
    QVERIFY(listener.placed.size() > 5);
    QCOMPARE(settled, listener.placed);
    QVERIFY(engine.ProfitHistory().size() >= listener.placed.size() - 1);
}

QTEST_MAIN(TablePointsTest)
#include "tablepoints_test.moc"

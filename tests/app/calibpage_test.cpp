// The calibration page (平台标定) against a scripted game window: points are
// added by clicking the window's picture, moved and deleted; the engine's
// own betting-period test and road reading run on the window; reference
// colours come from labelled read points; the point file it saves reads back
// equal through the point store and drives a live session.
#include "calibpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>

#include "apptestutil.h"
#include "fakedesktop.h"

using namespace vardane;

namespace {

constexpr RgbColor kRed{255, 0, 0}, kYellow{255, 255, 0};

struct Fixture {
    test::Stores stores;
    test::FakeDesktop desk;
    std::unique_ptr<CCalibPage> page;

    Fixture() {
        desk.table.layout = test::PracticeLayout();
        desk.table.open = true;
        desk.table.road = {1, 2, 3, 1};
        stores.services.desktop = &desk;
        page = std::make_unique<CCalibPage>(stores.services, nullptr);
    }
    bool Open(const QString& name) {
        page->Platforms()->setCurrentText(name);
        return page->OnOpenPlatform();
    }
    // Clicks `p` onto the picture as the kind, event and word it has.
    void Add(const MsgPoint& p) {
        page->KindBox()->setCurrentIndex(p.Kind);
        if (p.Kind == Action) page->EventBox()->setCurrentIndex(p.Event);
        if (p.Kind != Action) page->WordBox()->setCurrentIndex(p.Word);
        page->OnPictureClick(p.X, p.Y);
    }
    // Every action and read point of the practice layout, read points
    // labelled with the road the table shows.
    void AddLayout() {
        const CMsgData& layout = desk.table.layout;
        for (const MsgPoint& p : layout.ActionPoints) Add(p);
        for (size_t i = 0; i < layout.ReadPoints.size(); ++i) {
            MsgPoint p = layout.ReadPoints[i];
            p.Word = i < desk.table.road.size() ? desk.table.road[i] : 0;
            Add(p);
        }
    }
    std::string PointFile(const std::string& name) const {
        return stores.dir.path() + "platforms/" + name + ".dat";
    }
};

std::vector<std::pair<int, int>> Places(const std::vector<MsgPoint>& points) {
    std::vector<std::pair<int, int>> out;
    for (const MsgPoint& p : points) out.emplace_back(p.X, p.Y);
    return out;
}

}  // namespace

class CalibPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void clicksAddPointsWithTheirColoursAndTheyMoveAndGo() {
        Fixture f;
        QCOMPARE(f.page->Windows()->count(), 1);
        QVERIFY(f.page->OnTakePicture());
        QCOMPARE(f.page->Picture()->Width, f.desk.table.width);
        QVERIFY(f.Open("新台"));

        const MsgPoint& indicator = f.desk.table.layout.ActionPoints.front();
        f.Add(indicator);
        MsgPoint cell = f.desk.table.layout.ReadPoints.front();  // shows a banker
        cell.Word = 1;
        f.Add(cell);
        const CMsgData& work = f.page->Points();
        QCOMPARE(work.ActionPoints.size(), size_t(1));
        QCOMPARE(work.ActionPoints[0].Event, 0);
        QCOMPARE(work.ActionPoints[0].Color, kYellow);
        QCOMPARE(work.ActionPoints[0].Back, test::FakeTable::kBackground);
        QCOMPARE(work.ReadPoints.size(), size_t(1));
        QCOMPARE(work.ReadPoints[0].Color, kRed);
        QCOMPARE(work.ReadPoints[0].Word, 1);
        QCOMPARE(work.ReadPoints[0].Id, 1);
        QCOMPARE(f.page->Table()->rowCount(), 2);
        QVERIFY(f.page->Table()->item(1, 5)->text() == "255,0,0");

        // Moved onto the second cell (a player): new place, new colour.
        const MsgPoint& second = f.desk.table.layout.ReadPoints[1];
        f.page->Select(Read, 0);
        f.page->Arm(CCalibPage::Pending::Move);
        f.page->OnPictureClick(second.X, second.Y);
        QCOMPARE(Places(work.ReadPoints), Places({second}));
        QCOMPARE(work.ReadPoints[0].Color, (RgbColor{0, 0, 255}));
        // Another background: the sample now skips the cell's own colour.
        f.page->Arm(CCalibPage::Pending::Back);
        f.page->OnPictureClick(second.X, second.Y);
        QCOMPARE(work.ReadPoints[0].Back, (RgbColor{0, 0, 255}));
        QCOMPARE(work.ReadPoints[0].Color, (RgbColor{0, 0, 255}));  // every pixel skipped: the back
        // The selected point's word follows the box.
        f.page->WordBox()->setCurrentIndex(2);
        QCOMPARE(work.ReadPoints[0].Word, 2);

        f.page->Select(Action, 0);
        f.page->OnDelete();
        QVERIFY(work.ActionPoints.empty());
        QCOMPARE(f.page->Table()->rowCount(), 1);
        QVERIFY(f.page->Dirty());
    }

    void detectionRunsTheEnginesReadingOnTheWindow() {
        Fixture f;
        QVERIFY(f.page->OnTakePicture());
        QVERIFY(f.Open("练习桌"));
        f.AddLayout();
        f.page->OnMakeReferences();  // the colours of the labelled cells
        QCOMPARE(f.page->Points().ReferencePoints.size(), size_t(3));

        struct Case {
            bool open;
            std::vector<int> road;
        };
        for (const Case& c : {Case{true, {1, 2, 3, 1}}, Case{false, {1, 2, 3, 1, 2, 2}},
                              Case{true, {}}, Case{false, {3}}}) {
            f.desk.table.open = c.open;
            f.desk.table.road = c.road;
            QVERIFY(f.page->OnDetect());
            QCOMPARE(f.page->LastOpen(), c.open);
            std::vector<int> read;
            for (const CRoadInfo& r : f.page->LastRoad()) read.push_back(r.Result);
            QCOMPARE(read, c.road);
        }
        QVERIFY(f.page->Status()->text().contains("关闭"));

        // The window closes: said on the page, live detection stops.
        f.page->LiveCheck()->setChecked(true);
        f.desk.present = false;
        QVERIFY(!f.page->OnDetect());
        QVERIFY(f.page->Status()->text().contains("游戏窗口已关闭"));
    }

    void referenceColoursComeFromTheLabelledReadPoints() {
        Fixture f;
        QVERIFY(f.page->OnTakePicture());
        QVERIFY(f.Open("练习桌"));
        f.AddLayout();
        f.page->OnMakeReferences();
        std::map<int, RgbColor> colours;
        for (const MsgPoint& p : f.page->Points().ReferencePoints) colours[p.Word] = p.Color;
        QCOMPARE(colours, (std::map<int, RgbColor>{{1, kRed}, {2, {0, 0, 255}}, {3, {0, 255, 0}}}));
        QVERIFY(!f.page->Dirty());  // saved with them
    }

    void theSavedFileReadsBackEqualThroughThePointStore() {
        Fixture f;
        QVERIFY(f.page->OnTakePicture());
        QVERIFY(f.Open("练习桌"));
        f.AddLayout();
        f.page->OnMakeReferences();
        f.page->Select(Read, 11);
        f.page->OnDelete();
        QVERIFY(f.page->OnSave());
        QVERIFY(!f.page->Dirty());

        CMsgData back;
        QVERIFY(back.ArchiveFile(f.PointFile("练习桌"), false));
        const CMsgData& saved = f.page->Points();
        QCOMPARE(back.ActionPoints, saved.ActionPoints);
        QCOMPARE(back.ReadPoints, saved.ReadPoints);
        QCOMPARE(back.ReferencePoints, saved.ReferencePoints);
        QCOMPARE(back.ReadPoints.size(), size_t(11));
        // The store holds what was saved: the live page's engine uses it.
        CMsgData* stored = f.stores.msgs.Find("练习桌");
        QVERIFY(stored);
        QCOMPARE(stored->ReadPoints, saved.ReadPoints);

        // Saved again after a change: the same file, replaced.
        MsgPoint extra = f.desk.table.layout.ReadPoints.back();
        extra.Word = 0;
        f.Add(extra);
        QVERIFY(f.page->OnSave());
        CMsgData again;
        QVERIFY(again.ArchiveFile(f.PointFile("练习桌"), false));
        QCOMPARE(again.ReadPoints.size(), size_t(12));
        QCOMPARE(again.ReadPoints.back().Id, 13);  // numbered after the deleted 12
    }

    void aNameThatIsNoFileNameIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        for (const char* name : {"../外面", "a/b", ".隐藏", "c:d", "a\\b"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void aNameThatIsNoFileNameIsRefused() {
        QFETCH(QString, name);
        Fixture f;
        QVERIFY(f.page->OnTakePicture());
        QVERIFY(!f.Open(name));
        QVERIFY(f.page->PlatformName().empty());
        QVERIFY(f.page->Status()->text().contains("平台名不可用"));
        QVERIFY(!f.page->OnSave());
        QVERIFY(!QDir(f.stores.dir.file("platforms")).exists() ||
                QDir(f.stores.dir.file("platforms")).isEmpty());
    }

    void withoutAWindowOrADesktopThePageSaysWhy() {
        Fixture f;
        f.desk.present = false;
        f.page->RefreshPage();
        QVERIFY(f.page->Status()->text().contains("没有打开的游戏窗口"));
        QVERIFY(!f.page->OnTakePicture());

        f.stores.services.desktop = nullptr;
        f.stores.services.desktopMissing = "没有桌面";
        f.page->RefreshPage();
        QVERIFY(f.page->Status()->text().contains("无法标定：没有桌面"));
    }
};

QTEST_MAIN(CalibPageTest)
#include "calibpage_test.moc"

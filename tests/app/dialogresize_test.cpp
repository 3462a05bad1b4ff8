// Anchoring of page controls by the resize maps, and the name dialog.
#include "dialogresize.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <set>

#include "apptestutil.h"
#include "commonaddnamedlg.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "labpage.h"
#include "monerydlg.h"
#include "pagelogin.h"
#include "ruledlg.h"
#include "sharedlg.h"
#include "strategydlg.h"
#include "test2dlg.h"
#include "testdlg.h"

using namespace vardane;

namespace {
// Builds pages inside a shown host widget, reads the rectangles of their controls, resizes the
// page and compares the new rectangles with the old ones shifted or stretched by the same amount.
// Expected places are thus relative to the layout found at run time, not fixed coordinates. The
// resize maps are also checked against the controls and the recorded data, and the name dialog is
// run modally with its input queued beforehand. Pages are declared after the fixture, so they are
// destroyed before the host and leave it as children in time.
struct Fixture {
    test::Stores stores;
    AppContext& services = stores.services;
    QWidget host;
    // Hidden widgets get their resize events only when shown.
    Fixture() { host.show(); }
};

// The rectangle is relative to the control's parent. The id must belong to a control of the page,
// because GetDlgItem gives null for a missing one and the result is dereferenced here.
QRect Geo(CDialogResize& page, int id) {
    return page.GetDlgItem(id)->geometry();
}
}  // namespace

class DialogResizeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void growingTheRulePageMovesAndStretchesAnchoredControls() {
        Fixture f;
        CRuleDlg page(f.services, &f.host);
        page.show();
        const QSize size0 = page.size();
        const std::initializer_list<int> all = {
            CRuleDlg::kEditor,    CRuleDlg::kSave,       CRuleDlg::kCancel,
            CRuleDlg::kApply,     CRuleDlg::kAdd,        CRuleDlg::kRename,
            CRuleDlg::kDelete,    CRuleDlg::kList,       CRuleDlg::kListGroup,
            CRuleDlg::kInfoGroup, CRuleDlg::kNoRecovery, CRuleDlg::kRecoverOnHit,
            CRuleDlg::kIgnoreTie, CRuleDlg::kText,       CRuleDlg::kFormat};
        // Taken before the resize, as every expectation below is an offset from these rectangles.
        std::map<int, QRect> before;
        for (int id : all) before[id] = Geo(page, id);
        page.resize(size0 + QSize(100, 50));

        // The text box and its format panel widen and heighten by 100 × 50
        // together; each grows.
        const QSize text = before[CRuleDlg::kText].size();
        const QSize format = before[CRuleDlg::kFormat].size();
        // Adjusting just the last two values keeps the top-left corner and moves the right and
        // bottom edges: a 200 × 80 control would become 300 × 130. The translated calls below keep
        // the size and move the corner instead.
        for (int id : std::initializer_list<int>{CRuleDlg::kEditor, CRuleDlg::kInfoGroup})
            QCOMPARE(Geo(page, id), before[id].adjusted(0, 0, 100, 50));
        QCOMPARE(Geo(page, CRuleDlg::kText).height(), text.height() + 50);
        QCOMPARE(Geo(page, CRuleDlg::kFormat).height(), format.height() + 50);
        // The two controls share the 100 extra pixels of width, so each is asked only to grow,
        // while both take the full 50 in height.
        QVERIFY(Geo(page, CRuleDlg::kText).width() > text.width());
        QVERIFY(Geo(page, CRuleDlg::kFormat).width() > format.width());
        // 保存, 取消 and 修改 follow the bottom-right corner.
        for (int id : {CRuleDlg::kSave, CRuleDlg::kCancel, CRuleDlg::kApply})
            QCOMPARE(Geo(page, id), before[id].translated(100, 50));
        // 增加 / 编辑 / 删除 and the options move down only, keeping their height.
        for (int id : {CRuleDlg::kAdd, CRuleDlg::kRename, CRuleDlg::kDelete})
            QCOMPARE(Geo(page, id), before[id].translated(0, 50));
        for (int id : {CRuleDlg::kNoRecovery, CRuleDlg::kRecoverOnHit, CRuleDlg::kIgnoreTie})
            QCOMPARE(Geo(page, id), before[id].translated(0, 50));
        // The list and its frame grow downwards only.
        for (int id : std::initializer_list<int>{CRuleDlg::kList, CRuleDlg::kListGroup})
            QCOMPARE(Geo(page, id), before[id].adjusted(0, 0, 0, 50));
    }

    void everyResizeMapNamesEachControlOnce() {
        // One entry per control, and every entry names a control the page has.
        Fixture f;
        CRuleDlg rules(f.services, &f.host);
        CMoneryDlg stakes(f.services, &f.host);
        CStrategyDlg strategies(f.services, &f.host);
        CTestDlg tests(f.services, &f.host);
        CTest2Dlg tables(f.services, &f.host);
        CPageLogin login(f.services, &f.host);
        CShareDlg shares(f.services, &f.host);
        CLabPage lab(f.services, &f.host);
        for (CDialogResize* page : std::initializer_list<CDialogResize*>{
                 &rules, &stakes, &strategies, &tests, &tables, &login, &shares, &lab}) {
            // Started afresh for each page, since ids need to be unique within one page only.
            std::set<int> seen;
            for (const ResizeMapEntry& e : page->GetResizeMap()) {
                // The entry with id -1 ends a map and names no control.
                if (e.id == -1) break;
                // The insert reports false for an id already seen, which is how a double entry
                // fails; the object name tells which page it was.
                QVERIFY2(seen.insert(e.id).second, qPrintable(page->objectName()));
                QVERIFY2(page->GetDlgItem(e.id) != nullptr, qPrintable(page->objectName()));
            }
            // The size grip is recorded without having a map entry, hence one more record on the
            // pages that have it.
            QCOMPARE(page->ResizeData().size(), seen.size() + (page->HasGripper() ? 1 : 0));
        }
    }

    void shrinkingMovesAnchoredControlsAboveTheirRecordedPlaces() {
        Fixture f;
        CTestDlg page(f.services, &f.host);
        page.show();
        const QRect ok = Geo(page, CTestDlg::kConfirm);
        const QRect random = Geo(page, CTestDlg::kRandom);
        // Smaller than the recorded size, so the offsets turn negative: the confirm button follows
        // the corner by -40 and -30, the random button follows the bottom edge alone.
        page.resize(page.size() - QSize(40, 30));
        QCOMPARE(Geo(page, CTestDlg::kConfirm), ok.translated(-40, -30));
        QCOMPARE(Geo(page, CTestDlg::kRandom), random.translated(0, -30));
    }

    void aSecondInitResizeRecordsTheCurrentLayout() {
        Fixture f;
        CTestDlg page(f.services, &f.host);
        page.show();
        const QRect ok = Geo(page, CTestDlg::kConfirm);
        // Moved by hand and then recorded anew. The later growth of 20 × 10 starts from the moved
        // place, giving -10 + 20 = 10 and -5 + 10 = 5; the first record would have put the button
        // at 20 and 10.
        page.GetDlgItem(CTestDlg::kConfirm)->move(ok.topLeft() + QPoint(-10, -5));
        page.InitResize(false, true);
        page.resize(page.size() + QSize(20, 10));
        QCOMPARE(Geo(page, CTestDlg::kConfirm), ok.translated(10, 5));
        // One less than the map because of its end entry. The second call replaces the records;
        // appending would have doubled them.
        QCOMPARE(page.ResizeData().size(), page.GetResizeMap().size() - 1);
    }

    void theStrategyPageHasASizeGripRecordedFirst() {
        Fixture f;
        CStrategyDlg page(f.services, &f.host);
        page.show();
        QVERIFY(page.HasGripper());
        QCOMPARE(page.ResizeData().front().id, kSizeGripId);
        QCOMPARE(page.ResizeData().front().flags,
                 RESIZE_MOVE_X | RESIZE_MOVE_Y | RESIZE_REPAINT | RESIZE_GRIPPER);
        // The grip stays in the bottom-right corner, so it travels by the full growth in both
        // directions.
        const QRect grip = Geo(page, kSizeGripId);
        page.resize(page.size() + QSize(30, 20));
        QCOMPARE(Geo(page, kSizeGripId), grip.translated(30, 20));
        CTestDlg test(f.services, &f.host);
        QVERIFY(!test.HasGripper());
        QVERIFY(!test.GetDlgItem(kSizeGripId));
    }

    void theGripHidesWhileThePageIsMaximised() {
        Fixture f;
        CStrategyDlg page(f.services, nullptr);  // a window of its own
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QWidget* grip = page.GetDlgItem(kSizeGripId);
        QVERIFY(grip->isVisible());
        page.showMaximized();
        // The window system may apply the new state later, so the test waits for it instead of
        // checking at once.
        QTRY_VERIFY(!grip->isVisible());
        page.showNormal();
        QTRY_VERIFY(grip->isVisible());
        // As a window it cannot be made smaller than when it was laid out.
        QCOMPARE(page.minimumSize(), page.InitialClientSize());
    }

    void missingControlsInAMapAreSkipped() {
        struct Page : CDialogResize {
            using CDialogResize::CDialogResize;
            // Covers three cases in one map: 7 has no control, 8 is a normal entry, and 9 has a
            // control but stands behind the end entry.
            std::vector<ResizeMapEntry> GetResizeMap() const override {
                return {{7, RESIZE_SIZE_X}, {8, RESIZE_MOVE_Y}, {-1, 0}, {9, RESIZE_MOVE_X}};
            }
        };
        QWidget host;
        host.show();
        Page page(&host);
        // Sized before InitResize, which records 100 as the starting height; at 130 control 8 then
        // moves from 60 to 90.
        page.resize(200, 100);
        // The buttons are children of the page, which deletes them with itself.
        page.AddControl(8, new QPushButton(&page), 10, 60, 50, 20);
        page.AddControl(9, new QPushButton(&page), 10, 10, 50, 20);
        page.InitResize(false, false);
        page.show();
        QCOMPARE(page.ResizeData().size(), size_t(1));  // 7 is missing, 9 lies past the end entry
        page.resize(200, 130);
        QCOMPARE(page.GetDlgItem(8)->geometry(), QRect(10, 90, 50, 20));
        QCOMPARE(page.GetDlgItem(9)->geometry(), QRect(10, 10, 50, 20));
    }

    void nameDialogTakesTheNameAsTypedAndShowsTheCaption() {
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        CCommonAddNameDlg dlg(&owner);
        dlg.m_strCaption = QStringLiteral("编辑");
        dlg.m_strName = QStringLiteral("old");
        QString seenTitle, seenText;
        // Queued before exec, which blocks in its own event loop; the lambda runs inside that
        // loop, reads the dialog while it is open and ends it by the click.
        QTimer::singleShot(0, &dlg, [&] {
            seenTitle = dlg.windowTitle();
            seenText = dlg.NameEdit()->text();
            dlg.NameEdit()->setText(QStringLiteral("  新 名字 "));
            dlg.OkButton()->click();
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(seenTitle, QStringLiteral("编辑"));
        QCOMPARE(seenText, QStringLiteral("old"));
        // The spaces around and inside the name survive, so any trimming is left to the caller.
        QCOMPARE(dlg.m_strName, QStringLiteral("  新 名字 "));

        CCommonAddNameDlg plain(&owner);
        QTimer::singleShot(0, &plain, [&] {
            seenTitle = plain.windowTitle();
            plain.NameEdit()->setText(QStringLiteral("x"));
            // Cancelling drops the typed text: the member keeps the empty name it started with.
            // With no caption set, the title is the program's name.
            plain.CancelButton()->click();
        });
        QCOMPARE(plain.exec(), int(QDialog::Rejected));
        QCOMPARE(seenTitle, QStringLiteral("Vardane"));
        QVERIFY(plain.m_strName.isEmpty());
    }
};

QTEST_MAIN(DialogResizeTest)
#include "dialogresize_test.moc"

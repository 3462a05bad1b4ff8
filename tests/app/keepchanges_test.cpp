// Nothing applied on the editor pages is lost without a question: closing the
// main window or leaving a page whose working copy differs from its store asks
// 保存 / 放弃 / 取消, and the status bar says what 修改 and 保存 did.
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "appmessages.h"
#include "apptestutil.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "mainfrm.h"
#include "modaldriver.h"
#include "monerydlg.h"
#include "ruledlg.h"
#include "strategydlg.h"
#include "testdlg.h"
#include "tradview.h"

using namespace vardane;

namespace {

const std::vector<std::string> kSaveDiscardStay = {"保存", "放弃", "取消"};

void Click(CDialogResize* page, int id) {
    static_cast<QPushButton*>(page->GetDlgItem(id))->click();
}

void Select(QTreeWidget* list, const QString& name) {
    const auto found = list->findItems(name, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(found.front()).center());
    QVERIFY(found.front()->isSelected());
}

CRule OneLineRule(const std::string& name) {
    CRule rule;
    rule.Name = name;
    CRuleDirectory line;
    line.eKeys[0] = Banker;
    line.eBuys[0] = Player;
    rule.Directorys.push_back(line);
    return rule;
}

// The lines of rule `name` as rules.json holds them now.
size_t LinesOnDisk(const std::string& path, const std::string& name) {
    CRuleManager reread(path);
    if (!reread.Load()) return 0;
    CRule rule;
    return reread.FindByName(name, rule) ? rule.Directorys.size() : 0;
}

// The main window over a fresh folder holding rule "a" (庄=闲), with the rule
// page shown and a second line applied to "a" with 修改.
struct Fixture {
    test::Stores stores;
    AppMessageRecorder messages;
    std::unique_ptr<CMainFrame> frame;
    CTradView* nav = nullptr;
    CRuleDlg* page = nullptr;

    Fixture() {
        stores.rules.SetAll({OneLineRule("a")});
        frame = std::make_unique<CMainFrame>(stores.services);
        frame->resize(1100, 800);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        nav = frame->NavigationView();
        page = nav->m_pageRule;
        nav->ShowPage(1);
        Select(page->List(), "a");
        page->TextBox()->setPlainText("庄=闲\n闲闲=庄");
        Click(page, CRecordPage::kApply);
        QCOMPARE(page->WorkingCopy()[0].Directorys.size(), size_t{2});
    }
};

}  // namespace

class KeepChangesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    // 保存 writes the file and closes, 放弃 closes and leaves the file, 取消
    // keeps the window with the change still applied.
    void closingTheWindowWithAppliedEditsAsks_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<size_t>("linesOnDisk");
        QTest::newRow("save") << "保存" << true << size_t{2};
        QTest::newRow("discard") << "放弃" << true << size_t{1};
        QTest::newRow("stay") << "取消" << false << size_t{1};
    }

    void closingTheWindowWithAppliedEditsAsks() {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        QFETCH(size_t, linesOnDisk);
        Fixture f;
        // A strategy deleted on its page is one more unsaved change.
        f.stores.strategies.SetAll({CStrategy{"s", {}}});
        CStrategyDlg* strategies = f.nav->m_pageStrategy;
        strategies->ShownFromTree();  // hidden: reads the store without being shown
        strategies->StrategyList()->topLevelItem(0)->setSelected(true);
        Click(strategies, CStrategyDlg::kDelete);
        QVERIFY(strategies->HasUnsavedChanges());

        f.stores.prompt.Answer(answer.toStdString());
        QCOMPARE(f.frame->close(), closes);
        QCOMPARE(f.frame->isVisible(), !closes);
        QCOMPARE(f.stores.prompt.asked().size(), size_t{1});
        const Question& q = f.stores.prompt.asked()[0];
        QCOMPARE(q.buttons, kSaveDiscardStay);
        QVERIFY2(q.text.find("投注公式：“a”") != std::string::npos, q.text.c_str());
        QVERIFY2(q.text.find("策略配置：“s”") != std::string::npos, q.text.c_str());
        QCOMPARE(LinesOnDisk(f.stores.rules.Path(), "a"), linesOnDisk);
        CStrategyManager onDisk(f.stores.strategies.Path());
        QVERIFY(onDisk.Load());
        QCOMPARE(onDisk.Count(), size_t{answer == "保存" ? 0u : 1u});
        if (!closes) QCOMPARE(f.page->WorkingCopy()[0].Directorys.size(), size_t{2});
        QVERIFY(f.messages.entries().empty());
    }

    void closingWithNothingUnsavedAsksNothing() {
        Fixture f;
        Click(f.page, CRecordPage::kSave);
        QVERIFY(f.frame->close());
        QVERIFY(f.stores.prompt.asked().empty());
    }

    // Typed text not yet applied is settled first (its own question), then
    // the applied change is asked about.
    void closingSettlesTypedTextFirst() {
        Fixture f;
        f.page->TextBox()->setPlainText("庄=闲\n闲闲=庄\n和=和");
        f.stores.prompt.Answer("应用");
        f.stores.prompt.Answer("保存");
        QVERIFY(f.frame->close());
        QCOMPARE(f.stores.prompt.asked().size(), size_t{2});
        QCOMPARE(f.stores.prompt.asked()[1].buttons, kSaveDiscardStay);
        QCOMPARE(LinesOnDisk(f.stores.rules.Path(), "a"), size_t{3});
    }

    // The page reads its store again when it is shown, so leaving it with
    // applied edits asks first: 取消 stays, 放弃 drops them, 保存 writes them.
    void leavingAPageWithAppliedEditsAsks_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("pageAfter");
        QTest::addColumn<size_t>("linesOnDisk");
        QTest::addColumn<size_t>("linesInCopy");  // after coming back to the page
        QTest::newRow("save") << "保存" << 2 << size_t{2} << size_t{2};
        QTest::newRow("discard") << "放弃" << 2 << size_t{1} << size_t{1};
        QTest::newRow("stay") << "取消" << 1 << size_t{1} << size_t{2};
    }

    void leavingAPageWithAppliedEditsAsks() {
        QFETCH(QString, answer);
        QFETCH(int, pageAfter);
        QFETCH(size_t, linesOnDisk);
        QFETCH(size_t, linesInCopy);
        Fixture f;
        f.stores.prompt.Answer(answer.toStdString());
        f.nav->ShowPage(2);
        QCOMPARE(f.nav->VisiblePage(), pageAfter);
        QCOMPARE(f.stores.prompt.asked().size(), size_t{1});
        const Question& q = f.stores.prompt.asked()[0];
        QCOMPARE(q.buttons, kSaveDiscardStay);
        QVERIFY2(q.text.find("投注公式：“a”") != std::string::npos, q.text.c_str());
        QVERIFY2(q.text.find("rules.json") != std::string::npos, q.text.c_str());
        QCOMPARE(LinesOnDisk(f.stores.rules.Path(), "a"), linesOnDisk);
        f.nav->ShowPage(1);
        QCOMPARE(f.page->WorkingCopy()[0].Directorys.size(), linesInCopy);
        // Nothing is pending any more, or the user stayed with it: no second question.
        QCOMPARE(f.stores.prompt.asked().size(), size_t{answer == "取消" ? 2u : 1u});
    }

    void theStrategyPageAsksBeforeItsCancelHidesIt() {
        test::Stores stores;
        stores.strategies.SetAll({CStrategy{"s", {}}, CStrategy{"t", {}}});
        QWidget host;
        host.resize(900, 260);
        CStrategyDlg page(stores.services, &host);
        host.show();
        Select(page.StrategyList(), "t");
        Click(&page, CStrategyDlg::kDelete);
        stores.prompt.Answer("取消");
        Click(&page, CStrategyDlg::kCancel);
        QVERIFY(page.isVisible());
        QVERIFY(page.HasUnsavedChanges());
        stores.prompt.Answer("保存");
        Click(&page, CStrategyDlg::kCancel);
        QVERIFY(!page.isVisible());
        QCOMPARE(stores.prompt.asked().size(), size_t{2});
        QVERIFY2(stores.prompt.texts()[1].find("策略配置：“t”") != std::string::npos,
                 stores.prompt.texts()[1].c_str());
        CStrategyManager reread(stores.strategies.Path());
        QVERIFY(reread.Load());
        QCOMPARE(reread.Count(), size_t{1});
    }

    // 修改 and 保存 say on the status bar which record changed and which file
    // got it.
    void theStatusBarSaysWhatApplyAndSaveDid() {
        Fixture f;
        QCOMPARE(f.frame->StatusText(),
                 QStringLiteral("已修改投注公式“a”，尚未保存：按“保存”写入 rules.json"));
        Click(f.page, CRecordPage::kSave);
        QCOMPARE(f.frame->StatusText(),
                 QStringLiteral("已保存投注公式到 %1（改动：“a”）")
                     .arg(QString::fromStdString(f.stores.rules.Path())));
        Click(f.page, CRecordPage::kSave);
        QVERIFY(f.frame->StatusText().endsWith(QStringLiteral("（没有改动）")));

        // The stake page says the same of its records and file.
        f.nav->ShowPage(2);
        CMoneryDlg* stakes = f.nav->m_pageMonery;
        test::AnswerName("平注");
        Click(stakes, CMoneryDlg::kAdd);
        stakes->TextBox()->setPlainText("1=10=1=1");
        Click(stakes, CRecordPage::kApply);
        QCOMPARE(f.frame->StatusText(),
                 QStringLiteral("已修改注码公式“平注”，尚未保存：按“保存”写入 monerys.json"));
        Click(stakes, CRecordPage::kSave);
        QCOMPARE(f.frame->StatusText(),
                 QStringLiteral("已保存注码公式到 %1（改动：“平注”）")
                     .arg(QString::fromStdString(f.stores.moneys.Path())));

        // The random-test page: 修改 names the road and the file 确定 writes.
        f.stores.tests.SetAll({CTest{"r", "庄"}});
        f.nav->ShowPage(4);
        CTestDlg* tests = f.nav->m_pageTest;
        tests->DiscardChanges();  // read the store written above
        Select(tests->List(), "r");
        tests->TextBox()->setPlainText("庄闲");
        Click(tests, CTestDlg::kApply);
        QCOMPARE(f.frame->StatusText(),
                 QStringLiteral("已修改路单“r”，尚未保存：按“确定”写入 Tests.dat"));
        QVERIFY(f.messages.entries().empty());
    }
};

QTEST_MAIN(KeepChangesTest)
#include "keepchanges_test.moc"

// A rule, a stake progression and a strategy written from scratch on the
// pages of the navigation view, then replayed: what 保存 stores is what the
// replay uses.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "appmessages.h"
#include "apptestutil.h"
#include "engine/harlowserver.h"
#include "engine/replay.h"
#include "modaldriver.h"
#include "monerydlg.h"
#include "ruledlg.h"
#include "strategyadddlg.h"
#include "strategydlg.h"
#include "tradview.h"

using namespace vardane;
using test::Control;
using test::OnNextModal;

namespace {
void Click(CDialogResize* page, int id) {
    static_cast<QPushButton*>(page->GetDlgItem(id))->click();
}
}  // namespace

class EditorFlowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void aStrategyWrittenOnThePagesReplaysAndFollowsEachSave() {
        test::Stores stores;
        AppMessageRecorder messages;
        CTradView view(stores.services);
        view.resize(900, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Road rule: after two bankers bet banker.
        view.ShowPage(1);
        test::AnswerName("跟庄");
        Click(view.m_pageRule, CRuleDlg::kAdd);
        view.m_pageRule->TextBox()->setPlainText("#两庄跟庄\n庄庄=庄");
        Click(view.m_pageRule, CRecordPage::kApply);
        Click(view.m_pageRule, CRecordPage::kSave);
        // Stake: flat 10.
        view.ShowPage(2);
        test::AnswerName("平注");
        Click(view.m_pageMonery, CMoneryDlg::kAdd);
        view.m_pageMonery->TextBox()->setPlainText("1=10=1=1");
        Click(view.m_pageMonery, CRecordPage::kApply);
        Click(view.m_pageMonery, CRecordPage::kSave);
        // Strategy with one step naming both, chosen from the combo boxes.
        view.ShowPage(3);
        test::AnswerName("跟庄策略");
        Click(view.m_pageStrategy, CStrategyDlg::kAdd);
        OnNextModal([](QWidget* dlg) {
            auto* rules = Control<QComboBox>(dlg, CStrategyAddDlg::kRule);
            auto* stakes = Control<QComboBox>(dlg, CStrategyAddDlg::kMonery);
            QCOMPARE(rules->count(), 1);
            QCOMPARE(stakes->count(), 1);
            rules->setCurrentIndex(0);
            stakes->setCurrentIndex(0);
            Control<QPushButton>(dlg, CStrategyAddDlg::kOk)->click();
        });
        Click(view.m_pageStrategy, CStrategyDlg::kStepAdd);
        Click(view.m_pageStrategy, CStrategyDlg::kSave);
        QVERIFY(messages.entries().empty());

        CHarlowServer engine(stores.ws.RuleBook());
        const std::string road = "庄庄庄庄闲庄庄庄闲闲庄庄庄";
        const ReplayResult first = Replay(engine, "跟庄策略", road, 0);
        QVERIFY(first.Selected);
        QVERIFY(first.Figures.Wins + first.Figures.Losses > 0);
        QVERIFY(first.TotalProfit != 0);

        // Doubling the stake on the stake page and saving doubles the curve.
        view.ShowPage(2);
        QTreeWidget* list = view.m_pageMonery->List();
        list->topLevelItem(0)->setSelected(true);
        view.m_pageMonery->TextBox()->setPlainText("1=20=1=1");
        Click(view.m_pageMonery, CRecordPage::kApply);
        Click(view.m_pageMonery, CRecordPage::kSave);
        engine.SetRuleBook(stores.ws.RuleBook());  // the saved rules, as the chart's replay takes them
        const ReplayResult second = Replay(engine, "跟庄策略", road, 0);
        QVERIFY(second.Selected);
        QCOMPARE(second.Figures.Wins, first.Figures.Wins);
        QCOMPARE(second.TotalProfit, 2 * first.TotalProfit);
        QVERIFY(messages.entries().empty());
    }
};

QTEST_MAIN(EditorFlowTest)
#include "editorflow_test.moc"

// The editors explain themselves: a format panel beside each editor, new
// records that start from content that replays, and a refused text that
// points at its line.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "appmessages.h"
#include "apptestutil.h"
#include "config/ruletext.h"
#include "editorformats.h"
#include "engine/harlowserver.h"
#include "engine/replay.h"
#include "modaldriver.h"
#include "monerydlg.h"
#include "ruledlg.h"
#include "strategydlg.h"
#include "tradview.h"

using namespace vardane;

namespace {

// The click runs the button's slots before it returns, so a dialog the button opens must have its
// answer set up beforehand. A disabled button ignores the call. The cast is unchecked: `id` must
// name a QPushButton on that page.
void Click(CDialogResize* page, int id) {
    static_cast<QPushButton*>(page->GetDlgItem(id))->click();
}

// `geometry()` is relative to the direct parent, so widgets nested in different containers could
// not be compared by it. Mapping through `page`, which must be an ancestor of `w`, gives them one
// coordinate system.
QRect InPage(QWidget* page, QWidget* w) {
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

}  // namespace

class EditorHelpTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once, before the first test function.
    void initTestCase() { test::InitAppEnvironment(); }

    // Each editor page shows its format to the right of what is edited, inside
    // the page, and the panel takes a share of any width the page gains.
    void eachEditorShowsItsFormatBesideIt_data() {
        // Column names and types must match the QFETCH calls of the test function. That is why the
        // enum ids below are cast to int.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("editorId");
        QTest::addColumn<QStringList>("mentions");
        QTest::newRow("road rules")
            << 1 << int(CRuleDlg::kText)
            << QStringList{"形态=投注", "形态", "投注", "停", "例", "不回揽", "中回揽", "错回揽",
                           "遇和不计", "#"};
        QTest::newRow("stake rules")
            << 2 << int(CMoneryDlg::kText)
            << QStringList{"序号=金额=赢跳到序号=输跳到序号", "1=10=1=2", "例", "分层",
                           "分层赢次数", "分层输次数", "第一行"};
        QTest::newRow("strategies")
            << 3 << int(CStrategyDlg::kSteps)
            << QStringList{"序号", "路单", "注码", "赢跳转序号", "输跳转序号", "例", "第一个步骤"};
    }

    void eachEditorShowsItsFormatBesideIt() {
        QFETCH(int, page);
        QFETCH(int, editorId);
        QFETCH(QStringList, mentions);
        test::Stores stores;
        CTradView view(stores.services);
        view.resize(1000, 220);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.ShowPage(page);
        CDialogResize* p = view.Page(page);
        auto* panel = qobject_cast<QTextBrowser*>(p->GetDlgItem(CRecordPage::kFormat));
        QWidget* editor = p->GetDlgItem(editorId);
        // The cast yields null for a control of another type, so both pointers are checked before
        // use.
        QVERIFY(panel && editor);
        QVERIFY(panel->isVisible() && editor->isVisible());
        const QRect panelRect = InPage(p, panel);
        const QRect editorRect = InPage(p, editor);
        QVERIFY(p->rect().contains(panelRect));
        // `QRect::right()` is left + width - 1, the last column inside, so a panel starting
        // directly after the editor still passes. The next check wants their vertical ranges to
        // overlap, which rules out a panel placed below.
        QVERIFY(panelRect.left() > editorRect.right());
        QVERIFY(panelRect.top() < editorRect.bottom() && editorRect.top() < panelRect.bottom());
        const QString text = panel->toPlainText();
        for (const QString& m : mentions) QVERIFY2(text.contains(m), qPrintable(m));

        const int panelWidth = panel->width(), editorWidth = editor->width();
        view.resize(1400, 300);
        // The new layout may arrive only through the event loop, so this check retries until the
        // panel has grown; the checks after it then see the settled geometry.
        QTRY_VERIFY(panel->width() > panelWidth);
        QVERIFY(editor->width() > editorWidth);
        QVERIFY(p->rect().contains(InPage(p, panel)));
    }

    // A new road rule, stake rule and strategy, each saved as it starts,
    // make a strategy that replays and bets.
    void newRecordsStartFromContentThatReplays() {
        test::Stores stores;
        AppMessageRecorder messages;
        CTradView view(stores.services);
        view.resize(1000, 260);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // The order matters: the new strategy's first step names a rule and a stake, so both are
        // saved before the strategy is added. Each page is also saved before the next is shown,
        // since leaving applied edits behind would raise a question.
        view.ShowPage(1);
        test::AnswerName("新规则");
        Click(view.m_pageRule, CRuleDlg::kAdd);
        // `toPlainText()` separates lines with \n alone, so the template's \r\n is reduced before
        // comparing.
        QCOMPARE(view.m_pageRule->TextBox()->toPlainText(),
                 QString::fromUtf8(kRuleTemplate).replace("\r\n", "\n"));
        // The text shown applies as it stands.
        Click(view.m_pageRule, CRecordPage::kApply);
        Click(view.m_pageRule, CRecordPage::kSave);
        view.ShowPage(2);
        test::AnswerName("新注码");
        Click(view.m_pageMonery, CMoneryDlg::kAdd);
        QCOMPARE(view.m_pageMonery->TextBox()->toPlainText(),
                 QString::fromUtf8(kStakeTemplate).replace("\r\n", "\n"));
        Click(view.m_pageMonery, CRecordPage::kApply);
        Click(view.m_pageMonery, CRecordPage::kSave);
        view.ShowPage(3);
        test::AnswerName("新策略");
        Click(view.m_pageStrategy, CStrategyDlg::kAdd);
        QCOMPARE(view.m_pageStrategy->StepList()->topLevelItemCount(), 1);
        Click(view.m_pageStrategy, CStrategyDlg::kSave);
        QVERIFY(messages.entries().empty());
        QVERIFY(stores.prompt.asked().empty());

        CStrategy saved;
        // Read from the store rather than the page's working copy, so this proves that saving
        // delivered the step.
        QVERIFY(stores.strategies.FindByName("新策略", saved));
        QCOMPARE(saved.Directorys.size(), size_t{1});
        QCOMPARE(saved.Directorys[0].Rule, std::string("新规则"));
        QCOMPARE(saved.Directorys[0].Monery, std::string("新注码"));
        CHarlowServer engine(stores.ws.RuleBook());
        // Thirteen hands with several changes of side. At least four settled bets are required,
        // because a strategy that is merely selected could still never bet.
        const ReplayResult result = Replay(engine, "新策略", "庄庄庄闲闲闲庄庄闲闲庄庄庄", 0);
        QVERIFY(result.Selected);
        QVERIFY(result.Figures.Wins + result.Figures.Losses >= 4);
        QVERIFY(messages.entries().empty());
    }

    void aNewStrategyWithoutRulesStartsEmpty() {
        test::Stores stores;
        QWidget host;
        CStrategyDlg page(stores.services, &host);
        test::AnswerName("空");
        Click(&page, CStrategyDlg::kAdd);
        // The record itself is still added; with no rule or stake to name, it has no steps.
        QCOMPARE(page.WorkingCopy().size(), size_t{1});
        QVERIFY(page.WorkingCopy()[0].Directorys.empty());
    }

    // The message box is the one of old, word for word; then the line it is
    // about is selected in the text box.
    void aRefusedTextSelectsItsLine_data() {
        QTest::addColumn<bool>("stake");
        QTest::addColumn<bool>("layer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("line");  // 0-based block
        QTest::addColumn<QString>("selected");
        const QString config = "配置出错，请核对";
        const QString jump = "流水的ID找不到（正确格式如:1=10=1=1),请近回程序再保存";
        // Comment lines count: #note is block 0, 庄=闲 is block 1, so the bad line is block 2.
        QTest::newRow("rule: a foreign character")
            << false << false << "#note\n庄=闲\n庄x=庄\n闲=庄" << config << 2 << "庄x=庄";
        // The final line break opens an empty block 1, which is the line refused, so the expected
        // selection is empty.
        QTest::newRow("rule: a trailing line break")
            << false << false << "庄=闲\n" << config << 1 << "";
        QTest::newRow("stake: a missing jump")
            << true << false << "1=10=1=2\n2=20=1=9" << jump << 1 << "2=20=1=9";
        // With layers on, a line needs six fields. The first has them, the second stops after
        // four.
        QTest::newRow("stake: a short layered line")
            << true << true << "1=10=1=1=1=1\n1=10=1=1"
            << "你开启了分层注码功能，但是公式的格式不正确（正确格式如:1=10=1=1=10=10),"
               "请近回程序再保存"
            << 1 << "1=10=1=1";
    }

    void aRefusedTextSelectsItsLine() {
        QFETCH(bool, stake);
        QFETCH(bool, layer);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(int, line);
        QFETCH(QString, selected);
        test::Stores stores;
        CRule rule;
        rule.Name = "r";
        // The stores are filled before the pages are built, so each page has a record for the text
        // to be applied to.
        stores.rules.SetAll({rule});
        CMonery monery;
        monery.Name = "m";
        stores.moneys.SetAll({monery});
        AppMessageRecorder messages;
        QWidget host;
        host.resize(700, 260);
        CRuleDlg rules(stores.services, &host);
        CMoneryDlg stakes(stores.services, &host);
        host.show();
        // One cast is enough: the other operand then converts to the same base reference, and no
        // page is copied.
        CRecordPage& page = stake ? static_cast<CRecordPage&>(stakes) : rules;
        stakes.LayerBox()->setChecked(layer);
        page.TextBox()->setPlainText(text);
        Click(&page, CRecordPage::kApply);
        // A failed QCOMPARE returns from the test, so `entries()[0]` is only read when it exists.
        QCOMPARE(messages.entries().size(), size_t{1});
        QCOMPARE(QString::fromStdString(messages.entries()[0].text), message);
        QCOMPARE(messages.entries()[0].caption, std::string("警告"));
        // The cursor must end on the refused line itself; a selection running over the line break
        // would land in the next block and add a separator to the selected text.
        QCOMPARE(page.TextBox()->textCursor().blockNumber(), line);
        QCOMPARE(page.TextBox()->textCursor().selectedText(), selected);
    }
};

// The class with Q_OBJECT lives in this .cpp, so its moc output has to be included below.
QTEST_MAIN(EditorHelpTest)
#include "editorhelp_test.moc"

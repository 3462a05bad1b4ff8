// The strategy page and its step dialog: the strategy list (new rows at the
// top), the steps with their proposed indices and validation, the "..."
// buttons, the right-click menu and the description dialog.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "appmessages.h"
#include "apptestutil.h"
#include "commonaddnamedlg.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "modaldriver.h"
#include "monerydlg.h"
#include "namelist.h"
#include "ruledlg.h"
#include "sharedescdlg.h"
#include "strategyadddlg.h"
#include "strategydlg.h"

using namespace vardane;
using test::Control;
using test::OnNextModal;

namespace {

// Expected when the text does not parse as an unsigned 32-bit number: letters, nothing, a minus
// sign, a decimal point or a value too large.
const std::string kNotPositive = "请输入一个正整数。";
// Expected when the text is a number but an index or jump lies outside 1 to 10. A zero index
// therefore gives this message and not the one above.
const std::string kOutOfRange = "请输入一个 1 至 10 之间的整数。";

// Makes one step for each index, in the given order. Both jumps go to 1 whether or not a step 1
// exists, so Strategy("s", {10}) has a step that jumps outside its own list.
CStrategy Strategy(const std::string& name, std::vector<uint32_t> idxs = {}) {
    CStrategy s;
    s.Name = name;
    for (uint32_t i : idxs) {
        CStrategyDirectory d;
        d.Idx = i;
        d.Rule = "r";
        d.Monery = "m";
        d.Win = d.Faild = 100;
        d.WinJumpIdx = d.FaildJumpIdx = 1;
        s.Directorys.push_back(d);
    }
    return s;
}

// Reads from the top row down, so the result is the order on screen and not the order of the
// working copy.
QStringList Column(QTreeWidget* list, int column) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
    return out;
}

// The number stored in each row is its record's position in the working copy. Because the strategy
// list is shown in reverse, three fresh strategies give 2, 1, 0.
QList<int> Data(QTreeWidget* list) {
    QList<int> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    return out;
}

// visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the tree
// widget. The row must exist and be scrolled into view.
void ClickRow(QTreeWidget* list, int row) {
    const QRect r = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// The cast is unchecked, so id must belong to a push button. When the button opens a modal dialog,
// click() returns after that dialog has closed, so its answer has to be set up beforehand.
void Click(CDialogResize& page, int id) {
    static_cast<QPushButton*>(page.GetDlgItem(id))->click();
}

QString Text(QWidget* dlg, int id) {
    return Control<QLineEdit>(dlg, id)->text();
}

// The rule and the stake are editable combo boxes and take free text, even a name missing from
// their list. The other fields are line edits.
void SetField(QWidget* dlg, int id, const QString& value) {
    if (id == CStrategyAddDlg::kRule || id == CStrategyAddDlg::kMonery)
        Control<QComboBox>(dlg, id)->setEditText(value);
    else
        Control<QLineEdit>(dlg, id)->setText(value);
}

// Answers the step dialog: checks its caption, sets the given fields and
// presses 确定 (and 取消 when that was refused, so that a test fails rather
// than waits).
void AnswerStep(const QString& caption, std::map<int, QString> fields,
                QStringList* proposed = nullptr) {
    // Runs after AnswerStep has returned, hence the capture by value. The pointer is copied too,
    // so the list it points to must live until the dialog has closed.
    OnNextModal([=](QWidget* dlg) {
        QCOMPARE(dlg->windowTitle(), caption);
        if (proposed)
            for (int id : {CStrategyAddDlg::kIdx, CStrategyAddDlg::kWin, CStrategyAddDlg::kWinJump,
                           CStrategyAddDlg::kFaild, CStrategyAddDlg::kFaildJump})
                *proposed << Text(dlg, id);
        // Comes after the proposals have been read, so those are the dialog's own values. Fields
        // not named in the map keep what was proposed.
        for (const auto& [id, value] : fields) SetField(dlg, id, value);
        Control<QPushButton>(dlg, CStrategyAddDlg::kOk)->click();
        if (dlg->isVisible()) Control<QPushButton>(dlg, CStrategyAddDlg::kCancel)->click();
    });
}

// The order of the members matters: services refers into stores, which must be built first. Tests
// declare their page after the fixture, so the page is destroyed before its parent host and the
// stores it uses.
struct Fixture {
    test::Stores stores;
    AppContext& services = stores.services;
    QWidget host;
    AppMessageRecorder messages;
    Fixture() {
        host.resize(800, 300);
        // A child page becomes visible just when its parent is, so the host is shown before a page
        // is made.
        host.show();
    }
};

}  // namespace

class StrategyPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void rowsAppearNewestFirstAndTheTopRowIsShown() {
        Fixture f;
        f.stores.strategies.SetAll({Strategy("s1", {1}), Strategy("s2", {1, 2}), Strategy("s3")});
        CStrategyDlg page(f.services, &f.host);
        page.show();
        QCOMPARE(Column(page.StrategyList(), 0), (QStringList{"s3", "s2", "s1"}));
        // s3 was stored last, so it is at the top while its position in the working copy is 2.
        QCOMPARE(Data(page.StrategyList()), (QList<int>{2, 1, 0}));
        QVERIFY(page.StrategyList()->topLevelItem(0)->isSelected());
        // The selected s3 has no steps, so an empty step list is right here.
        QCOMPARE(page.StepList()->topLevelItemCount(), 0);
        QStringList headers;
        for (int c = 0; c < page.StepList()->columnCount(); ++c)
            headers << page.StepList()->headerItem()->text(c);
        QCOMPARE(headers,
                 (QStringList{"序号", "路单", "注码", "赢", "赢跳转序号", "输", "输跳转序号"}));
        ClickRow(page.StrategyList(), 1);
        // Steps are listed in their stored order, unlike the strategies, which are reversed.
        QCOMPARE(Column(page.StepList(), 0), (QStringList{"1", "2"}));
        QCOMPARE(page.StepList()->topLevelItem(1)->text(1), QStringLiteral("r"));
        QCOMPARE(page.StepList()->topLevelItem(1)->text(3), QStringLiteral("100"));
        // Keys walk the list and show each strategy's steps.
        page.StrategyList()->setFocus();
        // From s2 in row 1 the key moves down to s1, which has the single step 1. Page Up then
        // goes to the top row, s3, and the step list must be emptied again.
        QTest::keyClick(page.StrategyList(), Qt::Key_Down);
        QCOMPARE(Column(page.StepList(), 0), QStringList{"1"});
        QTest::keyClick(page.StrategyList(), Qt::Key_PageUp);
        QCOMPARE(page.StepList()->topLevelItemCount(), 0);
        QVERIFY(page.StrategyList()->topLevelItem(0)->isSelected());
    }

    void addRenameDeleteStrategies() {
        Fixture f;
        f.stores.strategies.SetAll({Strategy("one"), Strategy("two")});
        CStrategyDlg page(f.services, &f.host);
        page.show();
        // Differs from the stored "two" in case alone, so it has to be refused.
        test::AnswerName("TWO");
        Click(page, CStrategyDlg::kAdd);
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"Sorry, this obj already exists!"});
        test::AnswerName("three");
        Click(page, CStrategyDlg::kAdd);
        QCOMPARE(Column(page.StrategyList(), 0), (QStringList{"three", "two", "one"}));
        // "three" is appended to the working copy at position 2 and shown above the older rows.
        QCOMPARE(Data(page.StrategyList()), (QList<int>{2, 1, 0}));
        QVERIFY(page.StrategyList()->topLevelItem(0)->isSelected());

        // Rename "one": the caption, a clash ignoring case, then the row moves to the top.
        f.messages.clear();
        // Row 2 is the bottom row, "one", which is at position 0 of the working copy.
        ClickRow(page.StrategyList(), 2);
        OnNextModal([](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("编辑策略"));
            QCOMPARE(Control<QLineEdit>(dlg, CCommonAddNameDlg::kNameEditId)->text(),
                     QStringLiteral("one"));
            Control<QLineEdit>(dlg, CCommonAddNameDlg::kNameEditId)->setText("Three");
            Control<QPushButton>(dlg, CCommonAddNameDlg::kOk)->click();
        });
        Click(page, CStrategyDlg::kRename);
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"Sorry, this obj already exists!"});
        test::AnswerName("first");
        // The refused rename left "one" selected, so this second try needs no new click on the
        // row.
        Click(page, CStrategyDlg::kRename);
        QCOMPARE(Column(page.StrategyList(), 0), (QStringList{"first", "three", "two"}));
        // Renaming moves the row but not the record: "first" is at the top and still at position
        // 0, as the next check confirms. Code that took the row number for the position would edit
        // the wrong strategy.
        QCOMPARE(Data(page.StrategyList()), (QList<int>{0, 2, 1}));
        QCOMPARE(page.WorkingCopy()[0].Name, std::string("first"));

        // Delete the first strategy of the working copy: the others move down by one.
        ClickRow(page.StrategyList(), 0);
        Click(page, CStrategyDlg::kDelete);
        QCOMPARE(Column(page.StrategyList(), 0), (QStringList{"three", "two"}));
        // With position 0 removed, "three" goes from 2 to 1 and "two" from 1 to 0. The numbers
        // stored in the rows have to follow, or later clicks would reach the wrong record.
        QCOMPARE(Data(page.StrategyList()), (QList<int>{1, 0}));
        QCOMPARE(page.WorkingCopy().size(), size_t{2});
        QCOMPARE(page.StepList()->topLevelItemCount(), 0);

        // No selection: rename, delete, add step, share are refused.
        f.messages.clear();
        // Showing the page from the tree clears the selection, which sets up the refusals below.
        page.ShownFromTree();
        for (int id : {CStrategyDlg::kRename, CStrategyDlg::kDelete, CStrategyDlg::kStepAdd,
                       CStrategyDlg::kStepEdit, CStrategyDlg::kStepDelete})
            Click(page, id);
        Click(page, CStrategyDlg::kShare);  // 分享, a button beside the steps
        // Five buttons in the loop and the share button make six refusals, all with the same text.
        QCOMPARE(f.messages.texts(), std::vector<std::string>(6, "未选择规则"));

        // An empty name is accepted and kept by the strategy store.
        test::AnswerName("");
        Click(page, CStrategyDlg::kAdd);
        Click(page, CStrategyDlg::kSave);
        // Two strategies were left after the deletion, and the unnamed one makes three.
        QCOMPARE(f.stores.strategies.Count(), size_t{3});
    }

    void stepsAlwaysBelongToTheSelectedStrategy() {
        Fixture f;
        f.stores.strategies.SetAll({Strategy("few", {1}), Strategy("many", {1, 2, 3})});
        CStrategyDlg page(f.services, &f.host);
        page.show();
        // Compares the number of step rows with the steps of the strategy whose row is selected.
        // With no selection the step list must be empty, which also covers the moment just after
        // ShownFromTree.
        auto stepsMatchSelection = [&] {
            QTreeWidgetItem* row = SelectedRow(page.StrategyList());
            const size_t steps = row ? page.WorkingCopy().at(RowData(row)).Directorys.size() : 0;
            return page.StepList()->topLevelItemCount() == static_cast<int>(steps);
        };
        ClickRow(page.StrategyList(), 0);  // "many", the newest, is at the top
        QCOMPARE(page.StepList()->topLevelItemCount(), 3);

        // Shown again from the tree, then a strategy chosen with the keys.
        page.ShownFromTree();
        QVERIFY(stepsMatchSelection());
        page.StrategyList()->setFocus();
        // The first key is pressed with no row selected. With two rows, the sequence also covers a
        // key pressed at the end of the list and jumps to both ends.
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home}) {
            QTest::keyClick(page.StrategyList(), key);
            QVERIFY(stepsMatchSelection());
        }

        // A step row that is not the selected strategy's is never acted on.
        SelectRow(page.StrategyList(), page.StrategyList()->topLevelItem(1));  // "few"
        for (int button : {CStrategyDlg::kStepEdit, CStrategyDlg::kStepDelete}) {
            // Imitates a row left over from "many": position 2 exists there but lies past the end
            // of "few", which has one step. Acting on it would index outside the vector. The list
            // owns the item once it is added.
            auto* stale = new QTreeWidgetItem(QStringList{"3"});
            stale->setData(0, Qt::UserRole, 2);
            page.StepList()->addTopLevelItem(stale);
            SelectRow(page.StepList(), stale);
            f.messages.clear();
            Click(page, button);
            QCOMPARE(f.messages.texts(), std::vector<std::string>(1, "未选择规则"));
            // The refusal also brings the step list back to the real steps, so the false row is
            // gone before the next pass adds another.
            QCOMPARE(Column(page.StepList(), 0), QStringList{"1"});
        }
        // Position 0 is "few" and position 1 is "many": neither the selected strategy nor the one
        // the row imitates has lost a step.
        QCOMPARE(page.WorkingCopy()[0].Directorys.size(), size_t{1});
        QCOMPARE(page.WorkingCopy()[1].Directorys.size(), size_t{3});
    }

    void stepsGetProposedIndicesAndKeepTheirOwn() {
        Fixture f;
        f.stores.strategies.SetAll({Strategy("s")});
        CStrategyDlg page(f.services, &f.host);
        page.show();
        QStringList proposed;
        AnswerStep("增加策略",
                   {{CStrategyAddDlg::kRule, "rule A"}, {CStrategyAddDlg::kMonery, "stake A"}},
                   &proposed);
        Click(page, CStrategyDlg::kStepAdd);
        // The values come in the order AnswerStep reads them: index, win, win jump, loss, loss
        // jump. Both jumps are proposed as the new step's own index, and pressing 确定 with them
        // shows that a jump to itself is accepted.
        QCOMPARE(proposed, (QStringList{"1", "1000", "1", "1000", "1"}));
        proposed.clear();
        AnswerStep("增加策略",
                   {{CStrategyAddDlg::kRule, "rule B"}, {CStrategyAddDlg::kMonery, "stake A"}},
                   &proposed);
        Click(page, CStrategyDlg::kStepAdd);
        QCOMPARE(proposed, (QStringList{"2", "1000", "2", "1000", "2"}));
        proposed.clear();
        AnswerStep("增加策略",
                   {{CStrategyAddDlg::kRule, "rule A"}, {CStrategyAddDlg::kMonery, "stake B"}},
                   &proposed);
        Click(page, CStrategyDlg::kStepAdd);
        QCOMPARE(proposed, (QStringList{"3", "1000", "3", "1000", "3"}));
        // A reference into the working copy, used before the edit and the deletion below change
        // it.
        const auto& steps = page.WorkingCopy()[0].Directorys;
        QCOMPARE(steps.size(), size_t{3});
        QCOMPARE(steps[0].Rule, std::string("rule A"));
        QCOMPARE(steps[0].Monery, std::string("stake A"));
        QCOMPARE(steps[1].Rule, std::string("rule B"));
        QCOMPARE(Data(page.StepList()), (QList<int>{0, 1, 2}));
        // The new step is selected: edit it without reselecting the strategy.
        QVERIFY(page.StepList()->topLevelItem(2)->isSelected());
        // Just two fields are changed. The loss jump to 2 is allowed because step 2 still exists
        // at this point.
        AnswerStep("编辑策略", {{CStrategyAddDlg::kWin, "50"}, {CStrategyAddDlg::kFaildJump, "2"}});
        Click(page, CStrategyDlg::kStepEdit);
        QCOMPARE(page.WorkingCopy()[0].Directorys[2].Win, 50u);
        QCOMPARE(page.WorkingCopy()[0].Directorys[2].FaildJumpIdx, 2u);
        QCOMPARE(page.StepList()->topLevelItem(2)->text(3), QStringLiteral("50"));

        // Delete the middle step: indices 1 and 3 stay, the row above moves down.
        page.StepList()->topLevelItem(1)->setSelected(true);
        Click(page, CStrategyDlg::kStepDelete);
        QCOMPARE(Column(page.StepList(), 0), (QStringList{"1", "3"}));
        // The stored positions close up to 0 and 1 while the steps keep the indices 1 and 3, so
        // position and index no longer agree.
        QCOMPARE(Data(page.StepList()), (QList<int>{0, 1}));
        QCOMPARE(page.WorkingCopy()[0].Directorys.size(), size_t{2});
        QCOMPARE(page.WorkingCopy()[0].Directorys[1].Idx, 3u);
        // The next proposal follows the largest index.
        proposed.clear();
        // Looks at the proposal and cancels, so no step is added. Capturing by reference is fine
        // because the dialog runs inside the click below.
        OnNextModal([&proposed](QWidget* dlg) {
            proposed << Text(dlg, CStrategyAddDlg::kIdx);
            Control<QPushButton>(dlg, CStrategyAddDlg::kCancel)->click();
        });
        Click(page, CStrategyDlg::kStepAdd);
        // The largest index is 3, so 4 is proposed. Counting the two remaining steps would have
        // given 3, which is already taken.
        QCOMPARE(proposed, QStringList{"4"});
        QCOMPARE(page.WorkingCopy()[0].Directorys.size(), size_t{2});

        // A double click edits the step under the mouse; renumbered, it jumps
        // to itself and to step 3 (its old index 1 is no step any more).
        AnswerStep("编辑策略", {{CStrategyAddDlg::kIdx, "9"},
                                {CStrategyAddDlg::kWinJump, "9"},
                                {CStrategyAddDlg::kFaildJump, "3"}});
        QTreeWidgetItem* first = page.StepList()->topLevelItem(0);
        // The position is worked out once, before the clicks, so the single and the double click
        // land on the same row.
        const QPoint at = page.StepList()->visualItemRect(first).center();
        QTest::mouseClick(page.StepList()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(page.StepList()->viewport(), Qt::LeftButton, {}, at);
        // The edit need not be finished when the double click returns, so the check keeps events
        // running until the index becomes 9 or the time runs out.
        QTRY_COMPARE(page.WorkingCopy()[0].Directorys[0].Idx, 9u);
    }

    void aProposedElevenIsRefusedUntilCorrected() {
        Fixture f;
        // The largest index is already the upper limit, so the proposal of 10 + 1 breaks the
        // dialog's own rule.
        f.stores.strategies.SetAll({Strategy("s", {10})});
        CStrategyDlg page(f.services, &f.host);
        page.show();
        // Set on the last line of the handler. Checks inside the handler return from it and not
        // from the test, so this flag shows that it ran to its end.
        bool checked = false;
        OnNextModal([&](QWidget* dlg) {
            QCOMPARE(Text(dlg, CStrategyAddDlg::kIdx), QStringLiteral("11"));
            Control<QPushButton>(dlg, CStrategyAddDlg::kOk)->click();
            QVERIFY(dlg->isVisible());
            // One press of 确定 gives a single message, although the proposed jumps follow the index
            // and are out of range as well.
            QCOMPARE(f.messages.texts(), std::vector<std::string>{kOutOfRange});
            // The focus should be on the field at fault. A window that is not active cannot have
            // the focus, so the check is waived where the window system does not activate the
            // dialog.
            QVERIFY(Control<QLineEdit>(dlg, CStrategyAddDlg::kIdx)->hasFocus() ||
                    !dlg->isActiveWindow());
            // All three numbers are changed together: a jump has to name an existing step, and 5
            // is valid as a jump only because it becomes this step's own index.
            for (int id :
                 {CStrategyAddDlg::kIdx, CStrategyAddDlg::kWinJump, CStrategyAddDlg::kFaildJump})
                Control<QLineEdit>(dlg, id)->setText("5");
            Control<QComboBox>(dlg, CStrategyAddDlg::kRule)->setEditText("r");
            Control<QComboBox>(dlg, CStrategyAddDlg::kMonery)->setEditText("m");
            Control<QPushButton>(dlg, CStrategyAddDlg::kOk)->click();
            if (dlg->isVisible()) Control<QPushButton>(dlg, CStrategyAddDlg::kCancel)->click();
            checked = true;
        });
        Click(page, CStrategyDlg::kStepAdd);
        QVERIFY(checked);
        QCOMPARE(page.WorkingCopy()[0].Directorys.size(), size_t{2});
        // The new step goes to the end, after step 10; steps are not sorted by index.
        QCOMPARE(page.WorkingCopy()[0].Directorys[1].Idx, 5u);
    }

    void stepDialogValidation_data() {
        // Enum values are cast to int in the rows so that they match the type of this column and
        // QFETCH can read them.
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");  // empty: accepted
        const QString notPositive = QString::fromStdString(kNotPositive);
        const QString range = QString::fromStdString(kOutOfRange);
        QTest::newRow("index letters") << int(CStrategyAddDlg::kIdx) << "abc" << notPositive;
        QTest::newRow("index empty") << int(CStrategyAddDlg::kIdx) << "" << notPositive;
        // Zero parses as a number, so it is the range that refuses it. In the win amount, which
        // has no such range, the same zero is accepted.
        QTest::newRow("index zero") << int(CStrategyAddDlg::kIdx) << "0" << range;
        QTest::newRow("index ten") << int(CStrategyAddDlg::kIdx) << "10"
                                   << "";
        // Blanks around a number are ignored, so this is read as 3.
        QTest::newRow("index blanks around") << int(CStrategyAddDlg::kIdx) << " 3 "
                                             << "";
        QTest::newRow("win negative") << int(CStrategyAddDlg::kWin) << "-5" << notPositive;
        QTest::newRow("win zero") << int(CStrategyAddDlg::kWin) << "0"
                                  << "";
        // 4294967296 is one more than the largest unsigned 32-bit value. A parser that cut it down
        // to 32 bits would take it for 0, which is a valid win.
        QTest::newRow("win beyond 32 bits")
            << int(CStrategyAddDlg::kWin) << "4294967296" << notPositive;
        QTest::newRow("win jump eleven") << int(CStrategyAddDlg::kWinJump) << "11" << range;
        QTest::newRow("loss decimal") << int(CStrategyAddDlg::kFaild) << "1.5" << notPositive;
        QTest::newRow("loss jump zero") << int(CStrategyAddDlg::kFaildJump) << "0" << range;
        QTest::newRow("loss jump one") << int(CStrategyAddDlg::kFaildJump) << "1"
                                       << "";
        // Names and jump targets: the strategy's other steps are 1 and 2, this one is 1.
        QTest::newRow("rule empty") << int(CStrategyAddDlg::kRule) << ""
                                    << "路单不能为空：请选择或输入一个名称。";
        // A name of blanks alone counts as empty.
        QTest::newRow("stake blank") << int(CStrategyAddDlg::kMonery) << "  "
                                     << "注码不能为空：请选择或输入一个名称。";
        QTest::newRow("rule typed, not in the list") << int(CStrategyAddDlg::kRule) << "later"
                                                     << "";
        QTest::newRow("win jump to another step") << int(CStrategyAddDlg::kWinJump) << "2"
                                                  << "";
        // 3 lies within 1 to 10 and passes the range check; it is refused because no step has that
        // index. The message names the jump and lists the possible targets.
        QTest::newRow("win jump to a step not made")
            << int(CStrategyAddDlg::kWinJump) << "3"
            << "赢跳转 3：本策略没有这个序号的步骤（可以跳到：1、2）。";
        QTest::newRow("loss jump to a step not made")
            << int(CStrategyAddDlg::kFaildJump) << "7"
            << "输跳转 7：本策略没有这个序号的步骤（可以跳到：1、2）。";
    }

    void stepDialogValidation() {
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Fixture f;
        CStrategyAddDlg dlg(f.services, &f.host);
        // Starts from a dialog that would be accepted as it is, so the outcome depends on the one
        // field that the row changes.
        dlg.m_nIdx = dlg.m_nWinJumpIdx = dlg.m_nFaildJumpIdx = 1;
        dlg.m_strRule = "r";
        dlg.m_strMonery = "m";
        // Because 1 is also among the other steps, the jumps to 1 stay valid when a row changes
        // this step's own index to 3 or 10.
        dlg.m_arrOtherIdx = {1, 2};
        bool stayedOpen = false;
        OnNextModal([&](QWidget* w) {
            SetField(w, id, text);
            Control<QPushButton>(w, CStrategyAddDlg::kOk)->click();
            stayedOpen = w->isVisible();
            // A refused dialog is still running its loop, so it is cancelled here; otherwise
            // exec() below would not return.
            if (stayedOpen) Control<QPushButton>(w, CStrategyAddDlg::kCancel)->click();
        });
        const int result = dlg.exec();
        if (message.isEmpty()) {
            QCOMPARE(result, int(QDialog::Accepted));
            QVERIFY(f.messages.entries().empty());
            return;
        }
        QVERIFY(stayedOpen);
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(f.messages.texts(), std::vector<std::string>{message.toStdString()});
        // Nothing of a refused dialog reaches the fields.
        QCOMPARE(dlg.m_nIdx, 1u);
        // 1000 is the dialog's own starting value, which the test never sets. A refused win such
        // as "-5" must leave it alone.
        QCOMPARE(dlg.m_nWin, 1000u);
    }

    void dotsButtonsOpenTheRulePagesAndRefillTheCombos() {
        Fixture f;
        CRule existing;
        existing.Name = "zeta";
        f.stores.rules.SetAll({existing});
        f.stores.strategies.SetAll({Strategy("s")});
        CStrategyDlg page(f.services, &f.host);
        page.show();
        QStringList rulesAfter, stakesAfter, rulesBefore;
        OnNextModal([&](QWidget* dlg) {
            auto* rules = Control<QComboBox>(dlg, CStrategyAddDlg::kRule);
            for (int i = 0; i < rules->count(); ++i) rulesBefore << rules->itemText(i);
            // A name that is in no list, to see whether refilling the combo box wipes out what the
            // user has typed.
            rules->setEditText("typed");
            // The road-rule page: add "alpha", save, close.
            OnNextModal([](QWidget* rulePage) {
                test::AnswerName("alpha");
                Control<QPushButton>(rulePage, CRuleDlg::kAdd)->click();
                Control<QPushButton>(rulePage, CRecordPage::kSave)->click();  // 保存 keeps it open
                QVERIFY(rulePage->isVisible());
                Control<QPushButton>(rulePage, CRecordPage::kCancel)->click();
            });
            Control<QPushButton>(dlg, CStrategyAddDlg::kManageRules)->click();
            // The click returned once the rule page was closed, so the combo box has been refilled
            // by now.
            for (int i = 0; i < rules->count(); ++i) rulesAfter << rules->itemText(i);
            QCOMPARE(rules->currentText(), QStringLiteral("typed"));
            // The stake page: add "m1", save, close.
            OnNextModal([](QWidget* stakePage) {
                test::AnswerName("m1");
                Control<QPushButton>(stakePage, CMoneryDlg::kAdd)->click();
                Control<QTextEdit>(stakePage, CMoneryDlg::kText)->setPlainText("1=10=1=1");
                // The text is applied to the stake before the page is saved.
                Control<QPushButton>(stakePage, CRecordPage::kApply)->click();
                Control<QPushButton>(stakePage, CRecordPage::kSave)->click();
                Control<QPushButton>(stakePage, CRecordPage::kCancel)->click();
            });
            Control<QPushButton>(dlg, CStrategyAddDlg::kManageMonerys)->click();
            auto* stakes = Control<QComboBox>(dlg, CStrategyAddDlg::kMonery);
            for (int i = 0; i < stakes->count(); ++i) stakesAfter << stakes->itemText(i);
            // The step itself is given up, but the rule and the stake stay, because their pages
            // saved them to their own stores.
            Control<QPushButton>(dlg, CStrategyAddDlg::kCancel)->click();
        });
        Click(page, CStrategyDlg::kStepAdd);
        QCOMPARE(rulesBefore, QStringList{"zeta"});
        // "alpha" is listed before "zeta" although it was added later.
        QCOMPARE(rulesAfter, (QStringList{"alpha", "zeta"}));
        QCOMPARE(stakesAfter, QStringList{"m1"});
        QCOMPARE(f.stores.moneys.Count(), size_t{1});
    }

    void rightClickMenuOnlyOnARow() {
        Fixture f;
        f.stores.strategies.SetAll({Strategy("s")});
        CStrategyDlg page(f.services, &f.host);
        page.show();
        QTreeWidget* list = page.StrategyList();
        const QRect row = list->visualItemRect(list->topLevelItem(0));
        // A point 30 pixels below the single row. The next check makes sure that it really misses
        // every item.
        const QPoint empty(row.center().x(), row.bottom() + 30);
        QVERIFY(!list->itemAt(empty));
        // The event goes straight to the viewport, with the same point given in viewport and in
        // screen coordinates.
        QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, empty,
                                  list->viewport()->mapToGlobal(empty));
        QApplication::sendEvent(list->viewport(), &onEmpty);
        QVERIFY(!page.ContextMenu()->isVisible());
        QContextMenuEvent onRow(QContextMenuEvent::Mouse, row.center(),
                                list->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(list->viewport(), &onRow);
        // The menu is still open after sendEvent has returned, so the page does not wait for a
        // choice. That is what allows its actions to be inspected here.
        QVERIFY(page.ContextMenu()->isVisible());
        const auto actions = page.ContextMenu()->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0]->text(), QStringLiteral("分享"));
        // The action carries its command number as data, so the choice can be recognised without
        // comparing its caption.
        QCOMPARE(actions[0]->data().toInt(), CStrategyDlg::kShareCommand);
        // An open popup takes the mouse and keyboard input, so it is closed before the page goes
        // away.
        page.ContextMenu()->hide();
    }

    void descriptionNeedsTwentyCharacters_data() {
        QTest::addColumn<QString>("desc");
        QTest::addColumn<bool>("accepted");
        // The limit counts characters, not bytes. In UTF-8 this character takes three bytes, so a
        // byte count would let the 19 characters below through as 57.
        QTest::newRow("20 Chinese") << QString(20, QChar(u'好')) << true;
        QTest::newRow("19 Chinese") << QString(19, QChar(u'好')) << false;
        QTest::newRow("20 latin") << QString(20, QChar('a')) << true;
        QTest::newRow("empty") << QString() << false;
    }

    void descriptionNeedsTwentyCharacters() {
        QFETCH(QString, desc);
        QFETCH(bool, accepted);
        AppMessageRecorder messages;
        CShareDescDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("分享心得--描述信息"));
        bool stayedOpen = false;
        OnNextModal([&](QWidget* w) {
            Control<QLineEdit>(w, CShareDescDlg::kDescribe)->setText(desc);
            Control<QPushButton>(w, CShareDescDlg::kOk)->click();
            stayedOpen = w->isVisible();
            if (stayedOpen) Control<QPushButton>(w, CShareDescDlg::kCancel)->click();
        });
        const int result = dlg.exec();
        QCOMPARE(result == QDialog::Accepted, accepted);
        // The dialog closes on 确定 exactly when the text is accepted; a refusal leaves it open for
        // the user to go on typing.
        QCOMPARE(stayedOpen, !accepted);
        // The count says how far the text is from the rule, which the dialog states up front.
        QCOMPARE(
            dlg.CountLabel()->text(),
            accepted
                ? QStringLiteral("%1 字").arg(desc.size())
                : QStringLiteral("%1 字（还差 %2 字）").arg(desc.size()).arg(20 - desc.size()));
        if (accepted) {
            QCOMPARE(dlg.m_strDesc, desc);
            QVERIFY(messages.entries().empty());
        } else {
            QCOMPARE(messages.texts(), std::vector<std::string>{"分享内容不能小于20个字"});
        }
    }

    void saveWritesTheStoreAndCancelHides() {
        Fixture f;
        f.stores.strategies.SetAll({Strategy("s", {1})});
        CStrategyDlg page(f.services, &f.host);
        page.show();
        // The top strategy is selected when the page is first shown, so what is missing for this
        // click is the step.
        Click(page, CStrategyDlg::kStepDelete);  // no step row selected
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"未选择规则"});
        page.StepList()->topLevelItem(0)->setSelected(true);
        Click(page, CStrategyDlg::kStepDelete);
        // 取消 asks about the unsaved edit first: staying keeps page and edit,
        // discarding hides the page and reads the store again.
        f.stores.prompt.Answer("取消");
        Click(page, CStrategyDlg::kCancel);
        QVERIFY(page.isVisible());
        // The deletion is still there after staying, in the working copy alone.
        QCOMPARE(page.WorkingCopy()[0].Directorys.size(), size_t{0});
        f.stores.prompt.Answer("放弃");
        Click(page, CStrategyDlg::kCancel);
        QVERIFY(!page.isVisible());
        QCOMPARE(f.stores.prompt.asked().size(), size_t{2});
        // The step is back because the deletion was never saved, and discarding fetched the stored
        // strategy again.
        QCOMPARE(page.WorkingCopy()[0].Directorys.size(), size_t{1});
        page.show();
        page.ShownFromTree();
        QCOMPARE(page.WorkingCopy()[0].Directorys.size(), size_t{1});
        // The selection is cleared as well, so the strategy and then the step have to be chosen
        // again before the second deletion.
        QVERIFY(page.StrategyList()->selectedItems().isEmpty());
        ClickRow(page.StrategyList(), 0);
        page.StepList()->topLevelItem(0)->setSelected(true);
        Click(page, CStrategyDlg::kStepDelete);
        Click(page, CStrategyDlg::kSave);
        // A new manager has nothing in memory, so what it finds must have come from the file that
        // 保存 wrote.
        CStrategyManager reloaded(f.stores.strategies.Path());
        QVERIFY(reloaded.Load());
        CStrategy saved;
        // The strategy is stored as "s", so finding it as "S" also shows that names are looked up
        // without regard to case.
        QVERIFY(reloaded.FindByName("S", saved));
        QVERIFY(saved.Directorys.empty());
    }
};

QTEST_MAIN(StrategyPageTest)
#include "strategypage_test.moc"

// The random-test page: historical roads, random roads and the replay on 确定.
#include "testdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <cmath>

#include "appmessages.h"
#include "apptestutil.h"
#include "commonaddnamedlg.h"
#include "engine/harlowserver.h"
#include "vardanedoc.h"
#include "vardaneview.h"

using namespace vardane;

namespace {

// Answers the next name dialog with `name` (OK) or cancels it (null).
void AnswerNameDialog(const char* name, QString* seenCaption = nullptr) {
    // The zero-delay timer fires inside the event loop that the modal dialog starts, so call this
    // before the method that opens the dialog. The lambda copies its captures, two of them
    // pointers: the string and the caption must live until the dialog is answered. A failed
    // QVERIFY here leaves only the lambda.
    QTimer::singleShot(0, [=] {
        auto* dlg = qobject_cast<CCommonAddNameDlg*>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        if (seenCaption) *seenCaption = dlg->windowTitle();
        if (!name) {
            dlg->CancelButton()->click();
            return;
        }
        dlg->NameEdit()->setText(QString::fromUtf8(name));
        dlg->OkButton()->click();
    });
}

QStringList Rows(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(0);
    return rows;
}

// Uses a real mouse click, so the page reacts as it does to a user. visualItemRect gives viewport
// coordinates, hence the click goes to the viewport and not to the list itself.
void Select(CTestDlg& page, const QString& name) {
    QTreeWidget* list = page.List();
    const auto found = list->findItems(name, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(found.front()).center());
}

using Roads = std::vector<CTest>;

// Member order matters because members are destroyed in reverse: the page goes before the host
// widget it was built on, the view before its document, and the stores last.
struct Fixture {
    test::Stores stores;
    CHarlowServer* engine = &stores.ws.ReplayEngine();
    CVardaneDoc doc;
    std::unique_ptr<CVardaneView> view;
    QWidget host;
    std::unique_ptr<CTestDlg> page;

    // The stores are filled before the page is built, since the page lists the roads it finds when
    // it opens. With `examples` set, the strategy names passed in are ignored and three JSON
    // stores come from the example files, but the roads still come from `roads`.
    explicit Fixture(std::vector<CTest> roads = {}, std::vector<std::string> strategies = {},
                     bool examples = false) {
        (void)stores.tests.SetAll(roads);
        if (examples) {
            QDir dir(test::ExamplesDir());
            for (const char* name : {"rules.json", "monerys.json", "strategys.json"})
                QFile::copy(dir.filePath(name), stores.dir.file(name));
            QVERIFY(stores.rules.Load());
            QVERIFY(stores.moneys.Load());
            QVERIFY(stores.strategies.Load());
            strategies.clear();
        }
        if (!examples) {
            std::vector<CStrategy> list;
            for (const auto& name : strategies) {
                CStrategy s;
                s.Name = name;
                list.push_back(s);
            }
            stores.strategies.SetAll(list);
        }
        stores.services.doc = &doc;
        view = std::make_unique<CVardaneView>(stores.services, doc);
        host.resize(700, 260);
        // Built before host.show(): Qt shows existing children with their parent, while a child
        // added to a visible parent stays hidden until shown itself. The fixed size gives the list
        // rows real rectangles for Select to click.
        page = std::make_unique<CTestDlg>(stores.services, &host);
        page->setGeometry(0, 0, 700, 260);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }
};

}  // namespace

class TestDlgTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void opensWithTheStoredRoadsSortedAndTheFirstShown() {
        Fixture f(Roads{{"b", "庄闲"}, {"a", "和和\r\n庄"}, {"c", ""}});
        QCOMPARE(Rows(f.page->List()), (QStringList{"a", "b", "c"}));
        QCOMPARE(f.page->List()->selectedItems().size(), 1);
        // QTextEdit reports a line break as a bare \n, while RoadText() returns the road with
        // \r\n, as the store holds it.
        QCOMPARE(f.page->TextBox()->toPlainText(), QStringLiteral("和和\n庄"));
        QCOMPARE(f.page->RoadText(), std::string("和和\r\n庄"));
        Select(*f.page, "b");
        QCOMPARE(f.page->TextBox()->toPlainText(), QStringLiteral("庄闲"));
        // Movement keys move the selection; other keys are swallowed.
        QTest::keyClick(f.page->List(), Qt::Key_Down);
        QCOMPARE(f.page->List()->selectedItems().front()->text(0), QStringLiteral("c"));
        // An item view normally searches its rows for typed letters, so an unswallowed A would
        // jump to row "a". Staying on "c" shows that the page stops the key.
        QTest::keyClick(f.page->List(), Qt::Key_A);
        QCOMPARE(f.page->List()->selectedItems().front()->text(0), QStringLiteral("c"));
        QVERIFY(f.page->TextBox()->toPlainText().isEmpty());
    }

    // 随机生成 shows one dealt shoe in a road of its own, 随机牌靴: the road
    // shown is replaced when it is a generated one, never another road, and
    // choosing another road keeps the generated one in the working copy.
    void randomShowsOneShoeInARoadOfItsOwn() {
        Fixture f(Roads{{"mine", "庄闲"}});
        QSignalSpy status(f.page.get(), &CDialogResize::StatusText);
        auto* random = static_cast<QPushButton*>(f.page->GetDlgItem(CTestDlg::kRandom));
        const QRegularExpression oneShoe("^[庄闲和]{60,90}$");
        Select(*f.page, "mine");
        random->click();
        QCOMPARE(Rows(f.page->List()), (QStringList{"mine", "随机牌靴"}));
        QCOMPARE(f.page->List()->selectedItems().front()->text(0), QStringLiteral("随机牌靴"));
        const QString first = QString::fromStdString(f.page->RoadText());
        QVERIFY2(first.contains(oneShoe), qPrintable(first));
        QCOMPARE(f.page->WorkingCopy()[1].m_strRoad, first.toStdString());
        QCOMPARE(f.page->WorkingCopy()[0].m_strRoad, std::string("庄闲"));
        // Each mark is one UTF-16 unit in a QString, so first.size() is the number of hands. The
        // UTF-8 std::string takes three bytes a mark and would give three times as many.
        QVERIFY(status.last().at(0).toString().startsWith(
            QStringLiteral("已生成一靴随机路单（%1 手），放在“随机牌靴”里").arg(first.size())));

        // Again on the generated road: replaced, not appended.
        random->click();
        QCOMPARE(Rows(f.page->List()), (QStringList{"mine", "随机牌靴"}));
        const QString second = QString::fromStdString(f.page->RoadText());
        QVERIFY2(second.contains(oneShoe), qPrintable(second));
        QCOMPARE(f.page->WorkingCopy()[1].m_strRoad, second.toStdString());

        // Another road shown: it stays, the shoe gets a road of its own.
        Select(*f.page, "mine");
        QCOMPARE(f.page->TextBox()->toPlainText(), QStringLiteral("庄闲"));
        // "mine" is not a generated road, so this click must add one, and since 随机牌靴 is taken the
        // new name gets a number.
        random->click();
        QCOMPARE(Rows(f.page->List()), (QStringList{"mine", "随机牌靴", "随机牌靴 2"}));
        QCOMPARE(f.page->WorkingCopy()[0].m_strRoad, std::string("庄闲"));
        QCOMPARE(f.page->WorkingCopy()[1].m_strRoad, second.toStdString());
        // Nothing reached the file yet: closing the window would ask.
        QVERIFY(f.page->HasUnsavedChanges());
        QCOMPARE(f.page->UnsavedNames(), (std::vector<std::string>{"随机牌靴", "随机牌靴 2"}));
        QCOMPARE(f.stores.tests.Count(), size_t(1));
    }

    // Under the text box: how many results, and which characters start a new
    // shoe (the replay empties its results window there).
    void theShoeLineCountsTheCharactersThatStartANewShoe_data() {
        // QtTest calls this slot first, then runs the test below once for each row. The column
        // names and types must match the QFETCH lines there.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("said");
        // 停 counts as a hand too: 庄, 闲, 和 and 停 make 4. The line break neither counts nor starts a
        // shoe.
        QTest::newRow("clean") << "庄闲\n和停" << "共 4 手，没有开始新靴的字符";
        // The hands are 庄, 闲, 和 and B, so 4. The starters are x, x, | and the blank, also 4,
        // grouped by character in order of first appearance.
        QTest::newRow("letters, bar and blank")
            << "庄x闲x\n|和 B" << "共 4 手；4 个字符开始了新靴：“x” 2 个、“|” 1 个、空格 1 个";
        QTest::newRow("lower-case letters are not results") << "bpt" << "共 0 手；3 个字符开始了新靴：“b” 1 个、“p” 1 个、“t” 1 个";
    }

    void theShoeLineCountsTheCharactersThatStartANewShoe() {
        QFETCH(QString, text);
        QFETCH(QString, said);
        Fixture f;
        f.page->TextBox()->setPlainText(text);
        QCOMPARE(f.page->ShoeInfo()->text(), said);
        QVERIFY(f.page->ShoeInfo()->isVisible());
    }

    void dealtShoesHaveBaccaratsOdds() {
        // 400 shoes, about 32,000 coups: each share within 4 standard errors
        // of the exact odds of an 8-deck shoe (a uniform draw of two numbers,
        // the old 随机生成, gave ties 11.1 %: about 10 standard errors off).
        std::string road;
        // AppendShoe adds to the string it is given and puts a bar between shoes but none before
        // the first, hence 399 bars for 400 shoes.
        for (uint64_t seed = 1; seed <= 400; ++seed) CTestDlg::AppendShoe(road, seed);
        const QString text = QString::fromStdString(road);
        const double n = text.count(QStringLiteral("庄")) + text.count(QStringLiteral("闲")) +
                         text.count(QStringLiteral("和"));
        QCOMPARE(text.count(QStringLiteral("|")), 399);
        const struct {
            const char* mark;
            double p;
        } odds[] = {{"庄", 0.458597}, {"闲", 0.446247}, {"和", 0.095156}};
        for (const auto& o : odds) {
            const double share = text.count(QString::fromUtf8(o.mark)) / n;
            // Standard error of a share p over n coups. For ties with n near 32,000 it is
            // sqrt(0.095156 * 0.904844 / 32000), about 0.0016, so shares from about 8.9 % to 10.2
            // % pass and 11.1 % fails.
            const double se = std::sqrt(o.p * (1 - o.p) / n);
            QVERIFY2(std::abs(share - o.p) < 4 * se,
                     qPrintable(QString("%1 %2 %3").arg(o.mark).arg(share).arg(n)));
        }
    }

    // The steps build on each other: beta is added at index 1, gets a road, is renamed twice and
    // moves to index 0 when Alpha is deleted. A step put in between shifts what the later checks
    // see.
    void addRenameDeleteAndModifyEditTheWorkingCopy() {
        Fixture f(Roads{{"Alpha", "庄"}});
        AppMessageRecorder messages;
        AnswerNameDialog("beta");
        f.page->OnAdd();
        QCOMPARE(Rows(f.page->List()), (QStringList{"Alpha", "beta"}));
        QCOMPARE(f.page->List()->selectedItems().front()->text(0), QStringLiteral("beta"));
        QVERIFY(f.page->TextBox()->toPlainText().isEmpty());

        AnswerNameDialog("ALPHA");  // names are keys, case ignored
        f.page->OnAdd();
        QCOMPARE(messages.texts(), std::vector<std::string>{"Sorry, this obj already exists!"});
        QCOMPARE(f.page->WorkingCopy().size(), size_t(2));

        f.page->TextBox()->setPlainText(QStringLiteral("闲闲\n和"));
        f.page->OnModify();
        QCOMPARE(f.page->WorkingCopy()[1].m_strRoad, std::string("闲闲\r\n和"));

        QString caption;
        AnswerNameDialog("gamma", &caption);
        f.page->OnRename();
        QCOMPARE(caption, QStringLiteral("编辑"));
        QCOMPARE(Rows(f.page->List()), (QStringList{"Alpha", "gamma"}));
        QCOMPARE(f.page->WorkingCopy()[1].m_strName, std::string("gamma"));
        // Renaming to its own name in another case is not a clash.
        AnswerNameDialog("GAMMA");
        f.page->OnRename();
        QCOMPARE(f.page->WorkingCopy()[1].m_strName, std::string("GAMMA"));

        Select(*f.page, "Alpha");
        f.page->OnDelete();
        QCOMPARE(Rows(f.page->List()), QStringList{"GAMMA"});
        QCOMPARE(f.page->WorkingCopy().size(), size_t(1));
        QVERIFY(f.page->TextBox()->toPlainText().isEmpty());
        // The remaining row's index was lowered with the removal.
        Select(*f.page, "GAMMA");
        // The road typed for beta comes back, so both renames changed the name and kept the text.
        QCOMPARE(f.page->TextBox()->toPlainText(), QStringLiteral("闲闲\n和"));

        // Drops the duplicate-name message so that the comparison sees just these three. No dialog
        // may open without a selection: no answer is queued for OnRename(), so the test would hang
        // in it.
        messages.clear();
        f.page->List()->clearSelection();
        f.page->OnDelete();
        f.page->OnModify();
        f.page->OnRename();
        QCOMPARE(messages.texts(),
                 (std::vector<std::string>{"未选择规则", "未选择规则", "未选择规则"}));
        // Nothing was saved yet.
        QCOMPARE(f.stores.tests.Count(), size_t(1));
    }

    void strategyBoxIsRefilledAndKeepsTheUsersChoice() {
        Fixture f(Roads{}, {"zeta", "Alpha", "mid"});
        f.page->RefreshPage();
        QCOMPARE(f.page->StrategyBox()->currentText(),
                 QStringLiteral("zeta"));  // first in store order
        QStringList items;
        for (int i = 0; i < f.page->StrategyBox()->count(); ++i)
            items << f.page->StrategyBox()->itemText(i);
        QCOMPARE(items, (QStringList{"Alpha", "mid", "zeta"}));
        // setEditText changes the text without picking an item, as typing does. The refresh
        // refills the items and must keep this text instead of going back to zeta.
        f.page->StrategyBox()->setEditText(QStringLiteral("mid"));
        f.page->RefreshPage();
        QCOMPARE(f.page->StrategyBox()->currentText(), QStringLiteral("mid"));
    }

    void okSavesTheListWithCrLfAndReplaysTheTextBox() {
        Fixture f(Roads{{"one", "庄"}}, {"s1", "s2"});
        AppMessageRecorder messages;
        f.page->RefreshPage();
        f.page->StrategyBox()->setEditText(QStringLiteral("s2"));
        f.page->TextBox()->setPlainText(QStringLiteral("庄闲\n和"));
        f.page->OnModify();
        f.page->TextBox()->setPlainText(QStringLiteral("闲闲闲"));  // typed, not stored with 修改
        static_cast<QPushButton*>(f.page->GetDlgItem(CTestDlg::kConfirm))->click();

        // A manager of its own reads the file from disk; the page's store could show the road from
        // memory even if nothing had been written. The saved road is the one stored with 修改, not
        // the later typing.
        CTestManager reread(f.stores.tests.Path());
        QVERIFY(reread.Load());
        std::vector<CTest> saved;
        reread.GetAll(saved);
        QCOMPARE(saved.size(), size_t(1));
        QCOMPARE(saved[0].m_strRoad, std::string("庄闲\r\n和"));

        // s2 has a name but no lines, so only the handover to the view is checked: table id,
        // strategy name and the text as it stands in the box.
        QCOMPARE(f.view->m_nTableId, CVardaneView::kTestTableId);
        QCOMPARE(f.view->m_strStrategy, std::string("s2"));
        QCOMPARE(f.view->m_strRoad, std::string("闲闲闲"));
    }

    void okWithTheExampleStrategyDrawsItsCurve() {
        Fixture f(Roads{}, {}, true);
        AppMessageRecorder messages;
        f.page->RefreshPage();
        QCOMPARE(f.page->StrategyBox()->currentText(), QStringLiteral("稳健跟龙"));
        auto* random = static_cast<QPushButton*>(f.page->GetDlgItem(CTestDlg::kRandom));
        // The first click adds a generated road and the next two replace it, so one shoe is
        // replayed, not three.
        for (int i = 0; i < 3; ++i) random->click();
        static_cast<QPushButton*>(f.page->GetDlgItem(CTestDlg::kConfirm))->click();
        QVERIFY(messages.entries().empty());
        QVERIFY(f.doc.Chart().m_nCount > 1);
        QCOMPARE(f.doc.Chart().m_nTableId, CVardaneView::kTestTableId);

        // The curve ends where the figures do: at the final profit.
        const CChartData& chart = f.doc.Chart();
        QCOMPARE(chart.m_fProfit[size_t(chart.m_nCount - 1)], f.view->ShownResult().TotalProfit);

        // An empty text box replays an empty road: the chart empties.
        f.page->TextBox()->clear();
        static_cast<QPushButton*>(f.page->GetDlgItem(CTestDlg::kConfirm))->click();
        QCOMPARE(f.doc.Chart().m_nCount, 0);
        QVERIFY(messages.entries().empty());
    }

    void theExampleShoesCurveEndsAtTheFinalProfit() {
        // The fixture copies only the JSON stores, so the example roads are read here and passed
        // in as `roads`.
        CTestManager examples((QDir(test::ExamplesDir()).filePath("Tests.dat")).toStdString());
        QVERIFY(examples.Load());
        Roads roads;
        examples.GetAll(roads);
        Fixture f(roads, {}, true);
        f.page->RefreshPage();
        f.page->StrategyBox()->setCurrentText(QStringLiteral("稳健跟龙"));
        Select(*f.page, QStringLiteral("示例牌靴一"));
        static_cast<QPushButton*>(f.page->GetDlgItem(CTestDlg::kConfirm))->click();
        const CChartData& chart = f.doc.Chart();
        QVERIFY(chart.m_nCount > 2);
        QCOMPARE(chart.m_fProfit[0], 0.0f);
        // -45 follows from the example road, rules, stakes and strategy together, so editing one
        // of those files can change the figure in both checks.
        QCOMPARE(f.view->ShownResult().TotalProfit, -45.0f);
        QCOMPARE(chart.m_fProfit[size_t(chart.m_nCount - 1)], -45.0f);
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include follows because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDlgTest)
#include "testdlg_test.moc"

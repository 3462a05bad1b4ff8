// The road-rule and stake-rule pages: the text grammars, the name list with
// its item data, add / rename / delete, the list keys and 保存.
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "appmessages.h"
#include "apptestutil.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "editorformats.h"
#include "modaldriver.h"
#include "monerydlg.h"
#include "ruledlg.h"
#include "tradview.h"

using namespace vardane;

namespace {

// Tests CRuleDlg and CMoneryDlg through their controls: text goes into the text box, buttons are
// found by control id and clicked, and the outcome is read from the page's working copy, the
// message recorder and the prompt. Stores are filled before a page is built, since the page takes
// its list from them. Answers to questions and to the name dialog are queued before the click that
// brings them up, because that click does not return until they are answered. Edits stay in the
// working copy until kSave writes them to the store.
const std::string kConfigError = "配置出错，请核对";
const std::string kFormatError = "公式的格式不正确（正确格式如:1=10=1=1),请近回程序再保存";
const std::string kLayerError =
    "你开启了分层注码功能，但是公式的格式不正确（正确格式如:1=10=1=1=10=10),请近回程序再保存";
// Expected when a jump field names a step number that no line of the text carries, as in 1=10=3=1
// standing alone.
const std::string kJumpError = "流水的ID找不到（正确格式如:1=10=1=1),请近回程序再保存";

// Builds a rule without going through the page's parser, so tests have an independent starting
// record. Each line must hold three-byte characters with one equals sign between the sides. For
// "庄庄=闲" the bytes at 0 and 3 fill eKeys[0] and eKeys[1], the sign at 6 switches sides and resets
// the index, and the byte at 7 starts eBuys[0].
CRule Rule(const std::string& name, std::vector<std::string> lines = {}) {
    CRule r;
    r.Name = name;
    for (const auto& l : lines) {
        CRuleDirectory d;
        int k = 0;
        bool keys = true;
        // No increment in the loop header: each branch moves on by what it consumed, one byte for
        // the sign and three for a character.
        for (size_t i = 0; i < l.size();) {
            if (l[i] == '=') {
                keys = false;
                k = 0;
                ++i;
                continue;
            }
            // These Chinese characters take three bytes each in UTF-8, so a step of any other size
            // would cut one apart.
            const int32_t code = TextToCode(l.substr(i, 3));
            (keys ? d.eKeys : d.eBuys)[k++] = code;
            i += 3;
        }
        r.Directorys.push_back(d);
    }
    return r;
}

// One step, 1=10=1=1: number 1, amount 10, and both jumps lead back to step 1, so the record
// passes the check for jump targets.
CMonery Monery(const std::string& name) {
    CMonery m;
    m.Name = name;
    m.Directorys.push_back(CMoneryDirectory{1, 10, 1, 1});
    return m;
}

// Turns the parsed directories back into text, which lets tests compare a record with the lines it
// was typed as.
std::vector<std::string> LineTexts(const CRule& r) {
    std::vector<std::string> out;
    for (const auto& d : r.Directorys) out.push_back(d.ToText());
    return out;
}

// Compares names exactly, including case, so a rename from "beta" to "BETA" can be told apart.
// Returns null when no row matches.
QTreeWidgetItem* RowNamed(QTreeWidget* list, const QString& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name) return list->topLevelItem(i);
    return nullptr;
}

// Selects by a real click so that the page's own handling runs, including the question about
// unapplied text. A failed QVERIFY leaves this helper and marks the test as failed, but the
// calling test goes on with its next line.
void Select(QTreeWidget* list, const QString& name) {
    QTreeWidgetItem* row = RowNamed(list, name);
    QVERIFY(row);
    const QRect r = list->visualItemRect(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(row->isSelected());
}

QStringList RowNames(QTreeWidget* list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
    return names;
}

// Every row's item data points at the record of the row's name.
template <typename Records>
void CheckItemData(QTreeWidget* list, const Records& records) {
    // Equal counts come first; without them a list that lacks a row would pass the loop below.
    QCOMPARE(list->topLevelItemCount(), static_cast<int>(records.size()));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        // The item data is the record's index in the working copy, which differs from the row
        // number whenever the list order differs from the stored order.
        const int data = row->data(0, Qt::UserRole).toInt();
        // The range is checked before the index is used, since a stale index after a deletion
        // could point past the end.
        QVERIFY(data >= 0 && data < static_cast<int>(records.size()));
        QCOMPARE(QString::fromStdString(records[data].Name), row->text(0));
    }
}

// The host is shown because a child widget counts as visible in Qt only while its ancestors are.
// Pages are created on the stack after the fixture, so they are destroyed first and detach from
// the host before it goes; in the other order the host would try to delete them.
struct Fixture {
    test::Stores stores;
    AppContext& services = stores.services;
    QWidget host;
    AppMessageRecorder messages;
    Fixture() {
        host.resize(700, 260);
        host.show();
    }
};

}  // namespace

// A slot ending in _data fills the table for the slot with the same name, which Qt Test then runs
// once per row. Each run builds its own stores, so rows do not affect one another.
class RulePagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    // Notes and lines are the parsed parts expected from an accepted text. Rejected rows leave
    // them empty because the test returns before reading them.
    void ruleTextGrammar_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("notes and two lines")
            << "#trend\n庄庄=闲\n闲闲=庄" << true << "#trend" << QStringList{"庄庄=闲", "闲闲=庄"};
        // Note lines are joined with nothing between them, so #a and #b become #a#b, each keeping
        // its own sign.
        QTest::newRow("two note lines join")
            << "#a\n#b\n庄=闲" << true << "#a#b" << QStringList{"庄=闲"};
        // A text of notes alone is accepted and leaves the rule with no lines, whereas a wholly
        // empty text is refused further down.
        QTest::newRow("note lines only") << "#only notes" << true << "#only notes" << QStringList{};
        QTest::newRow("every result and pause")
            << "庄闲和停=停庄" << true << "" << QStringList{"庄闲和停=停庄"};
        // Either side may be empty as long as the equals sign is there.
        QTest::newRow("empty key side") << "=闲" << true << "" << QStringList{"=闲"};
        QTest::newRow("empty bet side") << "庄=" << true << "" << QStringList{"庄="};
        // Ten characters is the limit for each side; the two rows after this one go one over it,
        // first on the left and then on the right.
        QTest::newRow("ten per side") << "庄庄庄庄庄庄庄庄庄庄=闲闲闲闲闲闲闲闲闲闲" << true << ""
                                      << QStringList{"庄庄庄庄庄庄庄庄庄庄=闲闲闲闲闲闲闲闲闲闲"};
        QTest::newRow("eleven keys") << "庄庄庄庄庄庄庄庄庄庄庄=闲" << false << "" << QStringList{};
        QTest::newRow("eleven bets") << "庄=闲闲闲闲闲闲闲闲闲闲闲" << false << "" << QStringList{};
        QTest::newRow("empty text") << "" << false << "" << QStringList{};
        // The break leaves an empty last line, and an empty line has no equals sign, so the whole
        // text is refused.
        QTest::newRow("trailing line break") << "庄=闲\n" << false << "" << QStringList{};
        QTest::newRow("blank line between") << "庄=闲\n\n闲=庄" << false << "" << QStringList{};
        QTest::newRow("no equals") << "庄庄闲" << false << "" << QStringList{};
        QTest::newRow("space") << "庄 闲=庄" << false << "" << QStringList{};
        QTest::newRow("second equals") << "庄=闲=庄" << false << "" << QStringList{};
        QTest::newRow("digit") << "庄1=闲" << false << "" << QStringList{};
        QTest::newRow("latin letter") << "B=P" << false << "" << QStringList{};
        // A note sign counts at the start of a line; after a rule it is just a character the
        // grammar does not know.
        QTest::newRow("note not first") << "庄=闲#x" << false << "" << QStringList{};
    }

    // Applies the text to a record that already has a line and the note "#old". A refused text
    // must leave that record untouched, and an accepted one must replace both parts, so "#old" may
    // not survive even when the new text has no notes.
    void ruleTextGrammar() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, notes);
        QFETCH(QStringList, lines);
        Fixture f;
        CRule before = Rule("r", {"庄=闲"});
        before.Notes = "#old";
        f.stores.rules.SetAll({before});
        CRuleDlg page(f.services, &f.host);
        page.show();
        // The page selects its first row by itself, so the text applied below has a record to go
        // to.
        QCOMPARE(page.List()->topLevelItemCount(), 1);
        QVERIFY(page.List()->topLevelItem(0)->isSelected());

        page.TextBox()->setPlainText(text);
        static_cast<QPushButton*>(page.GetDlgItem(CRecordPage::kApply))->click();
        const CRule& after = page.WorkingCopy().at(0);
        if (!accepted) {
            // One message and no more, with the record equal to what it was before: a refusal must
            // not apply the lines that came before the bad one.
            QCOMPARE(f.messages.entries().size(), size_t{1});
            QCOMPARE(f.messages.entries()[0].text, kConfigError);
            QCOMPARE(f.messages.entries()[0].caption, std::string("警告"));
            QCOMPARE(after, before);
            return;
        }
        QVERIFY(f.messages.entries().empty());
        QCOMPARE(QString::fromStdString(after.Notes), notes);
        QStringList got;
        for (const auto& l : LineTexts(after)) got << QString::fromStdString(l);
        QCOMPARE(got, lines);
        // The name is not part of the text, so applying must not disturb it.
        QCOMPARE(after.Name, std::string("r"));
        // Shown again, the record gives back the text (notes joined on one line).
        page.ShowSelected();
        // The expected display is the joined notes on one line followed by the rule lines. Without
        // notes there is no leading empty line, which the grammar would refuse on the next apply.
        QStringList expected;
        if (!notes.isEmpty()) expected << notes;
        expected << lines;
        QCOMPARE(page.TextBox()->toPlainText(), expected.join('\n'));
        // ...which applies again unchanged.
        static_cast<QPushButton*>(page.GetDlgItem(CRecordPage::kApply))->click();
        QVERIFY(f.messages.entries().empty());
        QCOMPARE(page.WorkingCopy().at(0), after);
    }

    // The options are read from the controls when kApply is clicked. Choosing kRecoverOnMiss
    // stores BackUp as 2, and clearing the kIgnoreTie box, ticked at the start, stores IgnoreHe as
    // 0.
    void ruleOptionsComeFromTheControls() {
        Fixture f;
        f.stores.rules.SetAll({Rule("r", {"庄=闲"})});
        CRuleDlg page(f.services, &f.host);
        page.show();
        // A new rule ties not counted, no recovery.
        QVERIFY(static_cast<QCheckBox*>(page.GetDlgItem(CRuleDlg::kIgnoreTie))->isChecked());
        QVERIFY(static_cast<QRadioButton*>(page.GetDlgItem(CRuleDlg::kNoRecovery))->isChecked());
        static_cast<QRadioButton*>(page.GetDlgItem(CRuleDlg::kRecoverOnMiss))->click();
        static_cast<QCheckBox*>(page.GetDlgItem(CRuleDlg::kIgnoreTie))->click();
        static_cast<QPushButton*>(page.GetDlgItem(CRecordPage::kApply))->click();
        QCOMPARE(page.WorkingCopy()[0].BackUp, 2);
        QCOMPARE(page.WorkingCopy()[0].IgnoreHe, 0);
    }

    // A filled message means the text is refused with it. A filled zero means the page asks first,
    // naming that field, and then applies the text with 0 in its place. With both empty the text
    // is applied without a word.
    void stakeTextGrammar_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("layer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");  // the record shown again
        QTest::addColumn<QString>("zero");   // the field the user is told becomes 0
        // The four fields are step number, amount, next step after a win and next step after a
        // loss. Here a win on step 1 leads to 2, a win on step 2 leads to 1, and both targets
        // exist.
        QTest::newRow("two lines jumping to each other") << "1=10=2=1\n2=20=1=1" << false << ""
                                                         << "1=10=2=1\n2=20=1=1"
                                                         << "";
        // A plus works as separator on input, but the record is shown again with equals signs.
        QTest::newRow("plus separators") << "1+10+1+1" << false << ""
                                         << "1=10=1=1"
                                         << "";
        // The pieces are "1=5", "10", "0" and "0". The first is not a number, so the step number
        // becomes 0, and the jumps to 0 then find that very step, which is why no jump error
        // follows.
        QTest::newRow("mixed line: pieces before the last plus keep '='")
            << "1=5+10+0+0" << false << ""
            << "0=10=0=0"
            << "第 1 行 “1=5+10+0+0” 的第 1 项（序号）“1=5”";
        QTest::newRow("letter in the amount") << "1=1a=1=1" << false << ""
                                              << "1=0=1=1"
                                              << "第 1 行 “1=1a=1=1” 的第 2 项（金额）“1a”";
        // Nothing between two signs is treated like a field that is not a number: it is asked
        // about and becomes 0, while the field count stays at four.
        QTest::newRow("empty field") << "1==1=1" << false << ""
                                     << "1=0=1=1"
                                     << "第 1 行 “1==1=1” 的第 2 项（金额）“”";
        // Notes may stand before and after the steps; they are gathered on the first line when the
        // record is shown.
        QTest::newRow("notes") << "#a\n1=10=1=1\n#b" << false << ""
                               << "#a#b\n1=10=1=1"
                               << "";
        QTest::newRow("notes only") << "#n" << false << ""
                                    << "#n"
                                    << "";
        // The amount is cut to 2147483647, the largest signed 32-bit value, and no question is
        // asked, since the field is a number.
        QTest::newRow("huge number saturates") << "1=99999999999=1=1" << false << ""
                                               << "1=2147483647=1=1"
                                               << "";
        QTest::newRow("missing jump target")
            << "1=10=3=1" << false << QString::fromStdString(kJumpError) << ""
            << "";
        // The win target 1 exists and the loss target 7 does not, so this row shows that the
        // fourth field is checked as well as the third.
        QTest::newRow("missing loss target")
            << "1=10=1=7\n2=1=1=1" << false << QString::fromStdString(kJumpError) << ""
            << "";
        // An empty text is a format error, while notes without steps are accepted, as the row
        // above shows.
        QTest::newRow("empty text") << "" << false << QString::fromStdString(kFormatError) << ""
                                    << "";
        QTest::newRow("trailing line break") << "1=10=1=1\n"
                                             << false << QString::fromStdString(kFormatError) << ""
                                             << "";
        QTest::newRow("three fields")
            << "1=10=1" << false << QString::fromStdString(kFormatError) << ""
            << "";
        // The count has to match the layer box exactly: four fields without layers and six with
        // them. The layered row with four fields below covers the opposite mismatch and expects
        // its own message.
        QTest::newRow("six fields without layers")
            << "1=10=1=1=2=2" << false << QString::fromStdString(kFormatError) << ""
            << "";
        QTest::newRow("layered six fields") << "1=10=2=1=3=2\n2=20=1=1=1=1" << true << ""
                                            << "1=10=2=1=3=2\n2=20=1=1=1=1"
                                            << "";
        QTest::newRow("layered four fields")
            << "1=10=1=1" << true << QString::fromStdString(kLayerError) << ""
            << "";
        QTest::newRow("layered empty text")
            << "" << true << QString::fromStdString(kLayerError) << ""
            << "";
        QTest::newRow("layered missing target")
            << "1=10=1=5=1=1" << true << QString::fromStdString(kJumpError) << ""
            << "";
    }

    // Applies each text to a record holding one valid step and follows one of three outcomes:
    // applied, applied after a question, or refused. An applied text is shown again and applied a
    // second time to prove that the displayed form is stable.
    void stakeTextGrammar() {
        QFETCH(QString, text);
        QFETCH(bool, layer);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(QString, zero);
        Fixture f;
        const CMonery before = Monery("m");
        f.stores.moneys.SetAll({before});
        CMoneryDlg page(f.services, &f.host);
        page.show();
        // A click toggles the box, so it is sent only when the current state is not the wanted
        // one.
        if (page.LayerBox()->isChecked() != layer) page.LayerBox()->click();
        page.TextBox()->setPlainText(text);
        // The answer is queued for every row, even where no question is due; the check on asked()
        // below then tells whether one came up.
        f.stores.prompt.Answer("按 0 应用");
        static_cast<QPushButton*>(page.GetDlgItem(CRecordPage::kApply))->click();
        const CMonery& after = page.WorkingCopy().at(0);
        if (zero.isEmpty()) {
            QVERIFY(f.stores.prompt.asked().empty());
        } else {
            QCOMPARE(f.stores.prompt.asked().size(), size_t{1});
            QVERIFY2(f.stores.prompt.texts()[0].find(zero.toStdString()) != std::string::npos,
                     f.stores.prompt.texts()[0].c_str());
        }
        if (!message.isEmpty()) {
            QCOMPARE(f.messages.entries().size(), size_t{1});
            QCOMPARE(QString::fromStdString(f.messages.entries()[0].text), message);
            QCOMPARE(f.messages.entries()[0].caption, std::string("警告"));
            // A refused text must leave the old record whole, its layer setting included, even if
            // the box was clicked.
            QCOMPARE(after, before);
            return;
        }
        QVERIFY(f.messages.entries().empty());
        QCOMPARE(after.Layer, layer ? 1 : 0);
        QCOMPARE(after.Name, std::string("m"));
        page.ShowSelected();
        QCOMPARE(page.TextBox()->toPlainText(), shown);
        // Taken by value, because after refers to the record in the working copy and would change
        // along with the second apply.
        const CMonery applied = after;
        static_cast<QPushButton*>(page.GetDlgItem(CRecordPage::kApply))->click();
        QVERIFY(f.messages.entries().empty());
        QCOMPARE(page.WorkingCopy().at(0), applied);
    }

    // The title lists the fields of a line. Ticking the box adds the two layer counts, which
    // matches the six fields the grammar then asks for, and a second click brings back the four.
    void layerBoxSwitchesTheHeader() {
        Fixture f;
        CMoneryDlg page(f.services, &f.host);
        QCOMPARE(page.windowTitle(), QStringLiteral("注码规则(序号=金额=赢跳到序号=输跳到序号)"));
        page.LayerBox()->click();
        QCOMPARE(page.windowTitle(),
                 QStringLiteral("注码规则(序号=金额=赢跳到序号=输跳到序号=分层赢次数=分层输次数)"));
        page.LayerBox()->click();
        QCOMPARE(page.windowTitle(), QStringLiteral("注码规则(序号=金额=赢跳到序号=输跳到序号)"));
    }

    // The stores are empty, so there is no row to select. Both typed texts are valid, which leaves
    // the missing selection as the reason for the refusals, and each page reports its own.
    void modifyWithoutSelectionIsRefused() {
        Fixture f;
        CRuleDlg rules(f.services, &f.host);
        CMoneryDlg moneys(f.services, &f.host);
        rules.TextBox()->setPlainText("庄=闲");
        static_cast<QPushButton*>(rules.GetDlgItem(CRecordPage::kApply))->click();
        moneys.TextBox()->setPlainText("1=1=1=1");
        static_cast<QPushButton*>(moneys.GetDlgItem(CRecordPage::kApply))->click();
        QCOMPARE(f.messages.texts(), (std::vector<std::string>{"未选择规则", "未选择规则"}));
    }

    // Follows the list through a chain of edits, checking after each that the rows still point at
    // the right records. The steps build on one another, so their order matters.
    void addRenameDeleteOnTheRulePage() {
        Fixture f;
        // Stored as beta, alpha, gamma but listed alphabetically: row 0 is alpha with item data 1,
        // so mixing up row and record index would fail at once.
        f.stores.rules.SetAll({Rule("beta", {"庄=闲"}), Rule("alpha", {"闲=庄"}), Rule("gamma")});
        CRuleDlg page(f.services, &f.host);
        page.show();
        QTreeWidget* list = page.List();
        QCOMPARE(RowNames(list), (QStringList{"alpha", "beta", "gamma"}));
        CheckItemData(list, page.WorkingCopy());
        // The first row is selected and shown at start.
        QCOMPARE(page.TextBox()->toPlainText(), QStringLiteral("闲=庄"));

        // Add: a name equal but for case is refused; a new one is appended and shown.
        test::AnswerName("ALPHA");
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kAdd))->click();
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"Sorry, this obj already exists!"});
        // The refused name must not leave a half-made record behind.
        QCOMPARE(page.WorkingCopy().size(), size_t{3});
        test::AnswerName("delta");
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kAdd))->click();
        QCOMPARE(page.WorkingCopy().size(), size_t{4});
        QCOMPARE(page.WorkingCopy().back().Name, std::string("delta"));
        QCOMPARE(page.WorkingCopy().back().IgnoreHe, 1);
        QTreeWidgetItem* added = RowNamed(list, "delta");
        QVERIFY(added && added->isSelected());
        // The new record goes to the end of the working copy, so its index is 3, whatever row the
        // list gives it.
        QCOMPARE(added->data(0, Qt::UserRole).toInt(), 3);
        // It starts from the page's example rule, shown as its text.
        QCOMPARE(page.TextBox()->toPlainText(),
                 QString::fromUtf8(kRuleTemplate).replace("\r\n", "\n"));
        QCOMPARE(page.WorkingCopy().back().Directorys.size(), size_t{2});
        // Cancelled name dialog: nothing happens.
        test::AnswerName("omega", false);
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kAdd))->click();
        QCOMPARE(page.WorkingCopy().size(), size_t{4});

        // Rename: to its own name in other case is allowed, to another row's name not.
        f.messages.clear();
        Select(list, "beta");
        test::AnswerName("BETA");
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kRename))->click();
        // A rename changes the record where it stands: index 0 was beta and is now BETA, and the
        // row keeps its selection and its item data.
        QCOMPARE(page.WorkingCopy()[0].Name, std::string("BETA"));
        QVERIFY(RowNamed(list, "BETA")->isSelected());
        QCOMPARE(RowNamed(list, "BETA")->data(0, Qt::UserRole).toInt(), 0);
        QCOMPARE(page.TextBox()->toPlainText(), QStringLiteral("庄=闲"));
        test::AnswerName("Gamma");
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kRename))->click();
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"Sorry, this obj already exists!"});
        QCOMPARE(page.WorkingCopy()[0].Name, std::string("BETA"));
        CheckItemData(list, page.WorkingCopy());

        // Delete the row whose record is first in the working copy: the others move down by one.
        Select(list, "BETA");
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kDelete))->click();
        QCOMPARE(page.WorkingCopy().size(), size_t{3});
        CheckItemData(list, page.WorkingCopy());
        // The records were BETA, alpha, gamma, delta. Without the first, alpha moves from 1 to 0
        // and delta from 3 to 2; item data left unchanged would point at the wrong records.
        QCOMPARE(RowNamed(list, "alpha")->data(0, Qt::UserRole).toInt(), 0);
        QCOMPARE(RowNamed(list, "delta")->data(0, Qt::UserRole).toInt(), 2);
        // No neighbouring row takes over the selection after a deletion. The text box is emptied
        // too, so the deleted rule's text does not stay on view.
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(page.ShownRow(), -1);
        QCOMPARE(page.TextBox()->toPlainText(), QString());

        // Without a selection rename and delete are refused.
        f.messages.clear();
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kRename))->click();
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kDelete))->click();
        QCOMPARE(f.messages.texts(), (std::vector<std::string>{"未选择规则", "未选择规则"}));
    }

    // The stake page differs from the road-rule page in one refusal: rename without a selection
    // does nothing and reports nothing, while delete gives the same message on both.
    void stakePageRenameWithoutSelectionSaysNothing() {
        Fixture f;
        f.stores.moneys.SetAll({Monery("b"), Monery("a")});
        CMoneryDlg page(f.services, &f.host);
        page.show();
        // Called directly, this clears the selection the page made for itself when it was built.
        page.ShownFromTree();  // no selection
        static_cast<QPushButton*>(page.GetDlgItem(CMoneryDlg::kRename))->click();
        QVERIFY(f.messages.entries().empty());
        static_cast<QPushButton*>(page.GetDlgItem(CMoneryDlg::kDelete))->click();
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"未选择规则"});
        // Rename and add on the stake page, with the same refusals ignoring case.
        f.messages.clear();
        Select(page.List(), "b");
        test::AnswerName("A");
        static_cast<QPushButton*>(page.GetDlgItem(CMoneryDlg::kRename))->click();
        // "A" clashes with the existing "a". The refusal leaves "b" selected, so the next rename
        // acts on the same record.
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"Sorry, this obj already exists!"});
        test::AnswerName("c");
        static_cast<QPushButton*>(page.GetDlgItem(CMoneryDlg::kRename))->click();
        // "b" was stored first, so the renamed record is at index 0; deleting "a" at index 1
        // afterwards does not move it.
        QCOMPARE(page.WorkingCopy()[0].Name, std::string("c"));
        Select(page.List(), "a");
        static_cast<QPushButton*>(page.GetDlgItem(CMoneryDlg::kDelete))->click();
        CheckItemData(page.List(), page.WorkingCopy());
        QCOMPARE(RowNames(page.List()), QStringList{"c"});
        QCOMPARE(page.List()->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 0);
    }

    // Walks the list by keyboard from row a and checks selection, text and question at each key.
    // The records are stored as c, a, d, b but listed as a, b, c, d, so the right text appears
    // only if the page goes through the item data.
    void listKeysMoveTheSelectionAndShowTheRecord() {
        Fixture f;
        f.stores.rules.SetAll({Rule("c", {"和=和"}), Rule("a", {"庄=庄"}), Rule("d", {"停=停"}),
                               Rule("b", {"闲=闲"})});
        CRuleDlg page(f.services, &f.host);
        page.show();
        QTreeWidget* list = page.List();
        list->setFocus();
        Select(list, "a");
        struct Step {
            Qt::Key key;
            QString row;
            QString text;
        };
        // Each step starts where the last one ended. Down on the last row and Up on the first stay
        // put, and so do End and X, which the list does not act on.
        const Step steps[] = {{Qt::Key_Down, "b", "闲=闲"},     {Qt::Key_Down, "c", "和=和"},
                              {Qt::Key_PageDown, "d", "停=停"}, {Qt::Key_Down, "d", "停=停"},
                              {Qt::Key_Up, "c", "和=和"},       {Qt::Key_PageUp, "a", "庄=庄"},
                              {Qt::Key_Up, "a", "庄=庄"},       {Qt::Key_End, "a", "庄=庄"},
                              {Qt::Key_X, "a", "庄=庄"}};
        for (const Step& s : steps) {
            // Worked out before the key is sent, since afterwards the selection already equals the
            // expected row.
            const bool moves = SelectedRowName(list) != s.row;
            // The marker makes the text unapplied before each key: a move has to ask about it, and
            // a key that stays on the row must not reload the record over it.
            page.TextBox()->setPlainText("scratch");
            f.stores.prompt.Answer("放弃");
            QTest::keyClick(list, s.key);
            QCOMPARE(SelectedRowName(list), s.row);
            // Another rule is shown once the typed text is given up; on the
            // same rule the text stays as typed.
            QCOMPARE(page.TextBox()->toPlainText(), moves ? s.text : QStringLiteral("scratch"));
            QCOMPARE(f.stores.prompt.asked().size(), size_t{moves ? 1u : 0u});
            // Resets the prompt so that the next step counts its questions from zero.
            f.stores.prompt.clear();
        }
    }

    // Makes a deletion, a rename, an addition and an unapplied text on one page, then saves and
    // reads the file back to see which of them reached it.
    void saveCommitsTheListButNotAnUnappliedText() {
        Fixture f;
        f.stores.rules.SetAll({Rule("keep", {"庄=闲"}), Rule("drop", {"闲=庄"})});
        CRuleDlg page(f.services, &f.host);
        page.show();
        Select(page.List(), "drop");
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kDelete))->click();
        Select(page.List(), "keep");
        test::AnswerName("kept");
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kRename))->click();
        test::AnswerName("");  // an empty name is accepted by the page...
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kAdd))->click();
        // Two records: "keep" under its new name and the one with the empty name; "drop" is gone
        // from the working copy.
        QCOMPARE(page.WorkingCopy().size(), size_t{2});
        Select(page.List(), "kept");
        page.TextBox()->setPlainText("和=和");  // not applied
        f.stores.prompt.Answer("放弃");
        static_cast<QPushButton*>(page.GetDlgItem(CRecordPage::kSave))->click();
        QVERIFY(page.isVisible());  // 保存 keeps the page open
        // The question concerns the typed text alone. Discarding it puts the stored line back in
        // the box, and the save then goes ahead.
        QCOMPARE(f.stores.prompt.asked().size(), size_t{1});
        QCOMPARE(page.TextBox()->toPlainText(), QStringLiteral("庄=闲"));
        // ...and dropped by the road-rule store; the file holds the rest.
        CRuleManager reloaded(f.stores.rules.Path());
        // A second manager loads from the same path, so the checks below see what is in the file
        // and not what the first store holds in memory.
        QVERIFY(reloaded.Load());
        std::vector<CRule> saved;
        reloaded.GetAll(saved);
        QCOMPARE(saved.size(), size_t{1});
        QCOMPARE(saved[0].Name, std::string("kept"));
        QCOMPARE(LineTexts(saved[0]), std::vector<std::string>{"庄=闲"});

        // The stake store keeps a record with an empty name.
        CMoneryDlg stakes(f.services, &f.host);
        test::AnswerName("");
        static_cast<QPushButton*>(stakes.GetDlgItem(CMoneryDlg::kAdd))->click();
        static_cast<QPushButton*>(stakes.GetDlgItem(CRecordPage::kSave))->click();
        // This store was empty before, so the one record in it is the one just added without a
        // name.
        QCOMPARE(f.stores.moneys.Count(), size_t{1});
    }

    // Covers leaving the page with kCancel and coming back from the tree: the working copy is read
    // anew from the store, while the text box is left alone.
    void cancelHidesAndShowingFromTheTreeReloads() {
        Fixture f;
        f.stores.rules.SetAll({Rule("a", {"庄=闲"})});
        CRuleDlg page(f.services, &f.host);
        page.show();
        test::AnswerName("unsaved");
        static_cast<QPushButton*>(page.GetDlgItem(CRuleDlg::kAdd))->click();
        QCOMPARE(page.WorkingCopy().size(), size_t{2});
        // The unsaved addition is asked about before the page hides.
        f.stores.prompt.Answer("放弃");
        static_cast<QPushButton*>(page.GetDlgItem(CRecordPage::kCancel))->click();
        QCOMPARE(f.stores.prompt.asked().size(), size_t{1});
        QVERIFY(!page.isVisible());
        // Typed while the page is hidden, to show later that ShownFromTree does not clear the box.
        page.TextBox()->setPlainText("typed");
        page.show();
        page.ShownFromTree();
        // The discarded "unsaved" record is gone because the working copy again matches the store,
        // which held "a" throughout.
        QCOMPARE(page.WorkingCopy().size(), size_t{1});
        QCOMPARE(RowNames(page.List()), QStringList{"a"});
        QVERIFY(page.List()->selectedItems().isEmpty());
        QCOMPARE(page.TextBox()->toPlainText(), QStringLiteral("typed"));
        // Esc hides the page as well.
        QTest::keyClick(&page, Qt::Key_Escape);
        QVERIFY(!page.isVisible());
    }

    // Text typed and not applied with 修改 is never dropped without a word:
    // 保存, 取消, choosing another rule and leaving the page from the tree ask
    // first; 应用 applies it and goes on, 放弃 drops it and goes on, 取消 stays.
    void unappliedTextIsAppliedDroppedOrKept_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("line");  // rule a's line in the working copy afterwards
        QTest::addColumn<bool>("went");     // the action went ahead
        // Four ways of triggering the question times four outcomes give sixteen rows, each named
        // after its pair.
        for (const char* trigger : {"save", "cancel", "row", "tree"}) {
            const QString t = trigger;
            QTest::addRow("%s: apply", trigger) << t << "和=和"
                                                << "应用"
                                                << "和=和" << true;
            QTest::addRow("%s: discard", trigger) << t << "和=和"
                                                  << "放弃"
                                                  << "庄=闲" << true;
            QTest::addRow("%s: stay", trigger) << t << "和=和"
                                               << "取消"
                                               << "庄=闲" << false;
            // "x" is not a rule character, so applying fails. The action is then stopped as if 取消
            // had been chosen, and the record keeps its old line.
            QTest::addRow("%s: apply a bad text", trigger) << t << "x"
                                                           << "应用"
                                                           << "庄=闲" << false;
        }
    }

    // Uses the whole view instead of a single page, because leaving through the tree needs another
    // page to go to. Each row types a text for rule a, triggers one action and checks the number
    // of questions, the record and whether the action went ahead.
    void unappliedTextIsAppliedDroppedOrKept() {
        QFETCH(QString, trigger);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(QString, line);
        QFETCH(bool, went);
        test::Stores stores;
        AppMessageRecorder messages;
        stores.rules.SetAll({Rule("a", {"庄=闲"}), Rule("b", {"闲=庄"}), Rule("c")});
        CTradView view(stores.services);
        view.resize(900, 300);
        view.show();
        view.ShowPage(1);
        CRuleDlg* page = view.m_pageRule;
        QTreeWidget* list = page->List();
        // An unsaved deletion shows whether 保存 went ahead.
        Select(list, "c");
        // The store still holds three rules and the working copy two, so a count of 2 in the store
        // means that a save took place.
        static_cast<QPushButton*>(page->GetDlgItem(CRuleDlg::kDelete))->click();
        Select(list, "a");
        // Deleting the unused rule c and selecting a raised no question, so the ones counted at
        // the end come from the trigger.
        QVERIFY(stores.prompt.asked().empty());
        page->TextBox()->setPlainText(typed);
        // Answers are used in the order they are queued: this one is for the typed text, and the
        // next is for the unsaved list.
        stores.prompt.Answer(answer.toStdString());
        // Leaving the page with the unsaved deletion asks next: saved here.
        stores.prompt.Answer("保存");
        if (trigger == "save") {
            static_cast<QPushButton*>(page->GetDlgItem(CRecordPage::kSave))->click();
            // The comparison works both ways: the store must have changed when the action went
            // ahead and must still hold three rules when it did not.
            QCOMPARE(stores.rules.Count() == 2, went);
        } else if (trigger == "cancel") {
            static_cast<QPushButton*>(page->GetDlgItem(CRecordPage::kCancel))->click();
            QCOMPARE(!page->isVisible(), went);
        } else if (trigger == "row") {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(RowNamed(list, "b")).center());
            QCOMPARE(SelectedRowName(list), went ? QStringLiteral("b") : QStringLiteral("a"));
            if (went) QCOMPARE(page->TextBox()->toPlainText(), QStringLiteral("闲=庄"));
        } else {
            view.ShowPage(2);
            QCOMPARE(view.VisiblePage(), went ? 2 : 1);
        }
        // Saving and changing the row stay on the page, so they ask about the text alone. Leaving
        // by cancel or tree also asks about the deletion, but only once the text has been settled.
        const bool leaves = went && (trigger == "cancel" || trigger == "tree");
        QCOMPARE(stores.prompt.asked().size(), size_t{leaves ? 2u : 1u});
        if (leaves)
            QCOMPARE(stores.prompt.asked()[1].buttons,
                     (std::vector<std::string>{"保存", "放弃", "取消"}));
        // The question names the rule the text belongs to, which still matters when the user has
        // already clicked another row.
        QVERIFY(stores.prompt.texts()[0].find("“a”") != std::string::npos);
        QCOMPARE(stores.prompt.asked()[0].buttons,
                 (std::vector<std::string>{"应用", "放弃", "取消"}));
        const CRule* a = nullptr;
        for (const CRule& r : page->WorkingCopy())
            if (r.Name == "a") a = &r;
        QVERIFY(a);
        QCOMPARE(LineTexts(*a), std::vector<std::string>{line.toStdString()});
        // Staying keeps the text as typed; a bad text says why.
        if (!went) QCOMPARE(page->TextBox()->toPlainText(), typed);
        // The bad text brings up the format message and no other row brings up any, so discarding
        // and staying are silent.
        QCOMPARE(messages.texts(), typed == "x" ? std::vector<std::string>{kConfigError}
                                                : std::vector<std::string>{});
    }

    // The amount on the last line is written with the letter O instead of a zero. The first answer
    // goes back to the text and the second applies it, with the text unchanged in between.
    void aStakeFieldThatIsNotANumberIsShownBeforeItBecomesZero() {
        Fixture f;
        f.stores.moneys.SetAll({Monery("m")});
        CMoneryDlg page(f.services, &f.host);
        page.show();
        page.TextBox()->setPlainText("#notes\n1=10=2=1\n2=2O=1=1");
        f.stores.prompt.Answer("返回修改");
        static_cast<QPushButton*>(page.GetDlgItem(CRecordPage::kApply))->click();
        QCOMPARE(f.stores.prompt.asked().size(), size_t{1});
        const Question& q = f.stores.prompt.asked()[0];
        QVERIFY2(q.text.find("第 3 行 “2=2O=1=1” 的第 2 项（金额）“2O”") != std::string::npos,
                 q.text.c_str());
        QCOMPARE(q.buttons.back(), std::string("返回修改"));
        QCOMPARE(q.defaultButton, size_t{1});  // Enter goes back
        // Back: nothing applied, the cursor on the line to mend.
        QCOMPARE(page.WorkingCopy()[0], Monery("m"));
        // Block numbers start at 0, so block 2 is the third line; the whole line is selected,
        // ready to be typed over.
        QCOMPARE(page.TextBox()->textCursor().blockNumber(), 2);
        QCOMPARE(page.TextBox()->textCursor().selectedText(), QStringLiteral("2=2O=1=1"));
        f.stores.prompt.Answer("按 0 应用");
        static_cast<QPushButton*>(page.GetDlgItem(CRecordPage::kApply))->click();
        QCOMPARE(page.WorkingCopy()[0].Directorys.size(), size_t{2});
        // The field the question named is the one that becomes 0. The note line does not count as
        // a step, hence two directories.
        QCOMPARE(page.WorkingCopy()[0].Directorys[1].Monery, 0u);
        QVERIFY(f.messages.entries().empty());
    }

    // Deleting a road or stake rule that saved strategies use names them and asks.
    void deletingAUsedRuleNamesTheStrategiesAndAsks_data() {
        QTest::addColumn<bool>("stake");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("road rule kept") << false << "取消" << false;
        QTest::newRow("road rule deleted") << false << "删除" << true;
        QTest::newRow("stake rule kept") << true << "取消" << false;
        QTest::newRow("stake rule deleted") << true << "删除" << true;
    }

    // Runs the same deletion on either page. An unused rule goes at once; a used one brings up a
    // question that lists the strategies, and the answer decides whether the row and its record
    // go.
    void deletingAUsedRuleNamesTheStrategiesAndAsks() {
        QFETCH(bool, stake);
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        Fixture f;
        // Each pair is one step: the road rule's name first, then the stake rule's.
        auto strategy = [](const std::string& name,
                           std::vector<std::pair<std::string, std::string>> steps) {
            CStrategy s;
            s.Name = name;
            for (const auto& [rule, monery] : steps) {
                CStrategyDirectory d;
                d.Rule = rule;
                d.Monery = monery;
                s.Directorys.push_back(d);
            }
            return s;
        };
        // Names compare ignoring case; a strategy is named once however many steps use it.
        f.stores.strategies.SetAll({strategy("one", {{"x", "y"}, {"used", "USED"}}),
                                    strategy("two", {{"USED", "y"}, {"Used", "y"}}),
                                    strategy("three", {{"x", "used"}})});
        f.stores.rules.SetAll({Rule("used"), Rule("free")});
        f.stores.moneys.SetAll({Monery("used"), Monery("free")});
        CRuleDlg rules(f.services, &f.host);
        CMoneryDlg moneys(f.services, &f.host);
        // The two pages are different classes, so they are handled through their common base; the
        // cast gives both branches of the choice one type.
        CDialogResize& page = stake ? static_cast<CDialogResize&>(moneys) : rules;
        QTreeWidget* list = stake ? moneys.List() : rules.List();
        const int deleteId = stake ? int(CMoneryDlg::kDelete) : int(CRuleDlg::kDelete);
        page.show();
        // An unused rule goes without a question.
        Select(list, "free");
        static_cast<QPushButton*>(page.GetDlgItem(deleteId))->click();
        // Rule and stake names are looked up separately: "free" appears in no step of any
        // strategy, on either side.
        QVERIFY(f.stores.prompt.asked().empty());
        QCOMPARE(RowNames(list), QStringList{"used"});

        Select(list, "used");
        f.stores.prompt.Answer(answer.toStdString());
        static_cast<QPushButton*>(page.GetDlgItem(deleteId))->click();
        QCOMPARE(f.stores.prompt.asked().size(), size_t{1});
        const Question& q = f.stores.prompt.asked()[0];
        // For the road rule, "one" and "two" match, the latter in two steps but named once. For
        // the stake rule, "one" and "three" match, since "two" uses "used" only as a road rule.
        const std::string expected = stake ? "注码规则“used” 被这些策略使用：“one”、“three”。"
                                           : "路单规则“used” 被这些策略使用：“one”、“two”。";
        QVERIFY2(q.text.find(expected) != std::string::npos, q.text.c_str());
        QCOMPARE(q.buttons, (std::vector<std::string>{"删除", "取消"}));
        // Index 1 is 取消, so the default button keeps the rule.
        QCOMPARE(q.defaultButton, size_t{1});
        QCOMPARE(RowNames(list).isEmpty(), deleted);
        // Row and record must go together: a kept rule leaves one record in the working copy and a
        // deleted one none.
        QCOMPARE(stake ? moneys.WorkingCopy().size() : rules.WorkingCopy().size(),
                 size_t{deleted ? 0u : 1u});
    }

private:
    // Returns an empty string when nothing is selected, which also avoids calling first() on an
    // empty list.
    static QString SelectedRowName(QTreeWidget* list) {
        const auto sel = list->selectedItems();
        return sel.isEmpty() ? QString() : sel.first()->text(0);
    }
};

QTEST_MAIN(RulePagesTest)
#include "rulepages_test.moc"

// Store files that cannot be loaded or saved, as the user of the pages sees
// them: every failure is shown with its file, and the file is kept.
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <cerrno>

#include "appmessages.h"
#include "apptestutil.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "modaldriver.h"
#include "monerydlg.h"
#include "ruledlg.h"
#include "strategydlg.h"
#include "testdlg.h"
#include "tradview.h"
#include "util/fileutil.h"
#include "vardaneapp.h"

using namespace vardane;

namespace {
// The size test has to come first: the sizes are unsigned, so for a path shorter than the tail the
// subtraction would wrap to a huge position and compare would throw. An empty tail matches every
// string.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Fails the given step on files whose path ends with `name` while alive.
struct Fault {
    // The lambda copies op, name and err, so it stays valid after the constructor's arguments are
    // gone. It returns the errno value for a matching step and path, and 0 for everything else,
    // which lets the other files go through normally.
    Fault(FileOp op, std::string name, int err) {
        SetFileFaultHookForTesting([=](FileOp o, const std::string& path) {
            return o == op && EndsWith(path, name) ? err : 0;
        });
    }
    // Passes nullptr instead of putting back an earlier hook, so faults should not overlap. The
    // tests give each one a block of its own.
    ~Fault() { SetFileFaultHookForTesting(nullptr); }
};

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

template <typename Record>
Record Named(const std::string& name) {
    Record r;
    r.Name = name;
    return r;
}

template <typename Record>
QStringList Names(const std::vector<Record>& records) {
    QStringList names;
    for (const Record& r : records) names << QString::fromStdString(r.Name);
    return names;
}

// A file that cannot be opened gives an empty array, the same as an empty file. Reading goes
// through QFile, so the comparison does not depend on the file functions under test.
QByteArray Bytes(const test::DataDir& dir, const char* name) {
    QFile f(dir.file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class StoreFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    // Two different failures in one start: rules.json is readable but cut off in the middle of a
    // record, while Tests.dat has its read made to fail with EIO. InitInstance must still return
    // true, and the messages are expected with rules.json first.
    void startupShowsEveryStoreThatFailedToLoad() {
        test::DataDir dir;
        dir.write("rules.json", "[{\"Name\":");
        dir.write("Tests.dat", "kept");
        AppMessageRecorder messages;
        {
            Fault fault(FileOp::Read, "Tests.dat", EIO);
            // Declared after the fault, so the application is destroyed while the fault is still
            // in place. Both are gone before the files are compared, so a write made during
            // shutdown would be noticed too.
            CVardaneApp app(AppOptions{dir.path(), false, {}});
            QVERIFY(app.InitInstance());
        }
        const auto texts = messages.texts();
        QCOMPARE(texts.size(), size_t(2));
        QVERIFY2(
            Contains(texts[0], "rules.json: not valid JSON") && Contains(texts[0], "文件已保留"),
            texts[0].c_str());
        QVERIFY2(Contains(texts[1], "Tests.dat: cannot open: Input/output error"),
                 texts[1].c_str());
        QCOMPARE(Bytes(dir, "rules.json"), QByteArray("[{\"Name\":"));
        QCOMPARE(Bytes(dir, "Tests.dat"), QByteArray("kept"));
    }

    void aFailedSaveIsShownAndTheFileKept() {
        test::Stores stores;
        CRule rule;
        rule.Name = "r";
        QVERIFY(stores.rules.SetAll({rule}));
        // Taken after SetAll has written the file, so the last comparison is against real contents
        // and not against a missing file.
        const QByteArray before = Bytes(stores.dir, "rules.json");
        QWidget host;
        host.show();
        CRuleDlg rules(stores.services, &host);
        CTestDlg tests(stores.services, &host);
        AppMessageRecorder messages;
        {
            // Each fault lives just for one save. Leaving the block removes it, so the second save
            // meets its own error and not ENOSPC from the first.
            Fault rulesFull(FileOp::Write, "rules.json", ENOSPC);
            rules.OnSave();
        }
        {
            Fault testsFull(FileOp::Write, "Tests.dat", EIO);
            tests.OnOK();
        }
        const auto texts = messages.texts();
        QCOMPARE(texts.size(), size_t(2));
        QVERIFY2(Contains(texts[0], "保存失败") && Contains(texts[0], "rules.json") &&
                     Contains(texts[0], "No space left on device"),
                 texts[0].c_str());
        QVERIFY2(Contains(texts[1], "Tests.dat") && Contains(texts[1], "Input/output error"),
                 texts[1].c_str());
        QCOMPARE(Bytes(stores.dir, "rules.json"), before);
    }

    // Another program saves rules.json while the application has it loaded.
    void aStoreSavedByAnotherProgramIsReadAgainBeforeItIsEdited() {
        test::Stores stores;
        AppMessageRecorder messages;
        QVERIFY(stores.rules.SetAll({Named<CRule>("mine")}));
        CTradView view(stores.services);
        view.show();
        view.ShowPage(1);
        // A second manager on the same path plays the other program. It has its own records, so
        // its save changes the file without changing what stores.rules holds in memory.
        CRuleManager other(stores.rules.Path());
        QVERIFY(other.Load());
        QVERIFY(other.AddOrReplace(Named<CRule>("theirs")));
        // Shown again from the tree, the page starts from the newer file...
        view.ShowPage(1);
        QCOMPARE(Names(view.m_pageRule->WorkingCopy()), (QStringList{"mine", "theirs"}));
        // ...and an edit saved there keeps the other program's rule.
        test::AnswerName("new");
        // The name has to be prepared before this click, because the click opens the name dialog.
        static_cast<QPushButton*>(view.m_pageRule->GetDlgItem(CRuleDlg::kAdd))->click();
        static_cast<QPushButton*>(view.m_pageRule->GetDlgItem(CRuleDlg::kSave))->click();
        QVERIFY(other.Reload());
        std::vector<CRule> saved;
        other.GetAll(saved);
        QCOMPARE(Names(saved), (QStringList{"mine", "theirs", "new"}));
        // Taking in the newer file is silent: with no unsaved edit on the page there is nothing to
        // report and nothing to ask.
        QVERIFY(messages.entries().empty());
        QVERIFY(stores.prompt.asked().empty());
    }

    // The other program saves while the user is editing: 保存 overwrites
    // nothing, says so and offers to read the file again; the page keeps the
    // user's edits either way.
    void aSaveRefusedForAnotherProgramsChangeOffersToReadAgain_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("read again") << "重新读取";
        QTest::newRow("cancel") << "取消";
    }

    void aSaveRefusedForAnotherProgramsChangeOffersToReadAgain() {
        QFETCH(QString, answer);
        test::Stores stores;
        AppMessageRecorder messages;
        QVERIFY(stores.strategies.SetAll({Named<CStrategy>("mine")}));
        QWidget host;
        host.show();
        CStrategyDlg page(stores.services, &host);
        page.show();
        test::AnswerName("new");
        // The edit is made before the other program saves, so the page holds "mine" and "new"
        // while the file goes on to hold "mine" and "theirs". Neither list contains the other,
        // which is what makes the save a conflict.
        static_cast<QPushButton*>(page.GetDlgItem(CStrategyDlg::kAdd))->click();
        CStrategyManager other(stores.strategies.Path());
        QVERIFY(other.Load());
        QVERIFY(other.AddOrReplace(Named<CStrategy>("theirs")));
        const QByteArray theirs = Bytes(stores.dir, "strategys.json");

        // The answer is queued before the click, since the question comes up during the save.
        stores.prompt.Answer(answer.toStdString());
        static_cast<QPushButton*>(page.GetDlgItem(CStrategyDlg::kSave))->click();
        QCOMPARE(Bytes(stores.dir, "strategys.json"), theirs);
        QCOMPARE(stores.prompt.asked().size(), size_t{1});
        const Question& q = stores.prompt.asked()[0];
        QVERIFY2(Contains(q.text, "strategys.json") && Contains(q.text, "被其他程序改动过") &&
                     Contains(q.text, "没有被覆盖"),
                 q.text.c_str());
        QCOMPARE(q.buttons, (std::vector<std::string>{"重新读取", "取消"}));
        QVERIFY(messages.entries().empty());
        // Checked for both answers: even after 重新读取 the page does not take in "theirs", it keeps
        // its own two rows.
        QCOMPARE(Names(page.WorkingCopy()), (QStringList{"mine", "new"}));
        QCOMPARE(page.StrategyList()->topLevelItemCount(), 2);

        // Forgets the first question, so the count below belongs to the second save alone.
        stores.prompt.clear();
        static_cast<QPushButton*>(page.GetDlgItem(CStrategyDlg::kSave))->click();
        if (answer == "重新读取") {
            // Read again, the store is the newer file; the second 保存 writes
            // the page's list as the user was told.
            QVERIFY(stores.prompt.asked().empty());
            std::vector<CStrategy> saved;
            QVERIFY(other.Reload());
            other.GetAll(saved);
            // "theirs" is gone from the file here. Reading again refreshes what the store knows of
            // the file, it does not merge the two lists.
            QCOMPARE(Names(saved), (QStringList{"mine", "new"}));
        } else {
            // After 取消 the store still knows just the old file, so the second save meets the same
            // conflict and asks again.
            QCOMPARE(stores.prompt.asked().size(), size_t{1});
            QCOMPARE(Bytes(stores.dir, "strategys.json"), theirs);
        }
    }

    void enterNeverWritesAStore() {
        test::Stores stores;
        QWidget host;
        host.show();
        CRuleDlg rules(stores.services, &host);
        CMoneryDlg stakes(stores.services, &host);
        CStrategyDlg strategies(stores.services, &host);
        for (CDialogResize* page :
             std::initializer_list<CDialogResize*>{&rules, &stakes, &strategies}) {
            page->show();
            // The page has to be on screen before buttons are given the focus and keys are sent.
            QVERIFY(QTest::qWaitForWindowExposed(page));
            for (QPushButton* button : page->findChildren<QPushButton*>()) {
                // Enter is tried on the 修改 and 取消 buttons alone; buttons with other captions are
                // passed over.
                if (button->text() != QStringLiteral("修改") &&
                    button->text() != QStringLiteral("取消"))
                    continue;
                button->setFocus();
                QTest::keyClick(button, Qt::Key_Return);
            }
            // Return went to the buttons; this is the keypad's Enter, sent to the page itself to
            // catch a default button that would react to it.
            QTest::keyClick(page, Qt::Key_Enter);
        }
        // The test saves nothing itself, so a file that exists now was written by one of the key
        // presses.
        for (const char* name : {"rules.json", "monerys.json", "strategys.json"})
            QVERIFY2(!QFile::exists(stores.dir.file(name)), name);
    }
};

QTEST_MAIN(StoreFaultsTest)
#include "storefaults_test.moc"

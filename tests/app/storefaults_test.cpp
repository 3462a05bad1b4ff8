// Store files that cannot be loaded or saved, as the user of the pages sees
// them: every failure is shown with its file, and the file is kept.
#include <QPushButton>
#include <QtTest>
#include <cerrno>

#include "apptestutil.h"
#include "config/rulemanager.h"
#include "monerydlg.h"
#include "ruledlg.h"
#include "strategydlg.h"
#include "testdlg.h"
#include "util/fileutil.h"
#include "util/message.h"
#include "vardaneapp.h"

using namespace vardane;

namespace {
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Fails the given step on files whose path ends with `name` while alive.
struct Fault {
    Fault(FileOp op, std::string name, int err) {
        SetFileFaultHookForTesting([=](FileOp o, const std::string& path) {
            return o == op && EndsWith(path, name) ? err : 0;
        });
    }
    ~Fault() { SetFileFaultHookForTesting(nullptr); }
};

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

QByteArray Bytes(const test::DataDir& dir, const char* name) {
    QFile f(dir.file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class StoreFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void startupShowsEveryStoreThatFailedToLoad() {
        test::DataDir dir;
        dir.write("rules.json", "[{\"Name\":");
        dir.write("Tests.dat", "kept");
        MessageRecorder messages;
        {
            Fault fault(FileOp::Read, "Tests.dat", EIO);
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
        const QByteArray before = Bytes(stores.dir, "rules.json");
        QWidget host;
        host.show();
        CRuleDlg rules(stores.services, &host);
        CTestDlg tests(stores.services, &host);
        MessageRecorder messages;
        {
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
            QVERIFY(QTest::qWaitForWindowExposed(page));
            for (QPushButton* button : page->findChildren<QPushButton*>()) {
                if (button->text() != QStringLiteral("修改") &&
                    button->text() != QStringLiteral("取消"))
                    continue;
                button->setFocus();
                QTest::keyClick(button, Qt::Key_Return);
            }
            QTest::keyClick(page, Qt::Key_Enter);
        }
        for (const char* name : {"rules.json", "monerys.json", "strategys.json"})
            QVERIFY2(!QFile::exists(stores.dir.file(name)), name);
    }
};

QTEST_MAIN(StoreFaultsTest)
#include "storefaults_test.moc"

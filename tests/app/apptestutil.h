#pragma once
// Shared fixtures of the application tests: a fresh temporary data folder per
// test, the application's names set as main.cpp sets them, stores and pages
// on their own, and the whole application.

#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appcontext.h"
#include "appmessages.h"
#include "config/monerymanager.h"
#include "config/msgmgr.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "config/testmanager.h"
#include "userprompt.h"
#include "vardaneapp.h"
#include "vardanedoc.h"
#include "workspace/workspace.h"

namespace vardane {
class CMainFrame;
class CTradView;
class CVardaneView;
}  // namespace vardane

namespace vardane::test {

// Names the application and puts QStandardPaths into test mode so no test
// touches the user's own profile. Call once at the start of initTestCase.
void InitAppEnvironment();

// A temporary data folder, removed with the object.
class DataDir {
public:
    DataDir();
    std::string path() const;  // ends with '/'
    QString file(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Answers the pages' questions: each is recorded and answered with the next
// scripted button text; with none left, or one the question does not offer,
// with its last button (the one that changes nothing).
class ScriptedPrompt : public IUserPrompt {
public:
    void Answer(std::string button) { m_answers.push_back(std::move(button)); }
    size_t Ask(const Question& question) override;
    const std::vector<Question>& asked() const { return m_asked; }
    std::vector<std::string> texts() const;
    // Scripted answers no question has taken.
    size_t unused() const { return m_answers.size(); }
    void clear() {
        m_asked.clear();
        m_answers.clear();
    }

private:
    std::deque<std::string> m_answers;
    std::vector<Question> m_asked;
};

// The workspace of a fresh temporary folder, its stores by name, a document
// for the chart, and the context windows are built over.
struct Stores {
    Stores() = default;
    // With `setting` as the installation settings (the service's address).
    explicit Stores(SettingSource setting) : ws(Options(dir.path(), std::move(setting))) {}

    DataDir dir;
    CWorkspace ws{Options(dir.path())};
    CRuleManager& rules = ws.Rules();
    CMoneryManager& moneys = ws.Moneys();
    CStrategyManager& strategies = ws.Strategies();
    CTestManager& tests = ws.Tests();
    CMsgMgr& msgs = ws.Points();
    ScriptedPrompt prompt;
    CVardaneDoc doc;
    AppContext services = Context();

    // Copies the example road rules, stake rules and strategies into the
    // folder and loads them; false when one does not load.
    bool LoadExamples();

private:
    static WorkspaceOptions Options(const std::string& folder, SettingSource setting = {}) {
        WorkspaceOptions options(folder);
        options.setting = std::move(setting);
        options.cookieFile = folder + "cookies.txt";
        options.messages = AppMessages();  // as the application's
        return options;
    }
    AppContext Context() {
        AppContext context(ws);
        context.prompt = &prompt;
        context.doc = &doc;
        return context;
    }
};

// The bundled example folder.
QString ExamplesDir();

// The application as main.cpp composes it (workspace, services, main frame,
// the service client driven by the Qt event loop) over a fresh data folder,
// with the example files when asked and `settings` as its installation
// settings. Used like a pointer to the application; InitInstance is the
// test's to call, ExitInstance runs on destruction.
class TestApp {
public:
    explicit TestApp(std::map<std::string, std::string> settings, bool withExamples = true);
    ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    CVardaneApp* operator->() const { return m_app.get(); }
    CMainFrame* Frame() const { return m_app->MainFrame(); }
    CVardaneView* View() const;
    CTradView* Navigation() const;
    const DataDir& dir() const { return m_dir; }

private:
    DataDir m_dir;
    std::map<std::string, std::string> m_settings;
    std::unique_ptr<CVardaneApp> m_app;
};

}  // namespace vardane::test

#pragma once
// CVardaneApp: the application object. InitInstance creates the process-wide
// objects in their fixed order, loads the stores, creates and shows the main
// window; ExitInstance shuts down in order. With a data folder given, the app
// uses isolated instances of its own over that folder (tests, scripted runs);
// otherwise the process-wide objects. GUI thread only; create after the QApplication and
// destroy before it.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appservices.h"

namespace vardane {

class CMainFrame;
class CRuleManager;
class CMoneryManager;
class CStrategyManager;
class CTestManager;
class CMsgMgr;
class CHarlowServer;
class CHttpCMDManager;
class CServiceDataCache;
class CQtHttpEventLoop;
class CQtCaptureTimer;

struct AppOptions {
    std::string dataDir;        // empty: the process-wide stores in DataDirectory()
    bool showMaximized = true;  // the main window opens maximised
    // Installation settings for the service client (with a data folder given);
    // empty: the installation's own (environment, vardane.ini).
    std::function<std::string(const std::string& key)> setting;
};

class CVardaneApp : public QObject {
    Q_OBJECT
public:
    explicit CVardaneApp(AppOptions options = {});
    ~CVardaneApp() override;

    // False ends the process at once.
    bool InitInstance();
    int ExitInstance();

    CMainFrame* MainFrame() const { return m_frame.get(); }
    AppServices& Services() { return m_services; }

    // What the start-up did, in order ("create CRuleManager", "load monerys.json", ...).
    const std::vector<std::string>& StartupTrace() const { return m_trace; }

    // Shows every core message in a modal QMessageBox over the active window.
    static void InstallMessageBoxHandler();

private:
    AppOptions m_options;
    AppServices m_services;
    std::unique_ptr<CRuleManager> m_ownRules;
    std::unique_ptr<CMoneryManager> m_ownMoneys;
    std::unique_ptr<CStrategyManager> m_ownStrategies;
    std::unique_ptr<CTestManager> m_ownTests;
    std::unique_ptr<CMsgMgr> m_ownMsgs;
    std::unique_ptr<CHarlowServer> m_ownEngine;
    std::unique_ptr<CHttpCMDManager> m_ownCommands;
    std::unique_ptr<CServiceDataCache> m_ownCache;
    std::unique_ptr<CQtHttpEventLoop> m_httpLoop;
    std::unique_ptr<CQtCaptureTimer> m_captureTimer;  // the engine's live capture timer
    std::unique_ptr<CMainFrame> m_frame;
    std::vector<std::string> m_trace;
};

}  // namespace vardane

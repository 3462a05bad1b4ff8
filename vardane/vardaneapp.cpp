#include "vardaneapp.h"

#include <QApplication>
#include <QMessageBox>

#include "config/monerymanager.h"
#include "config/msgmgr.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "config/testmanager.h"
#include "engine/harlowserver.h"
#include "mail/alertqueue.h"
#include "mainfrm.h"
#include "qtcapturetimer.h"
#include "qthttpeventloop.h"
#include "service/httpcmdmanager.h"
#include "service/servicecommands.h"
#include "service/servicedatacache.h"
#include "storemessages.h"
#include "util/message.h"
#include "util/paths.h"

namespace vardane {

CVardaneApp::CVardaneApp(AppOptions options) : m_options(std::move(options)) {}

CVardaneApp::~CVardaneApp() {
    m_frame.reset();
}

void CVardaneApp::InstallMessageBoxHandler() {
    SetMessageHandler([](const std::string& text, const std::string& caption) {
        QWidget* owner = QApplication::activeWindow();
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                        QString::fromStdString(text), QMessageBox::Ok, owner);
        box.exec();
    });
}

bool CVardaneApp::InitInstance() {
    m_trace.clear();
    const bool own = !m_options.dataDir.empty();
    const std::string folder = own ? WithSlash(m_options.dataDir) : std::string();
    if (own) {
        // Isolated instances over the given folder: made together (the command
        // manager needs the cache and strategy store it will use), taken into
        // service below in the order of the process-wide objects.
        m_ownCache = std::make_unique<CServiceDataCache>();
        m_ownMsgs = std::make_unique<CMsgMgr>();
        m_ownRules = std::make_unique<CRuleManager>(folder + "rules.json");
        m_ownMoneys = std::make_unique<CMoneryManager>(folder + "monerys.json");
        m_ownStrategies = std::make_unique<CStrategyManager>(folder + "strategys.json");
        m_ownTests = std::make_unique<CTestManager>(folder + "Tests.dat");
        ServiceEnvironment env;
        env.setting = m_options.setting;
        env.cookieFile = folder + "cookies.txt";
        env.cache = m_ownCache.get();
        env.strategies = m_ownStrategies.get();
        m_ownCommands = std::make_unique<CHttpCMDManager>(std::move(env));
    }

    // 1. The service client's command manager, driven by the Qt event loop.
    m_trace.push_back("create CHttpCMDManager");
    m_services.http = own ? m_ownCommands.get() : &GetHttpCMDManager();
    m_httpLoop = std::make_unique<CQtHttpEventLoop>();
    m_httpLoop->Attach(*m_services.http);
    m_trace.push_back("start CHttpCMDManager");
    (void)m_services.http->Start();  // a request it cannot send says why then

    // 2. The service data cache.
    m_trace.push_back("create CServiceDataCache");
    m_services.cache = own ? m_ownCache.get() : &GetServiceDataCache();
    m_services.cache->Reset();

    // 3 to 7. The point store (left empty) and the stores.
    m_trace.push_back("create CMsgMgr");
    m_services.msgs = own ? m_ownMsgs.get() : &GetMsgMgr();
    m_trace.push_back("create CRuleManager");
    m_services.rules = own ? m_ownRules.get() : &GetRuleManager();
    m_trace.push_back("create CMoneryManager");
    m_services.moneys = own ? m_ownMoneys.get() : &GetMoneryManager();
    m_trace.push_back("create CStrategyManager");
    m_services.strategies = own ? m_ownStrategies.get() : &GetStrategyManager();
    m_trace.push_back("create CTestManager");
    m_services.tests = own ? m_ownTests.get() : &GetTestManager();

    // A store that fails to load stays empty (and keeps its damaged file aside
    // on the next save); the user is told which file and why, and start-up
    // goes on.
    m_trace.push_back("load monerys.json");
    ReportStoreLoad(m_services.moneys->Load(), m_services.moneys->LastError());
    m_trace.push_back("load rules.json");
    ReportStoreLoad(m_services.rules->Load(), m_services.rules->LastError());
    m_trace.push_back("load strategys.json");
    ReportStoreLoad(m_services.strategies->Load(), m_services.strategies->LastError());
    m_trace.push_back("load Tests.dat");
    ReportStoreLoad(m_services.tests->Load(), m_services.tests->LastError());

    // The one engine of the process, over the stores above.
    if (own) {
        m_ownEngine = std::make_unique<CHarlowServer>(*m_services.rules, *m_services.moneys,
                                                      *m_services.strategies, *m_services.msgs);
        m_services.engine = m_ownEngine.get();
    } else {
        m_services.engine = &GetHarlowServer();
        // Alert mails go out on a thread of their own; a failure is logged
        // back on this thread.
        GetAlertMailQueue().SetPoster([](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        });
    }
    // A live session, when a host starts one, captures on the GUI thread.
    m_captureTimer = std::make_unique<CQtCaptureTimer>();
    m_services.engine->SetCaptureTimer(m_captureTimer.get());

    m_frame = std::make_unique<CMainFrame>(m_services);
    m_trace.push_back("create CMainFrame");
    if (m_options.showMaximized)
        m_frame->showMaximized();
    else
        m_frame->show();

    // The table list; its reply starts following the lowest table. Without a
    // service address there is nothing to ask: the status bar says so instead
    // of a message box at every start.
    if (m_services.http->Setting("ServiceUrl").empty()) {
        m_trace.push_back("no service configured");
        m_frame->SetStatusText(QStringLiteral("未配置服务地址 (ServiceUrl)，实时数据不可用"));
    } else {
        m_trace.push_back("send table list");
        (void)m_services.http->Send(CHttpCMDManager::kTableInfo, TableInfoParam("wm991"));
    }
    return true;
}

int CVardaneApp::ExitInstance() {
    // The command manager stops first: its queued commands may point at pages.
    // The event loop detaches itself from the manager, so it goes before it.
    if (m_services.http) {
        m_services.http->Stop();
        m_services.http = nullptr;
    }
    m_httpLoop.reset();
    m_ownCommands.reset();
    if (m_services.engine) {
        (void)m_services.engine->Stop();
        m_services.engine->SetCaptureTimer(nullptr);
    }
    // A mail still under way reports to nobody once the windows are gone.
    GetAlertMailQueue().SetPoster([](std::function<void()>) {});
    m_captureTimer.reset();
    m_frame.reset();
    return 0;
}

}  // namespace vardane

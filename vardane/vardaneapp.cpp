#include "vardaneapp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

#include "engine/desktop.h"
#include "livepage.h"
#include "mail/alertqueue.h"
#include "mainfrm.h"
#include "qthttpeventloop.h"
#include "qttimer.h"
#include "service/httpcmdmanager.h"
#include "service/servicecommands.h"
#include "service/servicedatacache.h"
#include "storemessages.h"
#include "appmessages.h"
#include "tradview.h"
#include "util/paths.h"
#include "vardaneview.h"
#include "workspace/workspace.h"
#ifdef VARDANE_HAVE_X11
#include "x11desktop.h"
#endif

namespace vardane {

CVardaneApp::CVardaneApp(AppOptions options) : m_options(std::move(options)) {}

CVardaneApp::~CVardaneApp() {
    m_frame.reset();
}

bool CVardaneApp::InstallQtTranslations() {
    static QTranslator* translator = nullptr;
    if (translator) return true;
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete loaded;
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
    return true;
}

void CVardaneApp::InstallMessageBoxHandler() {
    SetAppMessageSink(MessageSink([](const std::string& text, const std::string& caption) {
        QWidget* owner = QApplication::activeWindow();
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                        QString::fromStdString(text), QMessageBox::Ok, owner);
        box.exec();
    }));
}

bool CVardaneApp::InitInstance() {
    m_trace.clear();
    // The one workspace of the process, over the data folder; the live
    // capture, when a host starts one, runs on the GUI thread.
    m_captureTimer = std::make_unique<CQtTimer>();
    WorkspaceOptions options;
    options.dataDir = m_options.dataDir;
    options.setting = m_options.setting;
    if (!m_options.dataDir.empty())
        options.cookieFile = WithSlash(m_options.dataDir) + "cookies.txt";
    options.captureTimer = m_captureTimer.get();
    options.messages = AppMessages();
    // Alert mails go out on a thread of their own; a failure is logged back
    // on this thread.
    options.alertPoster = [](std::function<void()> call) {
        QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
    };
    m_workspace = std::make_unique<CWorkspace>(std::move(options));
    CWorkspace& ws = *m_workspace;

    // 1. The service client's command manager, driven by the Qt event loop.
    m_trace.push_back("create CHttpCMDManager");
    m_services.http = &ws.Commands();
    m_httpLoop = std::make_unique<CQtHttpEventLoop>();
    m_httpLoop->Attach(*m_services.http);
    m_trace.push_back("start CHttpCMDManager");
    (void)m_services.http->Start();  // a request it cannot send says why then

    // 2. The service data cache.
    m_trace.push_back("create CServiceDataCache");
    m_services.cache = &ws.Cache();
    m_services.cache->Reset();

    // 3 to 7. The point store (left empty) and the stores.
    m_trace.push_back("create CMsgMgr");
    m_services.msgs = &ws.Points();
    m_services.dataDir = ws.DataDir();
    m_trace.push_back("create CRuleManager");
    m_services.rules = &ws.Rules();
    m_trace.push_back("create CMoneryManager");
    m_services.moneys = &ws.Moneys();
    m_trace.push_back("create CStrategyManager");
    m_services.strategies = &ws.Strategies();
    m_trace.push_back("create CTestManager");
    m_services.tests = &ws.Tests();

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
    m_services.engine = &ws.Engine();
    // The desktop live mode runs on, once for the process; where it cannot
    // run the live pages say why.
#ifdef VARDANE_HAVE_X11
    m_desktop = std::make_unique<CX11Desktop>();
    if (std::string why = m_desktop->Unavailable(); !why.empty()) {
        m_services.desktopMissing = std::move(why);
        m_desktop.reset();
    }
#else
    m_services.desktopMissing = "本版本没有编入桌面支持（X11），实盘不可用";
#endif
    m_services.desktop = m_desktop.get();

    m_frame = std::make_unique<CMainFrame>(m_services);
    // An alert that did not go out is said on the live page, also after its
    // session has ended.
    ws.SetAlertFailed([frame = QPointer<CMainFrame>(m_frame.get())](const std::string& error) {
        if (frame) frame->NavigationView()->m_pageLive->AlertFailed(error);
    });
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
        TableInfoRequest request;
        request.param = "wm991";
        request.followRoad = m_frame->ChartView()->RoadReplies();
        (void)Send(*m_services.http, std::move(request));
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
    if (m_services.engine) {
        (void)m_services.engine->Stop();
        m_services.engine->SetCaptureTimer(nullptr);
    }
    // A mail still under way reports to nobody once the windows are gone.
    if (m_workspace) {
        m_workspace->SetAlertPoster([](std::function<void()>) {});
        m_workspace->SetAlertFailed({});
    }
    m_captureTimer.reset();
    m_frame.reset();
    m_services.desktop = nullptr;
    m_desktop.reset();
    return 0;
}

}  // namespace vardane

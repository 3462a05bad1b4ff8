#include "vardaneapp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

#include "appmessages.h"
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
#include "tradview.h"
#include "util/paths.h"
#include "vardanedoc.h"
#include "vardaneview.h"
#include "workspace/workspace.h"
#ifdef VARDANE_HAVE_X11
#include "x11desktop.h"
#endif

namespace vardane {

CVardaneApp::CVardaneApp(AppOptions options) : m_options(std::move(options)) {}

CVardaneApp::~CVardaneApp() {
    m_frame.reset();
    m_doc.reset();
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

void CVardaneApp::SetPrompt(IUserPrompt* prompt) {
    m_options.prompt = prompt;
    if (m_context) m_context->prompt = prompt;
}

bool CVardaneApp::InitInstance() {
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

    // The service client, driven by the Qt event loop.
    m_httpLoop = std::make_unique<CQtHttpEventLoop>();
    m_httpLoop->Attach(ws.Commands());
    (void)ws.Commands().Start();  // a request it cannot send says why then
    ws.Cache().Reset();

    // The stores, before any window reads them. One that fails to load stays
    // empty (and keeps its damaged file aside on the next save); the user is
    // told which file and why, and start-up goes on.
    std::vector<std::string> errors;
    (void)ws.Load(true, &errors);
    for (const std::string& error : errors) ReportStoreLoad(false, error);

    m_context = std::make_unique<AppContext>(ws);
    m_context->prompt = m_options.prompt;
    // The desktop live mode runs on, once for the process; where it cannot
    // run the live pages say why.
#ifdef VARDANE_HAVE_X11
    m_desktop = std::make_unique<CX11Desktop>();
    if (std::string why = m_desktop->Unavailable(); !why.empty()) {
        m_context->desktopMissing = std::move(why);
        m_desktop.reset();
    }
#else
    m_context->desktopMissing = "本版本没有编入桌面支持（X11），实盘不可用";
#endif
    m_context->desktop = m_desktop.get();
    m_doc = std::make_unique<CVardaneDoc>();
    m_context->doc = m_doc.get();

    m_frame = std::make_unique<CMainFrame>(*m_context);
    // An alert that did not go out is said on the live page, also after its
    // session has ended.
    ws.SetAlertFailed([frame = QPointer<CMainFrame>(m_frame.get())](const std::string& error) {
        if (frame) frame->NavigationView()->m_pageLive->AlertFailed(error);
    });
    if (m_options.showMaximized)
        m_frame->showMaximized();
    else
        m_frame->show();

    // The table list; its reply starts following the lowest table. Without a
    // service address there is nothing to ask: the status bar says so instead
    // of a message box at every start.
    if (ws.Setting("ServiceUrl").empty()) {
        m_frame->SetStatusText(QStringLiteral("未配置服务地址 (ServiceUrl)，实时数据不可用"));
    } else {
        TableInfoRequest request;
        request.param = "wm991";
        request.followRoad = m_frame->ChartView()->RoadReplies();
        (void)Send(ws.Commands(), std::move(request));
    }
    return true;
}

int CVardaneApp::ExitInstance() {
    // The command manager stops first: its queued commands may point at pages.
    // The event loop detaches itself from the manager, so it goes before it.
    if (m_workspace) m_workspace->Commands().Stop();
    m_httpLoop.reset();
    if (m_workspace) {
        (void)m_workspace->LiveEngine().Stop();
        m_workspace->LiveEngine().SetCaptureTimer(nullptr);
        // A mail still under way reports to nobody once the windows are gone.
        m_workspace->SetAlertPoster([](std::function<void()>) {});
        m_workspace->SetAlertFailed({});
    }
    m_captureTimer.reset();
    m_frame.reset();
    if (m_context) {
        m_context->desktop = nullptr;
        m_context->doc = nullptr;
    }
    m_doc.reset();
    m_desktop.reset();
    return 0;
}

}  // namespace vardane

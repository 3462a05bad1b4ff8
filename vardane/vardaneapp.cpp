#include "vardaneapp.h"

#include <QApplication>
#include <QMessageBox>

#include "config/monerymanager.h"
#include "config/msgmgr.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "config/testmanager.h"
#include "mainfrm.h"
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
    const std::string folder =
        m_options.dataDir.empty() ? std::string() : WithSlash(m_options.dataDir);

    // The stores, in their creation order; then loaded in the order of the loads.
    m_trace.push_back("create CMsgMgr");
    if (folder.empty()) {
        m_services.msgs = &GetMsgMgr();
    } else {
        m_ownMsgs = std::make_unique<CMsgMgr>();
        m_services.msgs = m_ownMsgs.get();
    }
    m_trace.push_back("create CRuleManager");
    if (folder.empty()) {
        m_services.rules = &GetRuleManager();
    } else {
        m_ownRules = std::make_unique<CRuleManager>(folder + "rules.json");
        m_services.rules = m_ownRules.get();
    }
    m_trace.push_back("create CMoneryManager");
    if (folder.empty()) {
        m_services.moneys = &GetMoneryManager();
    } else {
        m_ownMoneys = std::make_unique<CMoneryManager>(folder + "monerys.json");
        m_services.moneys = m_ownMoneys.get();
    }
    m_trace.push_back("create CStrategyManager");
    if (folder.empty()) {
        m_services.strategies = &GetStrategyManager();
    } else {
        m_ownStrategies = std::make_unique<CStrategyManager>(folder + "strategys.json");
        m_services.strategies = m_ownStrategies.get();
    }
    m_trace.push_back("create CTestManager");
    if (folder.empty()) {
        m_services.tests = &GetTestManager();
    } else {
        m_ownTests = std::make_unique<CTestManager>(folder + "Tests.dat");
        m_services.tests = m_ownTests.get();
    }

    // A store that fails to load stays empty (and keeps its damaged file aside
    // on the next save); start-up goes on either way.
    m_trace.push_back("load monerys.json");
    (void)m_services.moneys->Load();
    m_trace.push_back("load rules.json");
    (void)m_services.rules->Load();
    m_trace.push_back("load strategys.json");
    (void)m_services.strategies->Load();
    m_trace.push_back("load Tests.dat");
    (void)m_services.tests->Load();

    m_frame = std::make_unique<CMainFrame>(m_services);
    m_trace.push_back("create CMainFrame");
    if (m_options.showMaximized)
        m_frame->showMaximized();
    else
        m_frame->show();
    return true;
}

int CVardaneApp::ExitInstance() {
    m_frame.reset();
    return 0;
}

}  // namespace vardane

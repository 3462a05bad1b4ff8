#pragma once
// CWorkspace: everything of one data folder, assembled in one place. It owns
// the stores (road rules, stake rules, strategies, historical roads, platform
// points), the installation settings, the service data cache and command
// manager, and two engines: one that replays roads (the chart, the
// back-test) and one that runs the live session, with the capture timer and
// the alert sender wired in. A replay never touches the live session.
//
// The application holds exactly one; each CLI command builds one; tests build
// their own over temporary folders. Several workspaces may live side by side
// (they share nothing), each driven from one thread.
//
// Built from the data folder, the settings and the host's seams:
//
//     CQtTimer timer;          // the host's timer for the capture cycle
//     CQtHttpEventLoop loop;   // the host's event loop for the transfers (with a timer of its own)
//     WorkspaceOptions options;
//     options.dataDir = "/path/to/data/";
//     options.captureTimer = &timer;
//     CWorkspace ws(options);
//     loop.Attach(ws.Commands());
//     ws.Load(true, nullptr);             // the stores, in start-up order
//     Replay(ws.ReplayEngine(), strategy, roadText);          // the chart's replay
//     ws.LiveEngine().SetRuleBook(ws.RuleBook());            // a live session: the rules now,
//     ws.LiveEngine().SelectPlatform(settings, ws.Points()); // the platform's points now
//
// Ownership: the seams are not owned and must outlive the workspace. The
// members are destroyed in reverse order of construction: the engines first,
// the stores last. The engines hold rule books, not the stores.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/monerymanager.h"
#include "config/msgmgr.h"
#include "config/rulebook.h"
#include "config/rulemanager.h"
#include "config/strategy.h"
#include "config/strategymanager.h"
#include "config/testmanager.h"
#include "engine/harlowserver.h"
#include "mail/alertqueue.h"
#include "service/httpcmdmanager.h"
#include "service/servicedatacache.h"
#include "util/message.h"
#include "util/settings.h"

namespace vardane {

class ITimer;

struct WorkspaceOptions {
    WorkspaceOptions() = default;
    explicit WorkspaceOptions(std::string folder) : dataDir(std::move(folder)) {}

    // The data folder; empty: DataDirectory() ($VARDANE_HOME, else the
    // executable's folder).
    std::string dataDir;
    // Installation settings; empty: the data folder's vardane.ini with the
    // environment over it (IniSettings).
    SettingSource setting;
    // libcurl's cookie file; empty: cookies.txt in the per-user data folder.
    std::string cookieFile;
    // The host's capture timer, not owned; null leaves the engine without
    // one (Start fails). The host's event loop attaches itself to Commands()
    // (its Attach) and must outlive the workspace.
    ITimer* captureTimer = nullptr;
    // The engine's alert mail; empty: queued on the workspace's mail queue,
    // which sends through the mail settings of `setting` (SendAlertMail) on a
    // thread of its own, started at the first alert.
    AlertSender alertSender;
    // Where the queue reports a mail that was not sent (the engine logs
    // "发送邮件失败"): the application posts to its GUI thread; empty: on the
    // queue's thread.
    CAlertMailQueue::Poster alertPoster;
    // Where the engine and the service commands show their messages for the
    // user; default: stderr.
    MessageSink messages;
};

class CWorkspace {
public:
    explicit CWorkspace(WorkspaceOptions options = {});
    ~CWorkspace();
    CWorkspace(const CWorkspace&) = delete;
    CWorkspace& operator=(const CWorkspace&) = delete;

    // Loads monerys.json, rules.json, strategys.json and, with `withTests`,
    // Tests.dat, in that order. A store that fails stays empty (and keeps its
    // damaged file aside on the next save); each failure, or an error a load
    // left behind, is appended to `errors` (may be null). True when all
    // loaded cleanly.
    bool Load(bool withTests, std::vector<std::string>* errors);

    const std::string& DataDir() const { return m_dataDir; }  // ends with '/'
    std::string Setting(const std::string& key) const { return m_setting(key); }
    const SettingSource& Settings() const { return m_setting; }
    const MessageSink& Messages() const { return m_messages; }

    CRuleManager& Rules() { return m_rules; }
    CMoneryManager& Moneys() { return m_moneys; }
    CStrategyManager& Strategies() { return m_strategies; }
    CTestManager& Tests() { return m_tests; }
    CMsgMgr& Points() { return m_points; }
    RuleStores Stores() { return RuleStores{m_rules, m_moneys}; }
    // The road rules, stake rules and strategies of the stores as they stand:
    // the same book while no store changes. Any thread.
    RuleBookPtr RuleBook() const;

    CServiceDataCache& Cache() { return m_cache; }
    CHttpCMDManager& Commands() { return *m_commands; }
    // The engine of replays, its rule book brought up to the stores first
    // (a session in play keeps the rules it loaded). No timer, no alerts.
    CHarlowServer& ReplayEngine();
    // The engine of the live session: the capture timer and the alert mail
    // are wired in; its rule book is set when a session starts.
    CHarlowServer& LiveEngine() { return *m_engine; }
    // Replaces the mail queue's poster (the application silences it when its
    // windows go).
    void SetAlertPoster(CAlertMailQueue::Poster poster);
    // Called (through the poster) with the reason when an alert mail of the
    // default sender was not sent, besides the engine's log line, which is
    // lost when the session that sent it has already detached its listener.
    void SetAlertFailed(CAlertMailQueue::FailureCallback failed) {
        m_alertFailed = std::move(failed);
    }

private:
    std::string m_dataDir;
    SettingSource m_setting;
    MessageSink m_messages;
    CRuleManager m_rules;
    CMoneryManager m_moneys;
    CStrategyManager m_strategies;
    CTestManager m_tests;
    CMsgMgr m_points;
    CServiceDataCache m_cache;
    std::unique_ptr<CHttpCMDManager> m_commands;
    std::unique_ptr<CHarlowServer> m_engine;  // live
    std::unique_ptr<CHarlowServer> m_replayEngine;
    mutable std::mutex m_bookLock;                  // the two below
    mutable RuleBookPtr m_book;
    mutable std::array<uint64_t, 3> m_bookRevisions{};  // rules, stake rules, strategies
    CAlertMailQueue::Poster m_alertPoster;
    CAlertMailQueue::FailureCallback m_alertFailed;
    std::unique_ptr<CAlertMailQueue> m_mailQueue;  // before the engine goes: it logs to it
};

}  // namespace vardane

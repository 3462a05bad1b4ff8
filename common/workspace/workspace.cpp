/*
 * Ties the stores, the command manager and two engines to one data folder. The constructor wires
 * them together without loading the stores; Load then fills these from their files. RuleBook
 * combines three stores into one book, cached by their revisions, and ReplayEngine hands that book
 * to the replay engine. Alerts of the live engine go to the caller's sender or to a mail queue
 * made on first use.
 */
#include "workspace/workspace.h"

#include "mail/alertmail.h"
#include "util/paths.h"

namespace vardane {

namespace {
std::string FolderOf(const WorkspaceOptions& options) {
    return options.dataDir.empty() ? DataDirectory() : WithSlash(options.dataDir);
}
}  // namespace

// Members are initialised in the order of their declaration, so m_dataDir must be declared before
// m_setting and the stores, whose initialisers read it.
CWorkspace::CWorkspace(WorkspaceOptions options)
    : m_dataDir(FolderOf(options)),
      m_setting(options.setting ? std::move(options.setting) : IniSettings(m_dataDir)),
      m_messages(std::move(options.messages)),
      m_rules(m_dataDir + "rules.json"),
      m_moneys(m_dataDir + "monerys.json"),
      m_strategies(m_dataDir + "strategys.json"),
      m_tests(m_dataDir + "Tests.dat") {
    ServiceEnvironment env;
    env.setting = m_setting;
    env.cookieFile = options.cookieFile;  // empty: the manager's per-user file, at Start
    env.cache = &m_cache;
    env.strategies = &m_strategies;
    env.messages = m_messages;
    m_commands = std::make_unique<CHttpCMDManager>(std::move(env));

    m_replayEngine = std::make_unique<CHarlowServer>();
    m_replayEngine->SetMessages(m_messages);
    m_engine = std::make_unique<CHarlowServer>();
    m_engine->SetCaptureTimer(options.captureTimer);
    m_engine->SetMessages(m_messages);
    m_alertPoster = std::move(options.alertPoster);
    if (options.alertSender) {
        m_engine->SetAlertSender(std::move(options.alertSender));
    } else {
        // A live tick never waits on the mail server: the mail is queued.
        m_engine->SetAlertSender([this](const std::string& recipient, const std::string& subject,
                                        const std::string& body) {
            // Made with the first alert, so a workspace that sends none has no queue. It takes the
            // poster kept in m_alertPoster and its own copy of the settings source.
            if (!m_mailQueue) {
                m_mailQueue = std::make_unique<CAlertMailQueue>(
                    [setting = m_setting](const std::string& to, const std::string& s,
                                          const std::string& b, std::string* error) {
                        return SendAlertMail(setting, to, s, b, error);
                    });
                m_mailQueue->SetPoster(m_alertPoster);
            }
            // The callbacks hold `this`, so the queue must be gone before the workspace's members
            // are.
            m_mailQueue->Post(recipient, subject, body, [this](const std::string& error) {
                m_engine->Log(1, "发送邮件失败");
                if (m_alertFailed) m_alertFailed(error);
            });
            // True means queued, not sent; a later failure is reported through the callback above.
            return true;
        });
    }
}

RuleBookPtr CWorkspace::RuleBook() const {
    std::lock_guard lock(m_bookLock);
    // Read before the copies: a store that changes while they are taken
    // moves on again, and the next call takes a new book.
    const std::array<uint64_t, 3> now{m_rules.Revision(), m_moneys.Revision(),
                                      m_strategies.Revision()};
    // Any store's change renews the book: revisions {3, 1, 5} kept against {3, 1, 6} now differ.
    // The lock keeps book and revisions in step between callers.
    if (!m_book || now != m_bookRevisions) {
        m_book = BookOfStores(m_rules, m_moneys, m_strategies);
        m_bookRevisions = now;
    }
    return m_book;
}

// The book is renewed only by this call, so fetch the engine again after changing a store.
CHarlowServer& CWorkspace::ReplayEngine() {
    m_replayEngine->SetRuleBook(RuleBook());
    return *m_replayEngine;
}

// Kept for a queue still to be made, and passed on at once to one that exists.
void CWorkspace::SetAlertPoster(CAlertMailQueue::Poster poster) {
    m_alertPoster = std::move(poster);
    if (m_mailQueue) m_mailQueue->SetPoster(m_alertPoster);
}

CWorkspace::~CWorkspace() {
    // The mail under way ends before the engine it reports to; the engine's
    // timer and the manager's transfers stop before the stores go.
    m_mailQueue.reset();
    (void)m_engine->Stop();
    m_engine->SetCaptureTimer(nullptr);
    m_commands->Stop();
}

// A failed store does not stop the others, so `errors` gains one entry for each failure; earlier
// entries stay.
bool CWorkspace::Load(bool withTests, std::vector<std::string>* errors) {
    bool ok = true;
    auto report = [&](bool loaded, const std::string& error) {
        // A store that loaded but left an error text counts as failed too.
        if (loaded && error.empty()) return;
        ok = false;
        if (errors != nullptr) errors->push_back(error);
    };
    report(m_moneys.Load(), m_moneys.LastError());
    report(m_rules.Load(), m_rules.LastError());
    report(m_strategies.Load(), m_strategies.LastError());
    if (withTests) report(m_tests.Load(), m_tests.LastError());
    return ok;
}

}  // namespace vardane

#include "service/httpcmdmanager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "util/paths.h"
#include "util/timeutil.h"
#include "util/uniquefd.h"

namespace vardane {

namespace {
// Creates the cookie file readable by its owner only before libcurl first
// writes it (libcurl keeps the mode of an existing file when it rewrites it).
void PrepareCookieFile(const std::string& path) {
    if (path.empty()) return;
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.valid()) fchmod(fd.get(), 0600);
}
}  // namespace

CHttpCMDManager::CHttpCMDManager(ServiceEnvironment env) : m_env(std::move(env)) {}

CHttpCMDManager::~CHttpCMDManager() {
    Stop();
    // A loop that outlives the manager must not call back into it.
    if (m_pLoop) m_pLoop->ManagerGone();
}

std::string CHttpCMDManager::Setting(const std::string& key) const {
    return m_env.setting ? m_env.setting(key) : std::string();
}

int64_t CHttpCMDManager::Now() const {
    return m_env.clock ? m_env.clock() : NowSeconds();
}

CServiceDataCache& CHttpCMDManager::Cache() const {
    return *m_env.cache;
}

CStrategyManager& CHttpCMDManager::Strategies() const {
    return *m_env.strategies;
}

bool CHttpCMDManager::Start() {
    if (m_hMulti) return true;
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
    m_bGlobalInit = true;
    m_strCookieFile =
        m_env.cookieFile.empty() ? UserDataDirectory() + "cookies.txt" : m_env.cookieFile;
    PrepareCookieFile(m_strCookieFile);
    m_hShare.reset(curl_share_init());
    if (m_hShare) curl_share_setopt(m_hShare.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    m_hMulti.reset(curl_multi_init());
    if (!m_hMulti) return false;
    curl_multi_setopt(m_hMulti.get(), CURLMOPT_SOCKETFUNCTION, &CHttpCMDManager::SocketCallback);
    curl_multi_setopt(m_hMulti.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_hMulti.get(), CURLMOPT_TIMERFUNCTION, &CHttpCMDManager::TimerCallback);
    curl_multi_setopt(m_hMulti.get(), CURLMOPT_TIMERDATA, this);
    return true;
}

void CHttpCMDManager::Stop() {
    // Commands first (each writes the cookie jar as its handle goes), then
    // the multi handle, then the share the handles used.
    while (!m_listCMD.empty()) {
        std::unique_ptr<CBaseHttpCMD> cmd = std::move(m_listCMD.front());
        m_listCMD.pop_front();
        if (m_hMulti && cmd->Handle()) curl_multi_remove_handle(m_hMulti.get(), cmd->Handle());
    }
    m_hMulti.reset();
    m_hShare.reset();
    m_curlDeadline.reset();
    if (m_pLoop) m_pLoop->Timer().Stop();
    if (m_bGlobalInit) {
        curl_global_cleanup();
        m_bGlobalInit = false;
    }
}

bool CHttpCMDManager::AddCMD(std::unique_ptr<CBaseHttpCMD>& cmd) {
    if (!cmd) return false;
    if (!cmd->Prepared()) {
        if (cmd->m_bReportError) ShowMessage(cmd->Error());
        return false;
    }
    if (!m_hMulti || &cmd->Host() != this) return false;
    if (curl_multi_add_handle(m_hMulti.get(), cmd->Handle()) != CURLM_OK) return false;
    m_listCMD.push_back(std::move(cmd));
    UpdateTimer();
    return true;
}

bool CHttpCMDManager::Submit(std::unique_ptr<CBaseHttpCMD> cmd) {
    if (!cmd) return false;
    cmd->Request();
    return AddCMD(cmd);  // a refused command is destroyed here
}

bool CHttpCMDManager::Perform() {
    return Step(nullptr);
}

bool CHttpCMDManager::Perform(const std::vector<HttpSocketEvent>& ready) {
    return Step(&ready);
}

bool CHttpCMDManager::Step(const std::vector<HttpSocketEvent>* ready) {
    // 1. Nothing queued: the library is not called.
    if (m_listCMD.empty() || !m_hMulti) return false;

    // 2. The work that is ready, without waiting.
    int running = 0;
    if (ready == nullptr) {
        // The library reports a timeout only when it changes: one that has
        // come due is handled by this call and must not arm the timer again
        // (that would spin until the library names a new one).
        if (m_curlDeadline && *m_curlDeadline <= std::chrono::steady_clock::now())
            m_curlDeadline.reset();
        if (curl_multi_socket_action(m_hMulti.get(), CURL_SOCKET_TIMEOUT, 0, &running) !=
            CURLM_OK) {
            UpdateTimer();  // the single-shot timer has fired: arm it again
            return false;
        }
    } else {
        for (const HttpSocketEvent& e : *ready) {
            const int mask = (e.readable ? CURL_CSELECT_IN : 0) |
                             (e.writable ? CURL_CSELECT_OUT : 0) | (e.error ? CURL_CSELECT_ERR : 0);
            if (curl_multi_socket_action(m_hMulti.get(), e.fd, mask, &running) != CURLM_OK) {
                UpdateTimer();
                return false;
            }
        }
    }

    // 3. Finished transfers, in the order the library reports them.
    std::vector<std::unique_ptr<CBaseHttpCMD>> finished;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_hMulti.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode result = msg->data.result;  // read before the handle is removed
        curl_multi_remove_handle(m_hMulti.get(), easy);
        auto it = std::find_if(m_listCMD.begin(), m_listCMD.end(),
                               [easy](const auto& c) { return c->Handle() == easy; });
        if (it == m_listCMD.end()) continue;
        (*it)->Finished(result);
        finished.push_back(std::move(*it));
        m_listCMD.erase(it);
    }

    // 4. Commands over the time limit, in queue order. The difference is
    // taken unsigned, so a creation time ahead of the clock counts as over.
    const int64_t now = Now();
    for (auto it = m_listCMD.begin(); it != m_listCMD.end();) {
        const uint64_t age = static_cast<uint64_t>(now - (*it)->CreateTime());
        if (age > static_cast<uint64_t>(kTimeLimitSeconds)) {
            (*it)->TimedOut(kTimeLimitSeconds);
            curl_multi_remove_handle(m_hMulti.get(), (*it)->Handle());
            finished.push_back(std::move(*it));
            it = m_listCMD.erase(it);
        } else {
            ++it;
        }
    }
    UpdateTimer();

    // 5. Completion walks only the local list: an OnComplete that runs a
    // nested Perform (modal loop) or queues new commands touches m_listCMD.
    for (auto& cmd : finished) {
        ++m_nCompleted;
        if (!cmd->Success()) ++m_nFailed;
        cmd->OnComplete();  // the caller's own completion runs inside
        DeleteCMD(std::move(cmd));
    }
    // 6.
    return true;
}

void CHttpCMDManager::UpdateTimer() {
    if (!m_pLoop) return;
    if (m_listCMD.empty()) {
        // Idle: nothing wakes the process until the next command is queued.
        m_pLoop->Timer().Stop();
        return;
    }
    const auto steadyNow = std::chrono::steady_clock::now();
    // When the oldest command passes the limit (creation times ahead of the
    // clock are over it already).
    const int64_t now = Now();
    int64_t limitMs = INT64_MAX;
    for (const auto& cmd : m_listCMD) {
        const int64_t age = now - cmd->CreateTime();
        const int64_t ms = age < 0 ? 0 : std::max<int64_t>(0, (kTimeLimitSeconds + 1 - age) * 1000);
        limitMs = std::min(limitMs, ms);
    }
    int64_t wait = limitMs;
    if (m_curlDeadline) {
        // Rounded up: a timer that fires before the library's deadline finds
        // nothing due, and the library names the same deadline again.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*m_curlDeadline - steadyNow).count();
        wait = std::min<int64_t>(wait, std::max<int64_t>(0, left));
    }
    // One call: the tick stops the timer before it performs, which arms it
    // again with the next wait.
    const bool armed =
        m_pLoop->Timer().Start(static_cast<unsigned>(std::min<int64_t>(wait, INT32_MAX)), [this] {
            if (m_pLoop) m_pLoop->Timer().Stop();
            Perform();
        });
    (void)armed;  // a timer that cannot run leaves the transfers to their sockets
}

int CHttpCMDManager::SocketCallback(CURL*, curl_socket_t fd, int what, void* self, void*) {
    auto* manager = static_cast<CHttpCMDManager*>(self);
    if (!manager->m_pLoop) return 0;
    const bool read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    manager->m_pLoop->WatchSocket(fd, read, write);  // CURL_POLL_REMOVE: neither
    return 0;
}

int CHttpCMDManager::TimerCallback(CURLM*, long timeoutMs, void* self) {
    auto* manager = static_cast<CHttpCMDManager*>(self);
    if (timeoutMs < 0) {
        manager->m_curlDeadline.reset();
    } else {
        manager->m_curlDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    // Applied by UpdateTimer once the library call that asked has returned.
    return 0;
}

}  // namespace vardane

/*
 * Hands mails from the calling threads to one worker, which sends them in order and reports the
 * failures. Post and the worker's Run share the queue and two flags under one mutex, and one
 * condition variable signals changes in both directions: new work or stopping to the worker,
 * idleness to WaitIdle.
 */
#include "mail/alertqueue.h"

#include "mail/alertmail.h"

namespace vardane {

CAlertMailQueue::CAlertMailQueue(SendFunction send)
    : m_send(std::move(send)), m_worker([this] { Run(); }) {}

CAlertMailQueue::~CAlertMailQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_worker.join();
}

void CAlertMailQueue::Post(std::string recipient, std::string subject, std::string body,
                           FailureCallback failed) {
    {
        std::lock_guard lock(m_mutex);
        // A mail posted once the destructor has begun is dropped, and its callback does not run.
        if (m_stopping) return;
        m_queue.push_back(
            Mail{std::move(recipient), std::move(subject), std::move(body), std::move(failed)});
    }
    m_changed.notify_all();
}

void CAlertMailQueue::SetPoster(Poster poster) {
    std::lock_guard lock(m_mutex);
    m_poster = std::move(poster);
}

std::function<bool(const std::string&, const std::string&, const std::string&)>
CAlertMailQueue::Sender(std::function<void()> failed) {
    // The returned function holds a plain `this`, so the queue must outlive it.
    return [this, failed = std::move(failed)](const std::string& recipient,
                                              const std::string& subject, const std::string& body) {
        Post(recipient, subject, body, [failed](const std::string&) {
            if (failed) failed();
        });
        return true;
    };
}

bool CAlertMailQueue::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_queue.empty() && !m_busy; });
}

size_t CAlertMailQueue::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size() + (m_busy ? 1 : 0);
}

void CAlertMailQueue::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) return;
        Mail mail = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();

        // The send runs unlocked, so Post does not wait for it. m_busy keeps the mail counted
        // although it has left the queue.
        std::string error;
        const bool sent = m_send && m_send(mail.recipient, mail.subject, mail.body, &error);

        lock.lock();
        // The poster is copied under the lock and called without it, so a callback may itself call
        // Post or SetPoster.
        Poster poster = m_poster;
        const bool report = !sent && mail.failed && !m_stopping;
        lock.unlock();
        if (report) {
            if (poster) {
                poster([failed = std::move(mail.failed), error] { failed(error); });
            } else {
                mail.failed(error);
            }
        }
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

}  // namespace vardane

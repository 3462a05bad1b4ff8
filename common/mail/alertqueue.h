#pragma once
// CAlertMailQueue: sends alert mails on a worker thread of its own, one at a
// time and in the order they were handed over, so that whoever hands a mail
// over (the engine, inside a capture tick on the GUI thread) never waits on a
// mail server.
//
// A mail that was not sent runs its failure callback. Where it runs is the
// poster's choice: the application posts it to the GUI thread's event loop,
// so that the callback may use what belongs to that thread (the engine's
// log); without a poster it runs on the worker thread.
//
// Lifetime: the destructor drops the mails not yet started and waits for the
// one being sent (at most the dialogue's deadline, MailTimeout). Failure
// callbacks of mails dropped that way do not run.
//
// Threading: Post, SetPoster, WaitIdle and Pending may be called from any
// thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vardane {

class CAlertMailQueue {
public:
    // Sends one mail (recipient, subject, body; UTF-8); false, with `error`
    // set, when it was not sent. SendAlertMail is one.
    using SendFunction =
        std::function<bool(const std::string& recipient, const std::string& subject,
                           const std::string& body, std::string* error)>;
    // Runs a callable on the thread that should see the outcome.
    using Poster = std::function<void(std::function<void()> call)>;
    // Called with the reason when a mail was not sent.
    using FailureCallback = std::function<void(const std::string& error)>;

    explicit CAlertMailQueue(SendFunction send);
    ~CAlertMailQueue();
    CAlertMailQueue(const CAlertMailQueue&) = delete;
    CAlertMailQueue& operator=(const CAlertMailQueue&) = delete;

    // Queues one mail and returns at once.
    void Post(std::string recipient, std::string subject, std::string body,
              FailureCallback failed = {});
    // An empty poster runs failure callbacks on the worker thread.
    void SetPoster(Poster poster);

    // An alert sender for the engine (recipient, subject, body -> bool): it
    // queues the mail and answers true; `failed` runs (through the poster)
    // when the mail was not sent.
    std::function<bool(const std::string&, const std::string&, const std::string&)> Sender(
        std::function<void()> failed);

    // Waits until every mail handed over so far has been tried; false when
    // `limit` passed first.
    bool WaitIdle(std::chrono::milliseconds limit);
    // Mails queued or being sent.
    size_t Pending() const;

private:
    struct Mail {
        std::string recipient, subject, body;
        FailureCallback failed;
    };
    void Run();

    SendFunction m_send;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Mail> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    Poster m_poster;
    std::thread m_worker;  // last: started once everything above exists
};

}  // namespace vardane

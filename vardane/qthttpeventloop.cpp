/*
 * Turns the manager's socket requests into Qt notifiers, and their signals back into calls to
 * Perform(). WatchSocket() keeps m_watch in step with the requests, and Ready() reports one socket
 * in one direction at a time.
 */
#include "qthttpeventloop.h"

#include <QSocketNotifier>

namespace vardane {

CQtHttpEventLoop::CQtHttpEventLoop(QObject* parent) : QObject(parent) {}

CQtHttpEventLoop::~CQtHttpEventLoop() {
    // Unhooks the manager first, so that it no longer holds a pointer to this loop.
    if (m_pManager) m_pManager->SetEventLoop(nullptr);
    for (auto& [fd, w] : m_watch) {
        Drop(w.read);
        Drop(w.write);
    }
}

void CQtHttpEventLoop::Attach(CHttpCMDManager& manager) {
    m_pManager = &manager;
    manager.SetEventLoop(this);
}

bool CQtHttpEventLoop::TimerArmed() const {
    return m_timer.IsActive();
}

void CQtHttpEventLoop::Drop(QSocketNotifier*& notifier) {
    if (!notifier) return;
    // The manager may stop watching from inside the notifier's own signal.
    notifier->setEnabled(false);
    notifier->disconnect();
    // Deleted later because it may still be emitting; clearing the pointer lets WatchSocket()
    // create a new one at once.
    notifier->deleteLater();
    notifier = nullptr;
}

void CQtHttpEventLoop::WatchSocket(int fd, bool read, bool write) {
    Watch& w = m_watch[fd];
    auto update = [&](QSocketNotifier*& n, bool wanted, QSocketNotifier::Type type) {
        if (!wanted) {
            Drop(n);
            return;
        }
        if (n) return;
        n = new QSocketNotifier(static_cast<qintptr>(fd), type, this);
        const bool readable = type == QSocketNotifier::Read;
        connect(n, &QSocketNotifier::activated, this,
                [this, fd, readable] { Ready(fd, readable, !readable); });
    };
    update(w.read, read, QSocketNotifier::Read);
    update(w.write, write, QSocketNotifier::Write);
    // Watching socket 7 for reading makes an entry with one notifier; a later request for neither
    // direction drops it and erases the entry. The reference w is invalid after that.
    if (!w.read && !w.write) m_watch.erase(fd);
}

void CQtHttpEventLoop::Ready(int fd, bool readable, bool writable) {
    if (m_pManager) m_pManager->Perform({HttpSocketEvent{fd, readable, writable, false}});
}

}  // namespace vardane

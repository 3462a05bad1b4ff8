#include "qthttpeventloop.h"

#include <QSocketNotifier>
#include <QTimer>

namespace vardane {

CQtHttpEventLoop::CQtHttpEventLoop(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_pManager) m_pManager->Perform();
    });
}

CQtHttpEventLoop::~CQtHttpEventLoop() {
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
    return m_timer->isActive();
}

void CQtHttpEventLoop::Drop(QSocketNotifier*& notifier) {
    if (!notifier) return;
    // The manager may stop watching from inside the notifier's own signal.
    notifier->setEnabled(false);
    notifier->disconnect();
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
    if (!w.read && !w.write) m_watch.erase(fd);
}

void CQtHttpEventLoop::SetTimer(long milliseconds) {
    if (milliseconds < 0) {
        m_timer->stop();
        return;
    }
    m_timer->start(static_cast<int>(std::min<long>(milliseconds, INT32_MAX)));
}

void CQtHttpEventLoop::Ready(int fd, bool readable, bool writable) {
    if (m_pManager) m_pManager->Perform({HttpSocketEvent{fd, readable, writable, false}});
}

}  // namespace vardane

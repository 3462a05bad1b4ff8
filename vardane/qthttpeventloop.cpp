#include "qthttpeventloop.h"

namespace vardane {

CQtHttpEventLoop::CQtHttpEventLoop(CHttpCMDManager& manager, QObject* parent)
    : QObject(parent), m_manager(manager) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_manager.Perform(); });
}

CQtHttpEventLoop::~CQtHttpEventLoop() {
    for (auto& [fd, watch] : m_watches) {
        delete watch.read;
        delete watch.write;
    }
}

void CQtHttpEventLoop::Drop(QSocketNotifier*& notifier) {
    if (!notifier) return;
    // The manager may change its watches from inside a notifier's own signal.
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

void CQtHttpEventLoop::WatchSocket(int fd, bool read, bool write) {
    Watch& watch = m_watches[fd];
    auto want = [&](QSocketNotifier*& notifier, bool on, QSocketNotifier::Type type) {
        if (!on) {
            Drop(notifier);
        } else if (!notifier) {
            notifier = new QSocketNotifier(fd, type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, fd, type] { OnReady(fd, type); });
        }
    };
    want(watch.read, read, QSocketNotifier::Read);
    want(watch.write, write, QSocketNotifier::Write);
    if (!watch.read && !watch.write) m_watches.erase(fd);
}

void CQtHttpEventLoop::SetTimer(long milliseconds) {
    if (milliseconds < 0)
        m_timer.stop();
    else
        m_timer.start(static_cast<int>(std::min<long>(milliseconds, 24L * 3600 * 1000)));
}

void CQtHttpEventLoop::OnReady(int fd, QSocketNotifier::Type type) {
    HttpSocketEvent event;
    event.fd = fd;
    event.readable = type == QSocketNotifier::Read;
    event.writable = type == QSocketNotifier::Write;
    m_manager.Perform({event});
}

}  // namespace vardane

#pragma once
// CQtHttpEventLoop: drives the command manager from the Qt event loop. The
// manager's socket watches become QSocketNotifiers and its timer one
// single-shot QTimer, so transfers progress only when a socket is ready or
// libcurl's timeout is due, and an idle application does not wake up.
// GUI thread only. The manager is not owned and must outlive this object or
// be stopped before it is destroyed.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <memory>

#include "service/httpcmdmanager.h"

namespace vardane {

class CQtHttpEventLoop : public QObject, public IHttpEventLoop {
    Q_OBJECT
public:
    explicit CQtHttpEventLoop(CHttpCMDManager& manager, QObject* parent = nullptr);
    ~CQtHttpEventLoop() override;

    void WatchSocket(int fd, bool read, bool write) override;
    void SetTimer(long milliseconds) override;

    size_t WatchedSockets() const { return m_watches.size(); }
    bool TimerArmed() const { return m_timer.isActive(); }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };
    void Drop(QSocketNotifier*& notifier);
    void OnReady(int fd, QSocketNotifier::Type type);

    CHttpCMDManager& m_manager;
    QTimer m_timer;
    std::map<int, Watch> m_watches;
};

}  // namespace vardane

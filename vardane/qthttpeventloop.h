#pragma once
// CQtHttpEventLoop: drives a CHttpCMDManager from the Qt event loop of the
// application. Each socket libcurl wants watched gets a QSocketNotifier for
// reading and one for writing; the manager's timer is the application's host
// timer (CQtTimer, the capture cycle's kind). When a socket is ready or the
// timer fires, the manager performs.
// Nothing polls while no transfer runs.
//
// Use: create the loop, Attach(manager), then manager.Start(); call
// manager.Stop() before the loop is destroyed. The loop does not own the
// manager. GUI thread only.

#include <QObject>
#include <map>
#include <memory>

#include "qttimer.h"
#include "service/httpcmdmanager.h"

class QSocketNotifier;

namespace vardane {

class CQtHttpEventLoop : public QObject, public IHttpEventLoop {
    Q_OBJECT
public:
    explicit CQtHttpEventLoop(QObject* parent = nullptr);
    ~CQtHttpEventLoop() override;

    // Makes this loop the manager's event loop.
    void Attach(CHttpCMDManager& manager);

    void WatchSocket(int fd, bool read, bool write) override;
    ITimer& Timer() override { return m_timer; }
    void ManagerGone() override { m_pManager = nullptr; }

    size_t WatchedCount() const { return m_watch.size(); }
    bool TimerArmed() const;

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };
    void Ready(int fd, bool readable, bool writable);
    static void Drop(QSocketNotifier*& notifier);

    CHttpCMDManager* m_pManager = nullptr;
    std::map<int, Watch> m_watch;
    CQtTimer m_timer;
};

}  // namespace vardane

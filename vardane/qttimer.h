#pragma once
// CQtTimer: the host timer (util/timer.h) as a QTimer, so the live capture
// cycle and the command manager's transfers run on the GUI thread between
// other events, as every timer of the application does. Not copyable; GUI
// thread only. Its users keep a plain pointer: the timer must outlive them.

#include <QObject>
#include <functional>

#include "util/timer.h"

class QTimer;

namespace vardane {

class CQtTimer : public QObject, public ITimer {
    Q_OBJECT
public:
    explicit CQtTimer(QObject* parent = nullptr);

    bool Start(unsigned periodMs, std::function<void()> tick) override;
    void Stop() override;

    bool IsActive() const;
    int Interval() const;

private:
    QTimer* m_timer;
    std::function<void()> m_tick;
};

}  // namespace vardane

#pragma once
// CQtCaptureTimer: the engine's capture timer as a QTimer, so the live capture
// cycle runs on the GUI thread between other events, as every timer of the
// application does. Not copyable; GUI thread only. The engine keeps a plain
// pointer: the timer must outlive the engine's use of it.

#include <QObject>
#include <functional>

#include "engine/capturetimer.h"

class QTimer;

namespace vardane {

class CQtCaptureTimer : public QObject, public ICaptureTimer {
    Q_OBJECT
public:
    explicit CQtCaptureTimer(QObject* parent = nullptr);

    bool Start(unsigned periodMs, std::function<void()> tick) override;
    void Stop() override;

    bool IsActive() const;
    int Interval() const;

private:
    QTimer* m_timer;
    std::function<void()> m_tick;
};

}  // namespace vardane

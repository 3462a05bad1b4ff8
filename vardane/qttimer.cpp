/*
 * Wraps a repeating QTimer around a stored callback: Start() stores it and arms the timer, and
 * each timeout calls it until Stop().
 */
#include "qttimer.h"

#include <QTimer>
#include <limits>

namespace vardane {

CQtTimer::CQtTimer(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // A copy: the tick may stop or restart the timer and replace m_tick.
        auto tick = m_tick;
        if (tick) tick();
    });
}

bool CQtTimer::Start(unsigned periodMs, std::function<void()> tick) {
    // QTimer takes an int, so a period above 2147483647 is refused; a refusal leaves a running
    // timer and its tick unchanged.
    if (!tick || periodMs > unsigned(std::numeric_limits<int>::max())) return false;
    m_tick = std::move(tick);
    m_timer->start(int(periodMs));
    return m_timer->isActive();
}

void CQtTimer::Stop() {
    m_timer->stop();
}

bool CQtTimer::IsActive() const {
    return m_timer->isActive();
}

int CQtTimer::Interval() const {
    return m_timer->interval();
}

}  // namespace vardane

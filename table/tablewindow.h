#pragma once
// The practice table's window: paints the table from its layout and turns
// left clicks into the player's actions. Its client area has the layout's
// fixed size, so the shipped point file fits it.
//
// The table's clock runs only after StartClock (the program starts it; tests
// drive Advance themselves).

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "practicetable.h"
#include "tablelayout.h"

namespace vardane::table {

class CTableWindow : public QWidget {
    Q_OBJECT
public:
    CTableWindow(const TableOptions& options, CPracticeTable::RecordSink sink,
                 QWidget* parent = nullptr);

    const TableLayout& Layout() const { return m_layout; }
    const CPracticeTable& Table() const { return m_table; }

    // Moves the table's clock on and repaints.
    void Advance(int64_t ms);
    // Runs the clock from now on, in real time.
    void StartClock();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Tick();

    TableLayout m_layout;
    CPracticeTable m_table;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int64_t m_clockMs = 0;  // m_clock's reading at the last tick
};

}  // namespace vardane::table

/*
 * Shows a CPracticeTable and feeds it time and clicks, keeping no game state of its own. Timer
 * ticks become measured milliseconds for the table, and left clicks are matched against the
 * layout's rectangles and passed on as player actions. Both paths end in update(), after which
 * paintEvent redraws the whole window from the table's current state. Lamps and road discs are
 * read by the engine as pixels, so their colours, sizes and positions must keep matching the
 * points generated from the same layout.
 */
#include "tablewindow.h"

#include <QMouseEvent>
#include <QPainter>

namespace vardane::table {

namespace {

// This sets only how often the window refreshes; the time passed to the table is measured, not
// assumed to be 50 ms.
constexpr int kTickMs = 50;

// Decoration only: nothing here is read by the engine.
const QColor kText{245, 245, 235};
const QColor kPanel{245, 242, 228};
// This and the other per-side arrays below are indexed by Side: banker, player, tie.
const QColor kAreaFill[kSides] = {{150, 30, 30}, {30, 60, 150}, {20, 110, 50}};
const QColor kChipFill[kChips] = {
    {90, 90, 90}, {200, 120, 20}, {20, 90, 170}, {130, 40, 150}, {190, 150, 30}};
const QColor kConfirmFill{210, 165, 40};
const QColor kCancelFill{110, 110, 110};
const QColor kGold{255, 215, 0};

const char* const kSideText[kSides] = {"庄", "闲", "和"};

// The sign is split off first because integer division would lose it: -5 cents has a whole part of
// 0 but must read "-0.05". The cents are padded to two digits, so 19505 gives "195.05".
QString Money(int64_t cents) {
    const QString sign = cents < 0 ? "-" : "";
    const int64_t a = cents < 0 ? -cents : cents;
    return QString("%1%2.%3").arg(sign).arg(a / 100).arg(a % 100, 2, 10, QChar('0'));
}

// Only the first `count` ranks are read, so unused slots of a hand never show. The letter T is
// spelled out, giving for example "K 10".
QString Cards(const uint8_t* ranks, int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        const char letter = sim::RankLetter(ranks[i]);
        text += letter == 'T' ? QString("10") : QString(QChar(letter));
    }
    return text;
}

// Size and weight are set on each call, so a bold title does not carry over to the next text. The
// painter keeps the new pen and font afterwards, which is why callers set the pen again before
// drawing shapes.
void Text(QPainter& p, const QRect& r, const QString& text, int pixelSize, const QColor& colour,
          int flags = Qt::AlignCenter, bool bold = false) {
    QFont font = p.font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, flags, text);
}

}  // namespace

// The options must already have passed CheckTableOptions, because the table is built from them at
// once. The fixed size keeps mouse positions and layout rectangles in the same pixels. The timer
// is only prepared here and stays stopped until StartClock.
CTableWindow::CTableWindow(const TableOptions& options, CPracticeTable::RecordSink sink,
                           QWidget* parent)
    : QWidget(parent), m_table(options, std::move(sink)) {
    setWindowTitle("Vardane 练习台");
    setFixedSize(m_layout.Size);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &CTableWindow::Tick);
}

// update() only queues a repaint, so several advances in a row may share one.
void CTableWindow::Advance(int64_t ms) {
    m_table.Advance(ms);
    update();
}

// The stored reading is reset together with the clock; otherwise a second start would make the
// next tick's difference negative.
void CTableWindow::StartClock() {
    m_clock.start();
    m_clockMs = 0;
    m_timer.start();
}

// Passing the measured difference means that a late tick loses no time: readings of 1000 and then
// 1130 advance the table by 130 ms.
void CTableWindow::Tick() {
    const int64_t now = m_clock.elapsed();
    const int64_t ms = now - m_clockMs;
    m_clockMs = now;
    Advance(ms);
}

void CTableWindow::mousePressEvent(QMouseEvent* event) {
    // Other buttons are dropped here, so they do not reach the table even as a click on nothing.
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // The lambda lets the first hit end the search while the update() below still runs. No phase
    // is checked here: clicks made while bets are closed also go to the table, which decides on
    // them.
    auto act = [&]() {
        for (int i = 0; i < kChips; ++i)
            if (m_layout.ChipButtons[i].contains(at)) return m_table.ClickChip(i);
        for (int s = 0; s < kSides; ++s)
            if (m_layout.Areas[s].contains(at)) return m_table.ClickArea(Side(s));
        if (m_layout.Confirm.contains(at)) return m_table.ClickConfirm();
        if (m_layout.Cancel.contains(at)) return m_table.ClickCancel();
        m_table.ClickNothing(at.x(), at.y());
    };
    act();
    update();
}

void CTableWindow::paintEvent(QPaintEvent*) {
    using namespace colours;
    const TableLayout& L = m_layout;
    const CPracticeTable& t = m_table;
    QPainter p(this);
    p.fillRect(rect(), kFelt);

    // Header: title, coup, countdown and the two lamps the engine watches.
    p.fillRect(L.Header, kHeader);
    Text(p, L.Header.adjusted(16, 0, 0, 0), "练习台", 22, kText, Qt::AlignLeft | Qt::AlignVCenter,
         true);
    const QString coup = QString("第 %1 靴  第 %2 / %3 局")
                             .arg(t.ShoeNumber() + 1)
                             .arg(t.CoupInShoe())
                             .arg(t.CoupsInShoe());
    Text(p, QRect(120, 0, 300, L.Header.height()), coup, 15, kText);
    // Without an outline each lamp fills exactly its 28 x 28 rectangle.
    p.setPen(Qt::NoPen);
    // Both lamps depend on the same condition, so exactly one is lit. The unlit grey (70, 70, 70)
    // falls below the threshold of 127 and reads as black, never as green or red.
    p.setBrush(t.BetsOpen() ? kLampOpen : kLampOff);
    p.drawRect(L.OpenLamp);
    p.setBrush(t.BetsOpen() ? kLampOff : kLampStop);
    p.drawRect(L.StopLamp);
    Text(p, QRect(L.OpenLamp.right() + 6, 0, 90, L.Header.height()), "下注中", 14, kText,
         Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, QRect(L.StopLamp.right() + 6, 0, 90, L.Header.height()), "停止下注", 14, kText,
         Qt::AlignLeft | Qt::AlignVCenter);

    // The bead road: white, a light grid, one disc per result.
    p.fillRect(L.Road, kRoadBack);
    // The grid's 225 grey still reads as white, and its lines lie 15 pixels from the cell centres,
    // outside the 9 x 9 sample.
    p.setPen(kRoadGrid);
    for (int c = 1; c < TableLayout::kRoadColumns; ++c) {
        const int x = L.Road.left() + c * TableLayout::kCellPitch;
        p.drawLine(x, L.Road.top(), x, L.Road.bottom());
    }
    for (int r = 1; r < TableLayout::kRoadRows; ++r) {
        const int y = L.Road.top() + r * TableLayout::kCellPitch;
        p.drawLine(L.Road.left(), y, L.Road.right(), y);
    }
    // Smoothing blends only the rim of a disc. The sample's corners lie less than 6 pixels from
    // the centre, well within the radius of 13, so they see the plain colour.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // The order must follow the result codes less one, since the road, the legend and the winner's
    // text all index it that way.
    const QColor discs[kSides] = {kBanker, kPlayer, kTie};
    const auto& road = t.RoadResults();
    for (size_t i = 0; i < road.size(); ++i) {
        const int side = road[i] - 1;
        // Any other code would index past the colours, so its cell is left white while later
        // results keep their places.
        if (side < 0 || side >= kSides) continue;
        const QPoint c = L.CellCentre(int(i));
        const int d = TableLayout::kCellDiameter;
        p.setBrush(discs[side]);
        p.drawEllipse(QRect(c.x() - d / 2, c.y() - d / 2, d, d));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    // The legend just fits the gap: the road ends at y = 241, the text takes 243 to 260 and the
    // bet areas start at 262.
    const int legendY = L.Road.bottom() + 2;
    for (int s = 0; s < kSides; ++s) {
        const int x = L.Road.left() + s * 60;
        p.setPen(Qt::NoPen);
        p.setBrush(discs[s]);
        p.drawEllipse(QRect(x, legendY + 4, 10, 10));
        Text(p, QRect(x + 14, legendY, 40, 18), kSideText[s], 13, kText,
             Qt::AlignLeft | Qt::AlignVCenter);
    }

    // The cards, or what the table is doing.
    p.fillRect(L.Cards, kPanel);
    const QColor ink{40, 40, 40};
    // A null coup means that there is no result to show, and the else branch gives the state
    // instead.
    if (const sim::Coup* shown = t.ShownCoup()) {
        const int h = L.Cards.height() / 4;
        const QRect rows[4] = {QRect(L.Cards.left(), L.Cards.top(), L.Cards.width(), h),
                               QRect(L.Cards.left(), L.Cards.top() + h, L.Cards.width(), h),
                               QRect(L.Cards.left(), L.Cards.top() + 2 * h, L.Cards.width(), h),
                               QRect(L.Cards.left(), L.Cards.top() + 3 * h, L.Cards.width(), h)};
        // arg() fills the lowest marker first, so the total goes to %1 although the cards in %2
        // stand before it.
        Text(p, rows[0],
             QString("闲  %2  = %1 点")
                 .arg(shown->PlayerTotal)
                 .arg(Cards(shown->Player.data(), shown->PlayerCards)),
             18, kPlayer);
        Text(p, rows[1],
             QString("庄  %2  = %1 点")
                 .arg(shown->BankerTotal)
                 .arg(Cards(shown->Banker.data(), shown->BankerCards)),
             18, kBanker);
        const int side = shown->Result - 1;
        Text(p, rows[2],
             shown->Result == 3 ? QString("和局") : QString("%1 胜").arg(kSideText[side]), 26,
             discs[side], Qt::AlignCenter, true);
        // The stake prints as it stands but the payout is in cents: 100 staked and 19500 paid read
        // as 100 and 195.00.
        if (t.LastStaked() > 0)
            Text(p, rows[3],
                 QString("下注 %1  返还 %2").arg(t.LastStaked()).arg(Money(t.LastPaidCents())), 14,
                 ink);
    } else {
        // Rounding up keeps the countdown from showing 0 while time remains: 7001 ms shows 8 and 1
        // ms shows 1.
        const int seconds = int((t.Left() + 999) / 1000);
        const QString state = t.BetsOpen() ? "请下注" : "开牌中";
        Text(p, L.Cards.adjusted(0, 0, 0, -L.Cards.height() / 2), state, 26, ink, Qt::AlignCenter,
             true);
        if (t.BetsOpen())
            Text(p, L.Cards.adjusted(0, L.Cards.height() / 2, 0, 0), QString("%1 秒").arg(seconds),
                 30, ink);
    }

    // Bet areas, with what lies on them.
    const bool commission = t.Options().BankerCommission;
    // These are labels only and do not affect settlement; they must be changed along with the
    // table's payout rules.
    const char* const odds[kSides] = {commission ? "1 : 0.95" : "1 : 1", "1 : 1", "1 : 8"};
    const sim::Coup* shown = t.ShownCoup();
    for (int s = 0; s < kSides; ++s) {
        const QRect& r = L.Areas[s];
        p.setPen(Qt::NoPen);
        p.setBrush(kAreaFill[s]);
        p.drawRoundedRect(r, 10, 10);
        // Only the area of the result is framed, so after a tie the banker and player areas stay
        // plain although their bets are pushed.
        if (shown && shown->Result - 1 == s) {
            p.setPen(QPen(kGold, 4));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 10, 10);
        }
        Text(p, r.adjusted(0, 6, 0, -r.height() / 2), QString("%1  %2").arg(kSideText[s], odds[s]),
             24, kText, Qt::AlignCenter, true);
        const Side side = Side(s);
        QString lines;
        // Zero amounts are left out. With 100 confirmed and 50 pending the area shows two lines,
        // confirmed first.
        if (t.Confirmed(side)) lines += QString("已确认 %1").arg(t.Confirmed(side));
        if (t.Pending(side)) {
            if (!lines.isEmpty()) lines += '\n';
            lines += QString("待确认 %1").arg(t.Pending(side));
        }
        Text(p, r.adjusted(0, r.height() / 2, 0, -4), lines, 15, kText);
    }

    // Chips, confirm and cancel.
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < kChips; ++i) {
        const QRect& r = L.ChipButtons[i];
        // With no chip selected the index is -1, which matches none of them, so all get the thin
        // outline.
        p.setPen(t.SelectedChip() == i ? QPen(kGold, 5) : QPen(kText, 2));
        p.setBrush(kChipFill[i]);
        p.drawEllipse(r.adjusted(3, 3, -3, -3));
        Text(p, r, QString::number(t.Chips()[i]), 15, kText, Qt::AlignCenter, true);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    // Darkening is only a visual cue; the buttons still take clicks in every phase.
    const bool open = t.BetsOpen();
    p.setPen(Qt::NoPen);
    p.setBrush(open ? kConfirmFill : kConfirmFill.darker(160));
    p.drawRoundedRect(L.Confirm, 8, 8);
    Text(p, L.Confirm, "确认", 20, open ? QColor(30, 30, 30) : kText, Qt::AlignCenter, true);
    p.setPen(Qt::NoPen);
    p.setBrush(open ? kCancelFill : kCancelFill.darker(160));
    p.drawRoundedRect(L.Cancel, 8, 8);
    Text(p, L.Cancel, "取消", 20, kText, Qt::AlignCenter, true);

    // Balance.
    p.fillRect(L.Footer, kHeader);
    Text(p, L.Footer.adjusted(20, 0, 0, 0), QString("余额 %1").arg(Money(t.BalanceCents())), 24,
         kText, Qt::AlignLeft | Qt::AlignVCenter, true);
    Text(p, L.Footer.adjusted(0, 0, -20, 0),
         QString("种子 %1   庄家抽水 %2").arg(t.Options().Seed).arg(commission ? "5%" : "无"), 14,
         kText, Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace vardane::table

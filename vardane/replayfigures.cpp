/*
 * Renders a replay's figures as one rich-text line behind a legend of the chart's two curves, with
 * a tooltip that defines them. SetResult and Clear replace or empty m_figures and then call Show,
 * which rebuilds both text and tooltip from that vector, so the two cannot disagree. Label and
 * Definition are the fixed wordings Show puts around the values.
 */
#include "replayfigures.h"

namespace vardane {

CReplayFiguresBar::CReplayFiguresBar(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("replayFigures"));
    setTextFormat(Qt::RichText);
    // One line: the chart keeps every pixel its painting needs; a narrow
    // window elides it, the whole text stays in the tooltip.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A label does not fill its background by default; without this the black set below would not
    // be painted behind the white text.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setContentsMargins(8, 3, 8, 3);
    Show();
}

QString CReplayFiguresBar::Label(ReplayFigure figure) {
    switch (figure) {
        case ReplayFigure::Characters:
            return tr("路单");
        case ReplayFigure::Settled:
            return tr("结算");
        case ReplayFigure::Wins:
            return tr("赢");
        case ReplayFigure::Losses:
            return tr("输");
        case ReplayFigure::Pushes:
            return tr("和局退注");
        case ReplayFigure::WinRate:
            return tr("胜率");
        case ReplayFigure::Turnover:
            return tr("流水");
        case ReplayFigure::FinalProfit:
            return tr("最终盈亏");
        case ReplayFigure::LargestDrawdown:
            return tr("最大回撤");
        case ReplayFigure::LongestLosingRun:
            return tr("最长连输");
        case ReplayFigure::AntiKicks:
            return tr("防踢");
    }
    // Reached only by a value that is no enumerator: the switch has no default, so a compiler can
    // warn when a new figure lacks its label.
    return {};
}

QString CReplayFiguresBar::Definition(ReplayFigure figure) {
    switch (figure) {
        case ReplayFigure::Characters:
            return tr("回放的路单字符数（每个字符一手）");
        case ReplayFigure::Settled:
            return tr("已结算的注数（每手最多一注）");
        case ReplayFigure::Wins:
            return tr("赢的注数");
        case ReplayFigure::Losses:
            return tr("输的注数");
        case ReplayFigure::Pushes:
            return tr("开和时退回的庄、闲注数，不算输赢");
        case ReplayFigure::WinRate:
            // By this definition 6 wins, 4 losses and 3 pushes give 6 / 10, or 60%.
            return tr("赢的注数除以输赢注数之和（和局退注不计）");
        case ReplayFigure::Turnover:
            return tr("所有下注金额之和，含防踢注");
        case ReplayFigure::FinalProfit:
            return tr("最后一注结算后的总盈亏：曲线的终点");
        case ReplayFigure::LargestDrawdown:
            // The peak starts at 0, so a profit running -50, 20, -10 has a largest drawdown of 50
            // (0 to -50), not 30 (20 to -10).
            return tr("盈亏从此前最高点（从 0 起算）回落的最大幅度");
        case ReplayFigure::LongestLosingRun:
            // Loss, push, loss is thus a run of 2.
            return tr("连续输的最多注数（和局退注不打断也不计入）");
        case ReplayFigure::AntiKicks:
            return tr("防踢次数：连续多手未下注时，庄闲各下一注以免被踢出");
    }
    return {};
}

void CReplayFiguresBar::SetResult(const ReplayResult& result) {
    m_figures = ReplayFigureTexts(result);
    Show();
}

void CReplayFiguresBar::Clear() {
    m_figures.clear();
    Show();
}

void CReplayFiguresBar::Show() {
    // The legend: the chart draws the profit white and its running mean yellow.
    QString html = QStringLiteral(
                       "<span style='color:#ffffff'>━</span> %1 &nbsp; "
                       "<span style='color:#ffff00'>━</span> %2")
                       .arg(tr("盈亏曲线"), tr("均线"));
    // The tooltip defines every figure, with its value once there is one.
    QStringList definitions;
    // Goes through a fixed list, not m_figures, so the definitions are there before the first
    // replay too; a figure without a text keeps an empty value.
    for (ReplayFigure figure :
         {ReplayFigure::Settled, ReplayFigure::Wins, ReplayFigure::Losses, ReplayFigure::Pushes,
          ReplayFigure::WinRate, ReplayFigure::Turnover, ReplayFigure::FinalProfit,
          ReplayFigure::LargestDrawdown, ReplayFigure::LongestLosingRun,
          ReplayFigure::AntiKicks}) {
        QString value;
        for (const ReplayFigureText& f : m_figures)
            if (f.figure == figure) value = QString::fromStdString(f.text).toHtmlEscaped();
        // The three-argument arg() substitutes in one pass, so a percent sign inside a value is
        // never taken for a placeholder.
        definitions << QStringLiteral("<b>%1</b> %2：%3").arg(Label(figure), value, Definition(figure));
    }
    // Keeps each definition on one line; rich text would otherwise wrap it.
    setToolTip(QStringLiteral("<p style='white-space:pre'>") +
               definitions.join(QStringLiteral("<br>")) + QStringLiteral("</p>"));
    if (m_figures.empty()) {
        setText(html + QStringLiteral(" &nbsp;&nbsp; ") + tr("回放后在此显示结果"));
        return;
    }
    QStringList parts;
    for (const ReplayFigureText& f : m_figures) {
        if (f.figure == ReplayFigure::Characters) continue;
        QString value = QString::fromStdString(f.text).toHtmlEscaped();
        if (f.figure == ReplayFigure::FinalProfit) {  // red above 0, green below, as the chart
            // Text that is not a plain number converts to 0 and so shows white; "12.5" shows red
            // and "-3" green.
            const double v = value.toDouble();
            const char* colour = v > 0 ? "#f00000" : v < 0 ? "#00ff00" : "#ffffff";
            value = QStringLiteral("<b style='color:%1'>%2</b>").arg(colour, value);
        }
        parts << Label(f.figure) + QStringLiteral(" ") + value;
    }
    setText(html + QStringLiteral(" &nbsp;&nbsp; ") + parts.join(QStringLiteral(" · ")));
}

}  // namespace vardane

#include "replayfigures.h"

namespace vardane {

CReplayFiguresBar::CReplayFiguresBar(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("replayFigures"));
    setTextFormat(Qt::RichText);
    // One line: the chart keeps every pixel its painting needs; a narrow
    // window elides it, the whole text stays in the tooltip.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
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
    if (m_figures.empty()) {
        setText(html + QStringLiteral(" &nbsp;&nbsp; ") + tr("回放后在此显示结果"));
        return;
    }
    QStringList parts;
    for (const ReplayFigureText& f : m_figures) {
        if (f.figure == ReplayFigure::Characters) continue;
        QString value = QString::fromStdString(f.text).toHtmlEscaped();
        if (f.figure == ReplayFigure::FinalProfit) {  // red above 0, green below, as the chart
            const double v = value.toDouble();
            const char* colour = v > 0 ? "#f00000" : v < 0 ? "#00ff00" : "#ffffff";
            value = QStringLiteral("<b style='color:%1'>%2</b>").arg(colour, value);
        }
        parts << Label(f.figure) + QStringLiteral(" ") + value;
    }
    setText(html + QStringLiteral(" &nbsp;&nbsp; ") + parts.join(QStringLiteral(" · ")));
    setToolTip(parts.join(QStringLiteral("\n")));
}

}  // namespace vardane

// The strip of figures under the chart: after every replay it shows what the
// CLI's back-test prints for the same road and strategy, from the same code.
#include "replayfigures.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

#include "apptestutil.h"
#include "chartrow.h"
#include "engine/harlowserver.h"
#include "mainfrm.h"
#include "vardaneview.h"

using namespace vardane;

namespace {

const std::string kStrategy = "稳健跟龙";
const std::string kRoad = "和庄闲闲庄庄庄庄庄庄庄和闲庄庄闲闲闲和闲庄闲庄闲闲庄庄闲和庄闲闲庄闲";

// The values `vardane-cli backtest` prints, in order, after its strategy line.
QStringList CliFigures(const std::string& road) {
    QProcess cli;
    cli.start(QStringLiteral(VARDANE_CLI),
              {"backtest", "--config", VARDANE_EXAMPLES, "--strategy",
               QString::fromStdString(kStrategy), "--road", QString::fromStdString(road)});
    if (!cli.waitForFinished(30000) || cli.exitCode() != 0) return {};
    QStringList values;
    const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n');
    for (const QString& line : lines.mid(1)) {
        const int colon = line.indexOf(':');
        if (colon < 0) continue;
        values << line.mid(colon + 1).trimmed().section(' ', 0, 0);
    }
    return values;
}

}  // namespace

class ReplayFiguresTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void showsTheFiguresTheCliPrints() {
        test::Stores stores;
        QVERIFY(stores.LoadExamples());
        CMainFrame frame(stores.services);
        frame.resize(1000, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto* row = frame.findChild<CChartRow*>();
        QVERIFY(row);
        CReplayFiguresBar* bar = row->Figures();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->Figures().empty());  // before any replay: the legend alone
        QVERIFY(bar->text().contains(QStringLiteral("均线")));

        for (const std::string& road : {kRoad, kRoad + kRoad + "庄庄庄"}) {
            frame.ChartView()->Replay(1, kStrategy, road, true);
            QStringList shown;
            for (const ReplayFigureText& f : bar->Figures())
                shown << QString::fromStdString(f.text);
            QCOMPARE(shown, CliFigures(road));
            QString plain = bar->text();
            plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            for (const ReplayFigureText& f : bar->Figures())
                if (f.figure != ReplayFigure::Characters)
                    QVERIFY2(plain.contains(CReplayFiguresBar::Label(f.figure) + " " +
                                            QString::fromStdString(f.text)),
                             qPrintable(plain));
            // The tooltip defines each figure beside its value.
            for (const ReplayFigureText& f : bar->Figures())
                if (f.figure != ReplayFigure::Characters)
                    QVERIFY2(bar->toolTip().contains(
                                 QStringLiteral("<b>%1</b> %2：%3")
                                     .arg(CReplayFiguresBar::Label(f.figure),
                                          QString::fromStdString(f.text),
                                          CReplayFiguresBar::Definition(f.figure))),
                             qPrintable(bar->toolTip()));
        }
        // The chart keeps the height its painting needs beside the strip.
        QVERIFY(frame.ChartView()->height() >= CChartRow::kChartHeightNeeded);
    }
};

QTEST_MAIN(ReplayFiguresTest)
#include "replayfigures_test.moc"

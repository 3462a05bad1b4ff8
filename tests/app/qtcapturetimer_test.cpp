// The live capture cycle driven by a QTimer on the GUI thread.
#include <QtTest>

#include "apptestutil.h"
#include "engine/harlowserver.h"
#include "qttimer.h"

using namespace vardane;

namespace {
// Counts the capture ticks and ends the session on the third, as a live
// limit does from inside a cycle.
struct StoppingHost : IEngineObserver {
    CHarlowServer* engine = nullptr;
    int ticks = 0;
    void OnTick() override {
        if (++ticks == 3) (void)engine->Stop();
    }
};
}  // namespace

class QtCaptureTimerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void theEngineCapturesOnTheTimerUntilItStops() {
        test::Stores stores;
        CHarlowServer engine;
        CQtTimer timer;
        StoppingHost host;
        host.engine = &engine;
        engine.SetObserver(&host);
        QVERIFY(!engine.Start());  // no timer yet: nothing runs
        engine.SetCaptureTimer(&timer);

        EngineSettings settings;
        settings.CapturePeriod = 2;  // 2 or less: every two seconds
        (void)engine.SelectPlatform(settings, stores.msgs);  // no platform: only the period is used
        QVERIFY(engine.Start());
        QCOMPARE(timer.Interval(), 2000);
        settings.CapturePeriod = 3;
        (void)engine.SelectPlatform(settings, stores.msgs);
        QVERIFY(engine.Start());  // a running capture restarts with the new period
        QCOMPARE(timer.Interval(), 3);
        QTRY_COMPARE(host.ticks, 3);
        QVERIFY(!timer.IsActive());
        QTest::qWait(30);
        QCOMPARE(host.ticks, 3);
    }
};

QTEST_MAIN(QtCaptureTimerTest)
#include "qtcapturetimer_test.moc"

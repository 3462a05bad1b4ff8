// The practice table's game: its clock and phases, the shoes it deals, the
// clicks it takes and records, and how it settles. The clock is driven by
// hand; nothing waits.

#include "practicetable.h"

#include <QJsonArray>
#include <QTest>
#include <set>

#include "sim/dealer.h"
#include "tabletestutil.h"

using namespace vardane;
using namespace vardane::table;
using namespace vardane::table::test;

namespace {

// Short one-deck shoes, so a few of them pass quickly.
TableOptions ShortShoes(uint64_t seed) {
    // One coup lasts 160 ms here: 100 ms of betting, then 60 ms shared by dealing and result.
    // Chips and Balance keep their defaults, and the tests rely on that: chip indexes 0 to 3 are
    // worth 10, 50, 100 and 500.
    TableOptions o;
    o.Seed = seed;
    o.BetMs = 100;
    o.CoupMs = 60;
    o.Shoe.Decks = 1;
    return o;
}

// The default opening balance in whole units. BalanceCents() counts hundredths, so a table left at
// its defaults starts at 10,000,000.
constexpr int kStart = 100000;

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it supplies the rows for the slot of the same name, which runs once per row. Each
// test builds its own table, so none depends on another's state.
class PracticeTableTest : public QObject {
    Q_OBJECT
private slots:
    void dealsTheDealersShoesCoupByCoup();
    void oneLongAdvanceRunsEveryPhaseInOrder();
    void settlesTheConfirmedBets_data();
    void settlesTheConfirmedBets();
    void recordsEveryClickAndCountsOnlyConfirmedChips();
    void closedBetsAreRefusedAndUnconfirmedChipsReturned();
    void aBetBeyondTheBalanceIsRefused();
    void optionsOutsideTheirRangeAreRefused_data();
    void optionsOutsideTheirRangeAreRefused();
};

// A second dealer with the same seed and shoe options predicts every result, so the table must
// deal exactly what CDealer deals for that shoe number. Shoes count from 0, coups within a shoe
// from 1.
void PracticeTableTest::dealsTheDealersShoesCoupByCoup() {
    const TableOptions o = ShortShoes(11);
    Records rec;
    CPracticeTable table(o, rec.Sink());
    sim::CDealer dealer(o.Seed, o.Shoe);
    for (uint64_t shoe = 0; shoe < 3; ++shoe) {
        std::vector<int> expected;
        for (const sim::Coup& c : dealer.Deal(shoe).Coups) expected.push_back(c.Result);
        // The shoe's record is the newest line both after construction and after the last coup of
        // the shoe before, because opening a shoe writes it and nothing follows until a click or a
        // result.
        QCOMPARE(rec.last(),
                 QJsonObject({{"shoe", int(shoe)}, {"seed", 11}, {"coups", int(expected.size())}}));
        QCOMPARE(table.CoupsInShoe(), int(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(table.ShoeNumber(), shoe);
            QCOMPARE(table.CoupInShoe(), int(i + 1));
            // Betting: the road holds the coups before this one.
            QVERIFY(table.BetsOpen());
            QCOMPARE(table.RoadResults(), std::vector<int>(expected.begin(), expected.begin() + i));
            // Checks the exact edge: after 99 ms bets are still open, and the 100th closes them.
            table.Advance(o.BetMs - 1);
            QVERIFY(table.BetsOpen());
            table.Advance(1);
            // Dealing: closed, no result yet.
            QCOMPARE(table.CurrentPhase(), CPracticeTable::Phase::Dealing);
            QCOMPARE(table.RoadResults().size(), i);
            QVERIFY(table.ShownCoup() == nullptr);
            table.Advance(o.CoupMs / 2);
            // Result: on the road and on show.
            QCOMPARE(table.CurrentPhase(), CPracticeTable::Phase::Result);
            QCOMPARE(table.RoadResults(),
                     std::vector<int>(expected.begin(), expected.begin() + i + 1));
            QVERIFY(table.ShownCoup() != nullptr);
            QCOMPARE(table.ShownCoup()->Result, expected[i]);
            // Dealing takes CoupMs / 2 and the result gets the remainder, so an odd CoupMs gives
            // the extra millisecond to the result. Here both last 30 ms.
            QCOMPARE(table.Left(), o.CoupMs - o.CoupMs / 2);
            table.FinishPhase();
        }
        // The next shoe opens on an empty road.
        QVERIFY(table.BetsOpen());
        QVERIFY(table.RoadResults().empty());
    }
}

// Time left over when a phase ends must carry into the next one. Steps of 7 ms do not divide the
// 100 ms of betting: the fifteenth step reaches 105, so 5 ms belong to dealing. Dropping them
// would make the two tables drift apart.
void PracticeTableTest::oneLongAdvanceRunsEveryPhaseInOrder() {
    const TableOptions o = ShortShoes(5);
    Records jumped, stepped;
    CPracticeTable a(o, jumped.Sink()), b(o, stepped.Sink());
    // 40 whole coups plus 37 ms make 6437 ms, which ends inside a betting phase with 63 ms left.
    // The last step is cut to 4 ms so that both tables cover the same total.
    const int64_t total = 40 * (o.BetMs + o.CoupMs) + 37;
    a.Advance(total);
    for (int64_t t = 0; t < total; t += 7) b.Advance(std::min<int64_t>(7, total - t));
    QCOMPARE(jumped.lines, stepped.lines);
    QVERIFY(a.ShoeNumber() >= 3);  // several shoes went by
    QCOMPARE(a.ShoeNumber(), b.ShoeNumber());
    QCOMPARE(a.CoupNumber(), b.CoupNumber());
    QCOMPARE(a.RoadResults(), b.RoadResults());
    QCOMPARE(a.Left(), b.Left());
}

// The amounts are what is paid back, stake included, because the stakes have already left the
// balance when the coup settles. Commission changes only the 庄 row's win; a tie returns 100 + 50 +
// 90 = 240 either way.
void PracticeTableTest::settlesTheConfirmedBets_data() {
    QTest::addColumn<bool>("commission");
    QTest::addColumn<double>("bankerWins");
    QTest::addColumn<double>("playerWins");
    QTest::addColumn<double>("tie");
    // Bets: 100 on 庄, 50 on 闲, 10 on 和; what comes back for each result.
    // 庄: 100 + 95 (or + 100); 闲: 50 + 50; 和: 10 + 80, 庄 and 闲 pushed.
    QTest::newRow("commission") << true << 195.0 << 100.0 << 240.0;
    QTest::newRow("no commission") << false << 200.0 << 100.0 << 240.0;
}

// Plays the same three bets each coup until every kind of result has turned up, carrying the
// expected balance along. With commission, a first coup won by 庄 goes 10,000,000 - 16,000 + 19,500
// = 10,003,500 cents, recorded as 100035.
void PracticeTableTest::settlesTheConfirmedBets() {
    QFETCH(bool, commission);
    QFETCH(double, bankerWins);
    QFETCH(double, playerWins);
    QFETCH(double, tie);
    const std::map<QString, double> paidFor = {{"庄", bankerWins}, {"闲", playerWins}, {"和", tie}};
    TableOptions o = ShortShoes(3);
    o.BankerCommission = commission;
    Records rec;
    CPracticeTable table(o, rec.Sink());
    std::set<QString> seen;
    int64_t balance = int64_t(kStart) * 100;
    for (int coup = 0; coup < 300 && seen.size() < 3; ++coup) {
        QVERIFY(table.BetsOpen());
        for (auto [chip, side] : {std::pair{2, Side::Banker}, {1, Side::Player}, {0, Side::Tie}}) {
            table.ClickChip(chip);
            table.ClickArea(side);
        }
        table.ClickConfirm();
        // A repeated confirm must not charge again: the balance drops by one 160 only.
        table.ClickConfirm();
        balance -= 160 * 100;
        QCOMPARE(table.BalanceCents(), balance);
        // The first call closes the bets and starts dealing; the second brings the result, which
        // pays and writes the record read below.
        table.FinishPhase();
        table.FinishPhase();
        const QJsonObject result = rec.last();
        const QString word = result["result"].toString();
        QVERIFY2(paidFor.count(word), qPrintable(word));
        seen.insert(word);
        QCOMPARE(result["bets"].toObject(), Json(R"({"banker":100,"player":50,"tie":10})"));
        QCOMPARE(result["paid"].toDouble(), paidFor.at(word));
        balance += int64_t(paidFor.at(word) * 100);
        QCOMPARE(table.BalanceCents(), balance);
        QCOMPARE(result["balance"].toDouble(), double(balance) / 100);
        QCOMPARE(result["coup"].toInt(), coup + 1);
        table.FinishPhase();
    }
    // Without this, a seed that never dealt one of the results would leave its payout unchecked
    // and still pass.
    QCOMPARE(seen.size(), size_t(3));
}

void PracticeTableTest::recordsEveryClickAndCountsOnlyConfirmedChips() {
    Records rec;
    CPracticeTable table(ShortShoes(9), rec.Sink());
    const int64_t start = table.BalanceCents();

    table.ClickArea(Side::Banker);  // no chip picked yet
    QCOMPARE(rec.last(), Json(R"({"coup":1,"bet":"banker","refused":"no chip"})"));
    table.ClickChip(3);
    QCOMPARE(rec.last(), Json(R"({"coup":1,"chip":500})"));
    table.ClickArea(Side::Player);
    table.ClickArea(Side::Player);
    // The record gives the amount of this click, while Pending adds up both clicks to 1000.
    QCOMPARE(rec.last(), Json(R"({"coup":1,"bet":"player","amount":500})"));
    QCOMPARE(table.Pending(Side::Player), 1000);
    // Chips leave the balance when they are placed, not when confirmed: two of 500 take 100,000
    // cents, and the confirm below moves no money.
    QCOMPARE(table.BalanceCents(), start - 100000);

    // The engine confirms twice: the second confirm has nothing to do.
    table.ClickConfirm();
    QCOMPARE(rec.last(), Json(R"({"coup":1,"confirm":{"player":1000}})"));
    table.ClickConfirm();
    QCOMPARE(rec.last(), Json(R"({"coup":1,"confirm":{}})"));
    QCOMPARE(table.Confirmed(Side::Player), 1000);
    QCOMPARE(table.Pending(Side::Player), 0);
    QCOMPARE(table.BalanceCents(), start - 100000);

    // Chips taken back before confirming.
    table.ClickChip(0);
    table.ClickArea(Side::Tie);
    // Cancel returns only the pending chips; the 1000 already confirmed on the player stays and is
    // settled at the end.
    table.ClickCancel();
    QCOMPARE(rec.last(), Json(R"({"coup":1,"cancel":{"tie":10}})"));
    QCOMPARE(table.Pending(Side::Tie), 0);
    QCOMPARE(table.BalanceCents(), start - 100000);

    table.ClickNothing(3, 4);
    QCOMPARE(rec.last(), Json(R"({"coup":1,"click":[3,4]})"));

    table.FinishPhase();
    table.FinishPhase();
    QCOMPARE(rec.last()["bets"].toObject(), Json(R"({"player":1000})"));
    QCOMPARE(rec.lines.size(), 12);  // the shoe, ten clicks, the result; nothing else
}

void PracticeTableTest::closedBetsAreRefusedAndUnconfirmedChipsReturned() {
    Records rec;
    CPracticeTable table(ShortShoes(9), rec.Sink());
    const int64_t start = table.BalanceCents();
    table.ClickChip(1);
    table.ClickArea(Side::Banker);
    table.ClickConfirm();
    table.ClickArea(Side::Tie);  // left unconfirmed
    // Closing the bets gives back the unconfirmed 50 on the tie, so only the banker's confirmed 50
    // (5000 cents) stays out of the balance.
    table.FinishPhase();
    QCOMPARE(rec.last(), Json(R"({"coup":1,"returned":{"tie":50}})"));
    QCOMPARE(table.Pending(Side::Tie), 0);
    QCOMPARE(table.BalanceCents(), start - 5000);

    for (int phase = 0; phase < 2; ++phase) {  // dealing, then the result on show
        table.ClickArea(Side::Player);
        QCOMPARE(rec.last(), Json(R"({"coup":1,"bet":"player","refused":"bets closed"})"));
        table.ClickConfirm();
        QCOMPARE(rec.last(), Json(R"({"coup":1,"confirm":{},"refused":"bets closed"})"));
        table.ClickCancel();
        QCOMPARE(rec.last(), Json(R"({"coup":1,"cancel":{},"refused":"bets closed"})"));
        QCOMPARE(table.Pending(Side::Player), 0);
        // Checked during dealing only, since by the second pass the coup has settled and may have
        // paid.
        if (phase == 0) {
            QCOMPARE(table.Confirmed(Side::Banker), 50);
            QCOMPARE(table.BalanceCents(), start - 5000);
        }
        table.FinishPhase();
    }
    // Picking a chip is allowed at any time; the next coup starts clean.
    QVERIFY(table.BetsOpen());
    QCOMPARE(table.CoupNumber(), 2);
    QCOMPARE(table.Confirmed(Side::Banker), 0);
}

// The limit is what remains, not the opening balance: 600 covers one chip of 500, and the 100 left
// cannot cover a second. The refused click changes neither the pending amount nor the balance.
void PracticeTableTest::aBetBeyondTheBalanceIsRefused() {
    TableOptions o = ShortShoes(9);
    o.Balance = 600;
    Records rec;
    CPracticeTable table(o, rec.Sink());
    table.ClickChip(3);
    table.ClickArea(Side::Banker);
    QCOMPARE(rec.last(), Json(R"({"coup":1,"bet":"banker","amount":500})"));
    table.ClickArea(Side::Banker);
    QCOMPARE(rec.last(), Json(R"({"coup":1,"bet":"banker","amount":500,"refused":"balance"})"));
    QCOMPARE(table.Pending(Side::Banker), 500);
    QCOMPARE(table.BalanceCents(), 10000);
}

void PracticeTableTest::optionsOutsideTheirRangeAreRefused_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("accepted");
    // field: 0 BetMs, 1 CoupMs, 2 chip 3, 3 Balance, 4 Decks
    QTest::newRow("bet 1 ms") << 0 << qint64(1) << true;
    QTest::newRow("bet 0") << 0 << qint64(0) << false;
    // CoupMs is halved between dealing and result, so 2 is the least that gives each phase a
    // millisecond; with 1, dealing would get 1 / 2 = 0.
    QTest::newRow("coup 2 ms") << 1 << qint64(2) << true;
    QTest::newRow("coup 1 ms") << 1 << qint64(1) << false;
    QTest::newRow("chip 0") << 2 << qint64(0) << false;
    QTest::newRow("chip negative") << 2 << qint64(-5) << false;
    QTest::newRow("balance 0") << 3 << qint64(0) << true;
    QTest::newRow("balance negative") << 3 << qint64(-1) << false;
    QTest::newRow("9 decks") << 4 << qint64(9) << false;
    QTest::newRow("0 decks") << 4 << qint64(0) << false;
}

void PracticeTableTest::optionsOutsideTheirRangeAreRefused() {
    QFETCH(int, field);
    QFETCH(qint64, value);
    QFETCH(bool, accepted);
    TableOptions o;
    // The defaults must pass first, so that a refusal below can only come from the one field
    // changed.
    QVERIFY(CheckTableOptions(o).empty());
    switch (field) {
        case 0:
            o.BetMs = value;
            break;
        case 1:
            o.CoupMs = value;
            break;
        case 2:
            o.Chips[3] = int(value);
            break;
        case 3:
            o.Balance = value;
            break;
        case 4:
            o.Shoe.Decks = int(value);
            break;
    }
    QCOMPARE(CheckTableOptions(o).empty(), accepted);
}

QTEST_MAIN(PracticeTableTest)
#include "practicetable_test.moc"

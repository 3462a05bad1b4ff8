// The simulated tables: real shoes, one coup per interval, a new shoe after
// the last coup, served at the table's road address.

#include "livetables.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "servicefixture.h"
#include "sim/dealer.h"

namespace vardane::test {
namespace {

using service::CLiveTables;

std::string Shoe(uint64_t seed, uint64_t number) {
    sim::CDealer dealer(seed);
    return sim::ShoeRoadText(dealer.Deal(number));
}

TEST(LiveTables, RoadsGrowOneCoupPerIntervalAndStartAnewWithEachShoe) {
    const int64_t start = 5000, interval = 25000;
    CLiveTables tables(2, 25, 42, start);
    const std::string shoe0 = Shoe(42, 0);
    const size_t coups = shoe0.size() / 3;
    const size_t first = static_cast<size_t>(CLiveTables::FirstCoups(0));
    ASSERT_GT(coups, first);

    EXPECT_EQ(tables.Road(0, start), shoe0.substr(0, 3 * first));
    EXPECT_EQ(tables.Road(0, start + interval - 1), shoe0.substr(0, 3 * first));
    EXPECT_EQ(tables.Road(0, start + interval), shoe0.substr(0, 3 * (first + 1)));
    // Time never runs back.
    EXPECT_EQ(tables.Road(0, start), shoe0.substr(0, 3 * (first + 1)));

    // The last coup, then an empty road, then the table's next shoe (number 2
    // of two tables) from its first coup.
    const int64_t last = start + interval * static_cast<int64_t>(coups - first);
    EXPECT_EQ(tables.Road(0, last), shoe0);
    EXPECT_EQ(tables.Road(0, last + interval), "");
    EXPECT_EQ(tables.ShoeNumber(0), 2u);
    EXPECT_EQ(tables.Road(0, last + 2 * interval), Shoe(42, 2).substr(0, 3));

    // Table 1 deals shoe 1, half an interval behind table 0.
    const std::string shoe1 = Shoe(42, 1);
    const size_t first1 = static_cast<size_t>(CLiveTables::FirstCoups(1));
    EXPECT_EQ(tables.Road(1, start + interval), shoe1.substr(0, 3 * first1));
    EXPECT_EQ(tables.Road(1, start + interval + interval / 2), shoe1.substr(0, 3 * (first1 + 1)));
    EXPECT_EQ(tables.Road(2, start), "");
}

TEST(LiveTables, AFollowedTableMovesAtTheServiceAddress) {
    LiveService service(ServiceSettings{{"TableCount", "3"}, {"TableCoupSeconds", "30"}});
    httplib::Client http(service.url());
    auto before = http.Get("/road/3");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->status, 200);
    EXPECT_EQ(before->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    // Table 3 of 3 deals two thirds of an interval after table 1.
    service.Advance(30000 + 20000 - 1);
    EXPECT_EQ(http.Get("/road/3")->body, before->body);
    service.Advance(1);
    auto after = http.Get("/road/3");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body.size(), before->body.size() + 3);
    EXPECT_EQ(after->body.substr(0, before->body.size()), before->body);
    EXPECT_EQ(after->body, Shoe(7, 2).substr(0, after->body.size()));
    EXPECT_EQ(http.Get("/road/4")->status, 404);
}

}  // namespace
}  // namespace vardane::test

#pragma once
// The simulated live tables: each deals real shoes (8 decks, the strategy
// lab's dealer) one coup every `coupSeconds`, and its road is the current
// shoe's results so far. After a shoe's last coup the road is empty for one
// interval (the new shoe being shuffled), then grows again.
//
// Table i (0-based) deals shoes i, i + N, i + 2N, ... of one seed, so no two
// tables show the same shoe and a given seed gives the same tables. The
// tables start part-way into their first shoe, at different points, so a
// new service shows roads at once; table i's coups fall i/N of an interval
// after table 0's, so the tables do not all change together.
//
// Time comes from the caller (milliseconds on any monotonic scale); Road()
// advances a table to that time, so nothing runs between requests.
//
// Threading: Road() may be called from any thread (one mutex).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/dealer.h"

namespace vardane::service {

class CLiveTables {
public:
    // `count` tables from `startMs` on; `coupSeconds` at least 1.
    CLiveTables(int count, int coupSeconds, uint64_t seed, int64_t startMs);

    int Count() const { return static_cast<int>(m_tables.size()); }
    // The road of table `index` (0-based) at `nowMs`: one 庄, 闲 or 和 per
    // coup dealt from the current shoe, oldest first. An earlier `nowMs` than
    // a previous call's shows the later state (time never runs back).
    std::string Road(int index, int64_t nowMs);
    // The number of the shoe table `index` deals at its last Road() call.
    uint64_t ShoeNumber(int index);

    // Coups already out when a table starts: table i starts with
    // FirstCoups(i) coups of its first shoe (fewer when the shoe is shorter).
    static int FirstCoups(int index) { return 20 + 11 * (index % 5); }

private:
    struct Table {
        sim::CDealer dealer;
        uint64_t shoe = 0;
        std::vector<uint8_t> results;  // the whole current shoe
        size_t shown = 0;              // coups of it dealt so far
        int64_t step = 0;              // intervals since the start
    };
    void Advance(Table& table, int index, int64_t nowMs);

    std::mutex m_mutex;
    std::vector<Table> m_tables;
    int64_t m_intervalMs;
    int64_t m_startMs;
};

}  // namespace vardane::service

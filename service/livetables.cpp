/*
 * A table's road is worked out on request: Road() takes the mutex, lets Advance() replay the
 * intervals passed since the last call, and turns the shown part of the dealt results into text.
 * The constructor deals each table's first shoe. Advance() relies on its caller for the lock and
 * the index check.
 */
#include "livetables.h"

#include <algorithm>

#include "config/rule.h"

namespace vardane::service {

CLiveTables::CLiveTables(int count, int coupSeconds, uint64_t seed, int64_t startMs)
    : m_intervalMs(int64_t{std::max(coupSeconds, 1)} * 1000), m_startMs(startMs) {
    m_tables.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        Table t{sim::CDealer(seed), static_cast<uint64_t>(i), {}, 0, 0};
        const auto results = t.dealer.DealResults(t.shoe);
        t.results.assign(results.begin(), results.end());
        t.shown = std::min(t.results.size(), static_cast<size_t>(FirstCoups(i)));
        m_tables.push_back(std::move(t));
    }
}

void CLiveTables::Advance(Table& t, int index, int64_t nowMs) {
    const int64_t offset = m_intervalMs * index / static_cast<int64_t>(m_tables.size());
    const int64_t elapsed = nowMs - m_startMs - offset;
    const int64_t step = elapsed < 0 ? 0 : elapsed / m_intervalMs;
    // One turn per interval, so a long pause is replayed coup by coup. With 4 tables at 30 s,
    // table 1 lags by 7500 ms: 67500 ms after the start it is at step 2. Replacing a finished shoe
    // takes a step of its own.
    for (; t.step < step; ++t.step) {
        if (t.shown < t.results.size()) {
            ++t.shown;
            continue;
        }
        t.shoe += m_tables.size();
        const auto results = t.dealer.DealResults(t.shoe);
        t.results.assign(results.begin(), results.end());
        t.shown = 0;
    }
}

std::string CLiveTables::Road(int index, int64_t nowMs) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= Count()) return {};
    Table& t = m_tables[static_cast<size_t>(index)];
    Advance(t, index, nowMs);
    std::string road;
    road.reserve(t.shown * 3);
    for (size_t i = 0; i < t.shown; ++i) road += CodeToText(t.results[i]);
    return road;
}

uint64_t CLiveTables::ShoeNumber(int index) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= Count()) return 0;
    return m_tables[static_cast<size_t>(index)].shoe;
}

}  // namespace vardane::service

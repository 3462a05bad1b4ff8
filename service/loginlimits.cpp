/*
 * Failure times are kept in one map by lowercased account name and in another by address, both
 * under one mutex. Allowed() reads both maps, Failed() adds to both, and Succeeded() clears only
 * the account's entry. Blocked(), Add() and Prune() work on either map and expect the lock to be
 * held.
 */
#include "loginlimits.h"

namespace vardane::service {

namespace {
// Past this many names or addresses, those without a recent failure go.
constexpr size_t kPruneAbove = 4096;
}  // namespace

std::string AccountKey(const std::string& name) {
    std::string key = name;
    for (char& ch : key)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return key;
}

bool CLoginLimits::Blocked(const std::unordered_map<std::string, Failures>& map,
                           const std::string& key, int64_t now) const {
    // With burst 3, interval 60 and failures at 0, 10 and 20, front() is 0: blocked at 59, allowed
    // at 60. A failure at 60 pushes out the 0, and the key is blocked until 70.
    const auto it = map.find(key);
    return it != map.end() && it->second.size() >= m_burst &&
           now - it->second.front() < m_interval;
}

void CLoginLimits::Add(std::unordered_map<std::string, Failures>& map, const std::string& key,
                       int64_t now) {
    if (map.size() >= kPruneAbove && map.find(key) == map.end()) Prune(map, now);
    Failures& f = map[key];
    f.push_back(now);
    while (f.size() > m_burst) f.pop_front();
}

void CLoginLimits::Prune(std::unordered_map<std::string, Failures>& map, int64_t now) {
    // back() is the newest failure; it exists because Add() pushes a time into each entry it
    // makes.
    for (auto it = map.begin(); it != map.end();)
        it = now - it->second.back() >= m_interval ? map.erase(it) : std::next(it);
}

bool CLoginLimits::Allowed(const std::string& account, const std::string& address, int64_t now) {
    std::lock_guard lock(m_mutex);
    return !Blocked(m_accounts, AccountKey(account), now) && !Blocked(m_addresses, address, now);
}

void CLoginLimits::Failed(const std::string& account, const std::string& address, int64_t now) {
    std::lock_guard lock(m_mutex);
    Add(m_accounts, AccountKey(account), now);
    Add(m_addresses, address, now);
}

void CLoginLimits::Succeeded(const std::string& account) {
    std::lock_guard lock(m_mutex);
    m_accounts.erase(AccountKey(account));
}

}  // namespace vardane::service

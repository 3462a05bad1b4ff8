#pragma once
// Limits on password guessing: failed logins counted per account and per
// client address. After `burst` failures within `interval` seconds for
// either, further logins are refused without checking the password until
// the oldest of those failures is `interval` seconds old.
//
// Threading: every member may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vardane::service {

class CLoginLimits {
public:
    CLoginLimits(int burst, int64_t intervalSeconds)
        : m_burst(static_cast<size_t>(burst < 1 ? 1 : burst)), m_interval(intervalSeconds) {}

    // Whether a login for `account` from `address` may be checked at `now`.
    bool Allowed(const std::string& account, const std::string& address, int64_t now);
    // A login that failed (wrong password or unknown account).
    void Failed(const std::string& account, const std::string& address, int64_t now);
    // A login that succeeded: the account's failures are forgotten.
    void Succeeded(const std::string& account);

private:
    using Failures = std::deque<int64_t>;  // the last `burst` failure times, oldest first
    bool Blocked(const std::unordered_map<std::string, Failures>& map, const std::string& key,
                 int64_t now) const;
    void Add(std::unordered_map<std::string, Failures>& map, const std::string& key, int64_t now);
    void Prune(std::unordered_map<std::string, Failures>& map, int64_t now);

    const size_t m_burst;
    const int64_t m_interval;
    std::mutex m_mutex;
    std::unordered_map<std::string, Failures> m_accounts;
    std::unordered_map<std::string, Failures> m_addresses;
};

// Account names match without regard to ASCII case: the key they are
// counted under.
std::string AccountKey(const std::string& name);

}  // namespace vardane::service

#pragma once
// Password hashes and session keys, from libsodium.
//
// Passwords are kept only as Argon2id strings (crypto_pwhash_str, its
// "interactive" cost: 2 passes over 64 MiB); a session key is 32 random bytes
// sent as 64 hexadecimal characters and kept only as its BLAKE2b digest.
//
// Threading: every function may be called from any thread once
// InitPasswords() has returned true. Hashing and verifying use 64 MiB each
// while they run; HashGate bounds how many run at once.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vardane::service {

// sodium_init(); false when the library cannot be used.
[[nodiscard]] bool InitPasswords();

// The Argon2id string of `password`; empty when hashing failed (out of memory).
std::string HashPassword(const std::string& password);
// Whether `password` matches the Argon2id string `hash`.
bool VerifyPassword(const std::string& password, const std::string& hash);
// Spends the time of one verification without an account, so that an
// unknown name answers as slowly as a wrong password.
void VerifyNothing(const std::string& password);

// A new session key: 64 lower-case hexadecimal characters of 32 random bytes.
std::string NewSessionKey();
// What the database keeps of a session key (32 bytes).
std::string SessionKeyDigest(const std::string& key);
// Equality of two byte strings in time independent of their content.
bool SameBytes(const std::string& a, const std::string& b);

// At most `limit` holders at once; at most `queue` more wait for their turn,
// and any beyond those are turned away at once.
class HashGate {
public:
    explicit HashGate(size_t limit, size_t queue = SIZE_MAX)
        : m_free(limit == 0 ? 1 : limit), m_queue(queue) {}
    class Pass {
    public:
        // `onWait` (may be empty) is called, without the gate's lock, when the
        // pass has to wait in the queue for its turn.
        explicit Pass(HashGate& gate, const std::function<void()>& onWait = {});
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        // False when the gate was full and its queue too.
        bool admitted() const { return m_admitted; }

    private:
        HashGate& m_gate;
        bool m_admitted = false;
    };

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_free;
    size_t m_queue;
    size_t m_waiting = 0;
};

}  // namespace vardane::service

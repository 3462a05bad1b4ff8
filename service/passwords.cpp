/*
 * Hashes and checks passwords and makes session keys with libsodium, and holds the gate that
 * callers pass before the costly hashing. A session key travels as hexadecimal text, while its
 * digest is what gets stored and compared through SameBytes(). A HashGate::Pass takes a slot in
 * its constructor and returns it in its destructor, so its scope decides how long the slot is
 * held.
 */
#include "passwords.h"

#include <sodium.h>

namespace vardane::service {

bool InitPasswords() {
    // sodium_init() returns 1 when it has already run, so a repeated call succeeds too.
    return sodium_init() >= 0;
}

std::string HashPassword(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void VerifyNothing(const std::string& password) {
    // Hashed once per process, then verified against like a real account.
    static const std::string dummy = HashPassword("no account has this password");
    (void)VerifyPassword(password, dummy);
}

std::string NewSessionKey() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return hex;
}

std::string SessionKeyDigest(const std::string& key) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(key.data()),
                       key.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool SameBytes(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

HashGate::Pass::Pass(HashGate& gate, const std::function<void()>& onWait) : m_gate(gate) {
    std::unique_lock lock(gate.m_mutex);
    if (gate.m_free == 0 && gate.m_waiting >= gate.m_queue) return;
    // Counted even when a slot is free; the count drops again as soon as the wait below is over.
    ++gate.m_waiting;
    if (gate.m_free == 0 && onWait) {
        lock.unlock();
        onWait();
        lock.lock();
    }
    // The condition is tested before sleeping, so a slot freed while onWait() ran unlocked is not
    // missed.
    gate.m_changed.wait(lock, [&] { return gate.m_free > 0; });
    --gate.m_waiting;
    --gate.m_free;
    m_admitted = true;
}

HashGate::Pass::~Pass() {
    if (!m_admitted) return;
    {
        std::lock_guard lock(m_gate.m_mutex);
        ++m_gate.m_free;
    }
    m_gate.m_changed.notify_one();
}

}  // namespace vardane::service

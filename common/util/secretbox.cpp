/*
 * Seals a text under a key from a per-user file and opens it again. Protect and Unprotect both get
 * the key through LoadKey, which reads the file and, for Protect alone, makes it when missing. The
 * sealed bytes then pass through the base64 helpers, since the stored form is text. Each call
 * works on its own key copy and cipher context, so the calls share nothing but the key file.
 * Failures come back as false, with a text when the caller gave a place for it.
 */
#include "util/secretbox.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "util/paths.h"
#include "util/uniquefd.h"

namespace vardane {

namespace {

// Key size of AES-256, and the usual nonce and tag sizes of GCM. They fix the layout of stored
// values and of the key file, so changing one makes existing values unreadable.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Frees the context on every return path. EVP_CIPHER_CTX_free also clears the cipher state, which
// holds material derived from the key.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// `error` may be null, the default in Protect and Unprotect.
void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Wipes key material before it is released.
struct KeyWiper {
    // A reference, so the wiper must be declared after the key string: it is then destroyed first,
    // while the string still exists, and clears whatever LoadKey has put there since.
    std::string& key;
    ~KeyWiper() { OPENSSL_cleanse(key.data(), key.size()); }
};

std::string Base64Encode(const std::string& bytes) {
    // Four characters for each three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // writes. 28 bytes give 4 * 10 + 1 = 41, cut to the returned 40 below.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool Base64Decode(const std::string& text, std::string& out) {
    // Padded base64 comes in groups of four, so any other length is refused before decoding.
    if (text.empty() || text.size() % 4 != 0) return false;
    std::string bytes(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts the '=' padding as zero bytes.
    size_t len = static_cast<size_t>(n);
    // One byte less for each '='. 40 characters ending in "==" decode to 30 bytes, of which 28 are
    // real; without this the tag would be taken from the wrong place.
    if (text.back() == '=') --len;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
    bytes.resize(len);
    out = std::move(bytes);
    return true;
}

// Fills `key` with exactly kKeySize bytes or returns false. The checks use the open descriptor,
// not the path, so they hold for the very file that is read even if the path is replaced
// meanwhile. O_NOFOLLOW refuses a symbolic link as the last path component.
bool ReadKeyFile(const std::string& path, std::string& key, std::string* error) {
    UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (f.get() < 0) {
        SetError(error, path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(error, path + ": not a regular file");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        SetError(error, path + ": owned by another user");
        return false;
    }
    // Tighten a key file that others could read.
    if ((st.st_mode & 077) != 0) ::fchmod(f.get(), 0600);
    // One byte more than a key, so that a longer file shows: 33 bytes or more give got = 33, which
    // fails the size test below instead of passing as a cut-off key.
    key.assign(kKeySize + 1, '\0');
    size_t got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(f.get(), key.data() + got, key.size() - got);
        // A read broken off by a signal is repeated; end of file or another error ends the loop
        // and leaves the verdict to the size test.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got != kKeySize) {
        OPENSSL_cleanse(key.data(), key.size());
        key.clear();
        SetError(error, path + ": not a key of 32 bytes");
        return false;
    }
    key.resize(kKeySize);
    return true;
}

bool CreateKeyFile(const std::string& path, std::string& key, std::string* error) {
    key.assign(kKeySize, '\0');
    // Drawn before the file is opened, so a failure here leaves no empty key file behind.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1) {
        SetError(error, "no random bytes for a key");
        return false;
    }
    // O_EXCL makes creation fail when the file exists, so a key that already protects stored
    // values is never overwritten.
    UniqueFd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (f.get() < 0) {
        SetError(error, path + ": " + std::strerror(errno));
        return false;
    }
    size_t put = 0;
    while (put < key.size()) {
        const ssize_t n = ::write(f.get(), key.data() + put, key.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += static_cast<size_t>(n);
    }
    // fsync makes the key reach the disk before anything is sealed under it. A partly written file
    // is removed, as ReadKeyFile would refuse its size and O_EXCL would block a new one.
    if (put != key.size() || ::fsync(f.get()) != 0) {
        SetError(error, path + ": " + std::strerror(errno));
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

CSecretBox::CSecretBox(std::string keyFile) : m_keyFile(std::move(keyFile)) {}

std::string CSecretBox::DefaultKeyFile() {
    return UserDataDirectory() + "profile.key";
}

bool CSecretBox::IsProtected(const std::string& stored) {
    // rfind with position 0 tests the start of the text only, without searching the rest.
    return stored.rfind(kPrefix, 0) == 0;
}

// Reads the key and, with `create`, makes one when the file is missing. The first failed read may
// leave its text in `error` even when a key is then made, so callers go by the result.
bool CSecretBox::LoadKey(std::string& key, bool create, std::string* error) const {
    if (ReadKeyFile(m_keyFile, key, error)) return true;
    if (!create || errno != ENOENT) return false;
    if (CreateKeyFile(m_keyFile, key, error)) return true;
    // Another process may have made it first.
    return errno == EEXIST && ReadKeyFile(m_keyFile, key, error);
}

bool CSecretBox::Protect(const std::string& secret, std::string& out, std::string* error) const {
    std::string key;
    KeyWiper wipe{key};
    if (!LoadKey(key, true, error)) return false;
    // A new nonce for each call: GCM loses its protection when a nonce repeats under one key. The
    // same secret therefore gives a different text each time.
    std::string nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1) {
        SetError(error, "no random bytes for a nonce");
        return false;
    }
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // GCM does not pad, so the ciphertext is as long as the secret, and the tag follows it.
    std::string sealed(secret.size() + kTagSize, '\0');
    int len = 0, fin = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.data());
    auto* ct = reinterpret_cast<unsigned char*>(sealed.data());
    // The prefix is authenticated with the text, tying it to this form.
    const auto* aad = reinterpret_cast<const unsigned char*>(kPrefix);
    // The order matters: nonce length before the nonce, prefix before the text, and the tag only
    // after the final step. The `len` set by the prefix call is overwritten by the text call, so
    // it counts ciphertext alone.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad, static_cast<int>(std::strlen(kPrefix))) !=
            1 ||
        EVP_EncryptUpdate(ctx.get(), ct, &len,
                          reinterpret_cast<const unsigned char*>(secret.data()),
                          static_cast<int>(secret.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), ct + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, ct + len + fin) != 1) {
        SetError(error, "encryption failed");
        return false;
    }
    sealed.resize(static_cast<size_t>(len + fin) + kTagSize);
    // A secret of 8 bytes gives 12 + 8 + 16 = 36 bytes, 48 base64 characters and, with the prefix,
    // 53 in all.
    out = kPrefix + Base64Encode(nonce + sealed);
    return true;
}

bool CSecretBox::Unprotect(const std::string& stored, std::string& out, std::string* error) const {
    // Cleared first so that each failure leaves it empty; `out` must therefore not be the same
    // string as `stored`.
    out.clear();
    if (!IsProtected(stored)) {
        out = stored;
        return true;
    }
    std::string raw;
    // At least 28 bytes are required, which keeps the subtraction for ctLen from wrapping round.
    // Exactly 28 means an empty ciphertext.
    if (!Base64Decode(stored.substr(std::strlen(kPrefix)), raw) ||
        raw.size() < kNonceSize + kTagSize) {
        SetError(error, "damaged protected value");
        return false;
    }
    std::string key;
    KeyWiper wipe{key};
    // No key is created here: a new one could not open a value sealed under another.
    if (!LoadKey(key, false, error)) return false;
    const size_t ctLen = raw.size() - kNonceSize - kTagSize;
    std::string plain(ctLen, '\0');
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0, fin = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
    const auto* aad = reinterpret_cast<const unsigned char*>(kPrefix);
    // Decryption yields text before it is verified; the final step compares the tag, which must be
    // set before it. Hence `plain` reaches `out` only after success and is wiped otherwise.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), bytes) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad, static_cast<int>(std::strlen(kPrefix))) !=
            1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                          bytes + kNonceSize, static_cast<int>(ctLen)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            bytes + kNonceSize + ctLen) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                            &fin) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        SetError(error, "the protected value does not open with this user's key");
        return false;
    }
    plain.resize(static_cast<size_t>(len + fin));
    out = std::move(plain);
    return true;
}

}  // namespace vardane

#pragma once
// CSecretBox: keeps a secret (the remembered login password) in a protected
// text form for the per-user profile. The secret is encrypted with AES-256-GCM
// under a random 32-byte key kept in a per-user key file of mode 0600; the
// stored form is "vdp1:" followed by base64 of nonce (12 bytes), ciphertext
// and tag (16 bytes). The key file is created on the first Protect. A value
// without the prefix is a plain value left by an earlier installation and is
// read as it stands, so the caller can write it back protected.
//
// No state besides the key file's path; each call reads the key afresh. Not
// synchronised: one thread at a time per key file (the GUI thread here).

#include <string>

namespace vardane {

class CSecretBox {
public:
    static constexpr const char* kPrefix = "vdp1:";

    // `keyFile`: where the key lives; DefaultKeyFile() in the application.
    explicit CSecretBox(std::string keyFile);

    // UserDataDirectory() + "profile.key".
    static std::string DefaultKeyFile();

    // The protected form of `secret`; false with `error` set when no key could
    // be read or made (nothing is then to be stored).
    [[nodiscard]] bool Protect(const std::string& secret, std::string& out,
                               std::string* error = nullptr) const;
    // The secret of a stored value: decrypted when it has the prefix, the value
    // itself when it has none. False with `error` set when a protected value
    // cannot be opened (no key, another key, damaged text); `out` is then empty.
    [[nodiscard]] bool Unprotect(const std::string& stored, std::string& out,
                                 std::string* error = nullptr) const;
    // Whether a stored value is in the protected form.
    static bool IsProtected(const std::string& stored);

    const std::string& KeyFile() const { return m_keyFile; }

private:
    bool LoadKey(std::string& key, bool create, std::string* error) const;

    std::string m_keyFile;
};

}  // namespace vardane

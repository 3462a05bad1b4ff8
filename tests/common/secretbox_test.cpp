// The protected form of the remembered password.
#include "util/secretbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testutil.h"

namespace vardane {
namespace {

// Masks st_mode down to the nine permission bits, so a result compares directly with an octal
// constant: a regular file with mode 0600 has st_mode 0100600, and the file-type bit would break
// the comparison.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

TEST(SecretBox, RoundTripsAndNeverStoresTheClearText) {
    test::TempDir dir;
    CSecretBox box(dir.file("profile.key"));
    // The four secrets cover the empty string, a single byte, multi-byte UTF-8 and a text much
    // longer than the 32-byte key.
    for (const std::string& secret : {std::string(), std::string("p"),
                                      std::string("密码 with spaces"), std::string(300, 'x')}) {
        std::string stored, back;
        ASSERT_TRUE(box.Protect(secret, stored));
        EXPECT_TRUE(CSecretBox::IsProtected(stored));
        // find("") matches at position 0 in every text, and a lone "p" can turn up in base64 by
        // chance, so the check needs a longer secret.
        if (secret.size() > 2) {
            EXPECT_EQ(stored.find(secret), std::string::npos);
        }
        ASSERT_TRUE(box.Unprotect(stored, back));
        EXPECT_EQ(back, secret);
    }
    // A fresh nonce each time: the same secret never gives the same text.
    std::string a, b;
    ASSERT_TRUE(box.Protect("same", a));
    ASSERT_TRUE(box.Protect("same", b));
    EXPECT_NE(a, b);
}

TEST(SecretBox, KeyFileIsMadeOnceWithMode0600) {
    test::TempDir dir;
    const std::string keyFile = dir.file("profile.key");
    CSecretBox box(keyFile);
    std::string stored;
    ASSERT_TRUE(box.Protect("s", stored));
    EXPECT_EQ(ModeOf(keyFile), 0600u);
    const std::string key = test::ReadFile(keyFile);
    EXPECT_EQ(key.size(), 32u);
    ASSERT_TRUE(box.Protect("t", stored));
    EXPECT_EQ(test::ReadFile(keyFile), key);
    // A key file others can read is tightened on the next use.
    ::chmod(keyFile.c_str(), 0644);
    std::string back;
    // Opening the value must succeed and also repair the mode, so the tightening is not left to
    // Protect alone.
    ASSERT_TRUE(box.Unprotect(stored, back));
    EXPECT_EQ(back, "t");
    EXPECT_EQ(ModeOf(keyFile), 0600u);
}

TEST(SecretBox, PlainValuesOfEarlierInstallationsReadAsTheyStand) {
    test::TempDir dir;
    CSecretBox box(dir.file("profile.key"));
    std::string back;
    ASSERT_TRUE(box.Unprotect("hunter2", back));
    EXPECT_EQ(back, "hunter2");
    EXPECT_FALSE(CSecretBox::IsProtected("hunter2"));
    // Reading never makes a key.
    EXPECT_EQ(test::CountFiles(dir.path(), "profile.key"), 0);
}

TEST(SecretBox, ValuesThatDoNotOpenAreRefused) {
    test::TempDir dir;
    CSecretBox box(dir.file("profile.key"));
    std::string stored;
    ASSERT_TRUE(box.Protect("secret", stored));

    std::string flipped = stored;
    // A character inside the ciphertext (all six bits of a middle character count).
    const size_t at = std::string(CSecretBox::kPrefix).size() + 20;
    // Swapping to 'B' when the character is already 'A' guarantees a real change whatever the
    // random ciphertext holds.
    flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
    // The cases fail at different stages: '!' is outside the base64 alphabet, "AAAA" decodes to
    // just three bytes, and a flipped or shortened ciphertext still looks like a protected value
    // until it is opened.
    struct Case {
        const char* what;
        std::string value;
    } cases[] = {{"flipped byte", flipped},
                 {"truncated", stored.substr(0, stored.size() - 4)},
                 {"not base64", std::string(CSecretBox::kPrefix) + "!!!!"},
                 {"too short", std::string(CSecretBox::kPrefix) + "AAAA"},
                 {"prefix only", CSecretBox::kPrefix}};
    for (const auto& c : cases) {
        // The output starts non-empty, so finding it empty afterwards proves that a failed
        // Unprotect clears it and leaves no stale password behind.
        std::string out = "left over", error;
        EXPECT_FALSE(box.Unprotect(c.value, out, &error)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }

    // Another user's key (another key file) does not open it.
    test::TempDir other;
    CSecretBox otherBox(other.file("profile.key"));
    std::string unused, out, error;
    // Protecting something first makes otherBox create its own key, so the refusal below comes
    // from a wrong key and not from a missing one.
    ASSERT_TRUE(otherBox.Protect("x", unused));
    EXPECT_FALSE(otherBox.Unprotect(stored, out, &error));
    // Without a key file at all, neither.
    CSecretBox noKey(dir.file("missing.key"));
    EXPECT_FALSE(noKey.Unprotect(stored, out, &error));
}

TEST(SecretBox, ADamagedKeyFileIsNotReplaced) {
    test::TempDir dir;
    const std::string keyFile = dir.file("profile.key");
    test::WriteFile(keyFile, "short");
    ::chmod(keyFile.c_str(), 0600);
    CSecretBox box(keyFile);
    std::string stored, error;
    EXPECT_FALSE(box.Protect("s", stored, &error));
    EXPECT_NE(error.find("32 bytes"), std::string::npos);
    // The file must keep its five bytes: writing a new key over it would make every value
    // protected with the old key unreadable for good.
    EXPECT_EQ(test::ReadFile(keyFile), "short");
}

}  // namespace
}  // namespace vardane

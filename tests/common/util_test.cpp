/*
 * Covers the small helpers the rest of the program builds on: splitting text, converting between
 * UTF-8, UTF-16 and GBK, finding files, the length-prefixed string archive, ini settings, the data
 * folder and the clock. The tests are independent of one another. Those that touch files work in a
 * TempDir, and the one that changes an environment variable puts it back at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testutil.h"
#include "util/archive.h"
#include "util/findfiles.h"
#include "util/paths.h"
#include "util/settings.h"
#include "util/split.h"
#include "util/textconv.h"
#include "util/timeutil.h"

using namespace vardane;
using vardane::test::TempDir;

// The text is cut at sep while one is left, and the remainder is cut at alt. "1+10+2=1" gives 1
// and 10, then "2=1" gives 2 and 1; in "1=10+2" the first piece ends at the plus and keeps its
// equals sign.
TEST(SplitText, SeparatorThenAlternative) {
    struct Case {
        const char* text;
        const char* sep;
        const char* alt;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"1+10+2=1", "+", "=", {"1", "10", "2", "1"}}, {"1=10+2", "+", "=", {"1=10", "2"}},
        {"1=10=1=1", "+", "=", {"1", "10", "1", "1"}}, {"", "\r\n", "", {""}},
        {"a\r\nb\r\n", "\r\n", "", {"a", "b", ""}},    {"a\r\n\r\nb", "\r\n", "", {"a", "", "b"}},
    };
    for (const auto& [text, sep, alt, pieces] : cases) {
        // Pieces are added behind what the vector already holds, so a caller who reuses one must
        // clear it first.
        std::vector<std::string> out{"kept"};
        SplitText(out, text, sep, alt);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), pieces.begin(), pieces.end());
        EXPECT_EQ(out, expected) << text;
    }
}

TEST(TextConversion, Utf8AndWide) {
    EXPECT_EQ(Utf8ToWide(""), u"");
    EXPECT_EQ(Utf8ToWide("庄闲和"), u"庄闲和");
    // The literal is split because "\xffb" would be read as one long hex escape.
    EXPECT_EQ(Utf8ToWide("a\xff"
                         "b"),
              u"a\uFFFDb");
    // Two bytes of a three-byte character give one replacement character, not two.
    EXPECT_EQ(Utf8ToWide("\xe5\xba"), u"\uFFFD");  // cut-short sequence
    // Conversion stops at the NUL. The length 5 is needed to get the NUL into the string at all.
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(WideToUtf8(u"百家乐😀"), "百家乐😀");
    // Half of a surrogate pair has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// The one-pass repair gives what the round trip through wide text gives.
TEST(TextConversion, RepairUtf8IsTheWideRoundTrip) {
    const std::string inputs[] = {"",
                                  "庄闲和",
                                  "a\xff"
                                  "b",
                                  "\xe5\xba",
                                  std::string("ab\0cd", 5),
                                  "百家乐😀",
                                  "\xed\xa0\x80\xed\xb0\x80",  // an encoded surrogate pair
                                  "\xc0\x80\xf5\x80\x80\x80",  // overlong, beyond U+10FFFF
                                  "\xf0\x9f\x98",              // a cut-short emoji
                                  "\x80\x80x\xe5\xba\x84"};
    // The slow way through wide text serves as the reference, so the NUL case must stop at "ab"
    // here as well.
    for (const std::string& in : inputs)
        EXPECT_EQ(RepairUtf8(in), WideToUtf8(Utf8ToWide(in))) << testing::PrintToString(in);
    EXPECT_EQ(RepairUtf8("a\xff"), "a\xEF\xBF\xBD");
}

TEST(TextConversion, GbkForTheAlertMail) {
    EXPECT_EQ(WideToOem(u"百家乐提醒"), "\xb0\xd9\xbc\xd2\xc0\xd6\xcc\xe1\xd0\xd1");
    // The emoji takes two UTF-16 units but gives a single question mark.
    EXPECT_EQ(WideToOem(u"a😀b"), "a?b");  // not in the code page
    EXPECT_EQ(GbkToUtf8("\xb0\xd9\xbc\xd2"), "百家");
}

TEST(TextConversion, NamesIgnoreAsciiCaseOnly) {
    EXPECT_TRUE(EqualsNoCase("Follow ABC", "follow abc"));
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
    // Letters outside ASCII must match exactly, so these two count as different names.
    EXPECT_FALSE(EqualsNoCase("Ä", "ä"));
}

TEST(FindFiles, MatchesSuffixAtTheEndAndSkipsHiddenFolders) {
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("sub/deeper"));
    // This is a folder, not a file. Its own name matches the suffix, so it is listed in the result
    // below.
    fs::create_directories(dir.file(".hidden.dat"));
    for (const char* f :
         {"a.dat", "a.dat.bak", "a.dat.dat", "b.txt", "sub/c.dat", "sub/deeper/d.dat"})
        vardane::test::WriteFile(dir.file(f), "x");
    // The search walks into subfolders, and it must not leave the process in another working
    // directory.
    const auto cwd = fs::current_path();

    std::vector<std::string> found;
    FindFiles(dir.path(), "", ".dat", true, found);
    EXPECT_EQ(cwd, fs::current_path());
    // The order counts in this comparison. "a.dat.dat" is left out although it ends in .dat, as
    // its first .dat is not at the end.
    std::vector<std::string> expected = {dir.file(".hidden.dat"), dir.file("a.dat"),
                                         dir.file("sub/c.dat"), dir.file("sub/deeper/d.dat")};
    EXPECT_EQ(found, expected);

    found.clear();
    // Here the prefix is "a", ".*" accepts any ending and subfolders are not entered.
    FindFiles(dir.path(), "a", ".*", false, found);
    EXPECT_EQ(found, (std::vector<std::string>{dir.file("a.dat"), dir.file("a.dat.bak"),
                                               dir.file("a.dat.dat")}));

    found.clear();
    FindFiles(dir.file("missing"), "", ".dat", true, found);
    EXPECT_TRUE(found.empty());
}

TEST(Archive, StringLengthEscapesRoundTrip) {
    for (size_t n : {0, 1, 254, 255, 0xFFFD, 0xFFFE, 70000}) {
        const std::string text(n, 'x');
        ArchiveWriter w;
        w.WriteString(text);
        const std::string& b = w.bytes();
        ASSERT_EQ(b.substr(0, 3), "\xFF\xFE\xFF");
        // The marker takes three bytes. Below 255 one length byte follows, making 4; from 255 on,
        // 0xFF and a 16-bit length make 6; from 0xFFFE on, 0xFF, 0xFFFF and a 32-bit length make
        // 10. Each x then takes two bytes, so 70000 of them give 140010 bytes in all.
        const size_t header = n < 255 ? 4 : n < 0xFFFE ? 6 : 10;
        EXPECT_EQ(b.size(), header + 2 * n) << n;
        ArchiveReader r(b);
        std::string back;
        ASSERT_TRUE(r.ReadString(back)) << r.error();
        EXPECT_EQ(back, text);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(Archive, DamagedInputFailsWithoutAllocating) {
    // A 32-bit length of four thousand million characters in a 12-byte file.
    const std::string huge(
        "\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"
        "ab",
        12);
    // Two bytes remain after the length. The reader has to compare the length with what is left
    // before it reserves memory, or a tiny file could ask for gigabytes.
    ArchiveReader r(huge);
    std::string s;
    EXPECT_FALSE(r.ReadString(s));
    EXPECT_NE(r.error().find("longer than the file"), std::string::npos) << r.error();

    const std::string cutShort(
        "\xFF\xFE\xFF\x03"
        "a\0b",
        7);
    // The length says 3 characters, which need 6 bytes, but 3 are there.
    ArchiveReader cut(cutShort);
    EXPECT_FALSE(cut.ReadString(s));

    // The narrow form (no marker) is GBK.
    const std::string gbk("\x04\xb0\xd9\xbc\xd2", 5);
    // The length byte 4 counts bytes, which are two GBK characters.
    ArchiveReader narrow(gbk);
    ASSERT_TRUE(narrow.ReadString(s));
    EXPECT_EQ(s, "百家");
}

TEST(Settings, EnvironmentOverridesTheIniFile) {
    // A capital inside the name starts a new word, so "MailCaFile" becomes MAIL_CA_FILE behind the
    // prefix.
    EXPECT_EQ(SettingEnvironmentName("ServiceUrl"), "VARDANE_SERVICE_URL");
    EXPECT_EQ(SettingEnvironmentName("MailCaFile"), "VARDANE_MAIL_CA_FILE");
    TempDir dir;
    vardane::test::WriteFile(dir.file("v.ini"),
                             "[Other]\nServiceUrl=no\n[Installation]\n ServiceUrl = http://x \n");
    // The key of the same name under [Other] comes first and must be passed over. Blanks around
    // the name and the value are trimmed.
    EXPECT_EQ(ReadIniValue(dir.file("v.ini"), "Installation", "ServiceUrl"), "http://x");
    EXPECT_EQ(ReadIniValue(dir.file("v.ini"), "Installation", "SignKey"), "");
}

// An installed program's data folder is the user's own, made from the shipped
// examples; one in a build tree keeps its folder beside it.
TEST(DataDirectory, InstalledProgramsUseTheUsersFolderMadeFromTheExamples) {
    TempDir prefix, home;
    namespace fs = std::filesystem;
    const std::string bin = prefix.file("bin/");
    const std::string examples = prefix.file("share/vardane/examples/");
    fs::create_directories(bin);
    // There is no share/vardane/examples beside bin yet, which is what marks a build tree.
    // Creating it below turns the same bin into an installed program.
    EXPECT_EQ(DataDirectoryOf(bin), bin) << "a build tree keeps its folder";

    fs::create_directories(examples + "platforms");
    vardane::test::WriteFile(examples + "rules.json", "[]");
    vardane::test::WriteFile(examples + "platforms/a.dat", "shipped a");
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the text old points to. Afterwards old is used
    // just to tell whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);

    const std::string data = DataDirectoryOf(bin);
    EXPECT_EQ(data, home.file("vardane/data/"));
    EXPECT_EQ(vardane::test::ReadFile(data + "rules.json"), "[]");
    EXPECT_EQ(vardane::test::ReadFile(data + "platforms/a.dat"), "shipped a");
    EXPECT_FALSE(fs::exists(bin + "rules.json")) << "nothing is written beside the program";

    // A later start keeps the user's changes and adds platforms shipped since.
    vardane::test::WriteFile(data + "platforms/a.dat", "calibrated a");
    vardane::test::WriteFile(data + "rules.json", "[1]");
    vardane::test::WriteFile(examples + "platforms/b.dat", "shipped b");
    // The second call fills in files that are missing and leaves existing ones alone: b.dat
    // arrives, while the changed a.dat and rules.json stay.
    EXPECT_EQ(DataDirectoryOf(bin), data);
    EXPECT_EQ(vardane::test::ReadFile(data + "platforms/a.dat"), "calibrated a");
    EXPECT_EQ(vardane::test::ReadFile(data + "platforms/b.dat"), "shipped b");
    EXPECT_EQ(vardane::test::ReadFile(data + "rules.json"), "[1]");
    // The vardane folder may hold nothing but data, so any temporary folder used while copying
    // must be gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.file("vardane")), {}), 1)
        << "no half-made folder is left beside it";

    // A variable that was unset must be unset again, as an empty value is not the same. The checks
    // above are EXPECTs, which carry on after a failure, so this is still reached.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(Time, NowSecondsIsUnixTime) {
    // The two clocks are read one after the other and a second may tick over in between, hence the
    // margin of 2.
    EXPECT_NEAR(static_cast<double>(NowSeconds()), static_cast<double>(time(nullptr)), 2.0);
}

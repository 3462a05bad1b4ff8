// The data folder under faults: unreadable files, damaged input, temporaries
// a killed save left, and how often an import writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "config/testmanager.h"
#include "testutil.h"
#include "util/archive.h"
#include "util/fileutil.h"
#include "util/jsonutil.h"

using namespace vardane;
using vardane::test::CountFiles;
using vardane::test::EndsWith;
using vardane::test::FileFaults;
using vardane::test::ReadFile;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {
const char kRules[] = R"([{"Name":"keep me","Notes":"","BackUp":0,"IgnoreHe":1,"Directorys":[]}])";

// Sets both access and modification time to the current time minus the given seconds, so a file
// can look old without the test waiting. The ASSERT leaves only this helper when it fails; the
// calling test goes on.
void Backdate(const std::string& path, int seconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
}  // namespace

TEST(FileFaults, OnlyAMissingFileReadsAsMissing) {
    TempDir dir;
    WriteFile(dir.file("rules.json"), kRules);
    const std::pair<int, const char*> cases[] = {{EACCES, "Permission denied"},
                                                 {EMFILE, "Too many open files"},
                                                 {EIO, "Input/output error"}};
    for (const auto& [err, text] : cases) {
        // The hook runs for each file operation: a nonzero return becomes the errno of that
        // operation, and 0 lets it through. The faults last as long as this object, here one pass
        // of the loop. The init-capture is needed because C++17 doesn't let a lambda capture a
        // structured binding directly.
        FileFaults faults(
            [err = err](FileOp op, const std::string&) { return op == FileOp::Read ? err : 0; });
        std::string bytes, why;
        EXPECT_EQ(ReadWholeFile(dir.file("rules.json"), bytes, &why), ReadStatus::Error) << text;
        EXPECT_NE(why.find(text), std::string::npos) << why;

        // The store reports the file by name and does not read as empty-and-fine.
        CRuleManager rules(dir.file("rules.json"));
        EXPECT_FALSE(rules.Load());
        EXPECT_NE(rules.LastError().find("rules.json: cannot open: " + std::string(text)),
                  std::string::npos)
            << rules.LastError();
    }
    // No faults are active from here on, so a file that really doesn't exist gives Missing, and
    // the existing one still has its content after three failed reads.
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(dir.file("absent.json"), bytes), ReadStatus::Missing);
    EXPECT_EQ(ReadFile(dir.file("rules.json")), kRules);
}

TEST(FileFaults, AStoreThatFailedToReadIsNeverOverwrittenBlind) {
    TempDir dir;
    WriteFile(dir.file("rules.json"), kRules);
    CRuleManager rules(dir.file("rules.json"));
    {
        // Only the load runs under the fault. The scope closes before the store is changed, so the
        // save below works on a file that can be read again.
        FileFaults faults(
            [](FileOp op, const std::string&) { return op == FileOp::Read ? EACCES : 0; });
        EXPECT_FALSE(rules.Load());
    }
    CRule added;
    added.Name = "new";
    // The add succeeds although the load failed, but the content that was never read must first be
    // set aside. PreservedPath names that copy, which has to match the original byte for byte.
    ASSERT_TRUE(rules.AddOrReplace(added));
    ASSERT_FALSE(rules.PreservedPath().empty());
    EXPECT_EQ(ReadFile(rules.PreservedPath()), kRules);
}

TEST(FileFaults, NulCharactersAreDamageNotText) {
    // cJSON would take "Na\0me" as "Na": the whole text is refused instead.
    const std::pair<std::string, std::string> json[] = {
        {std::string("[{\"Name\":\"Na\0me\"}]", 18), "NUL character at byte 12"},
        {R"([{"Name":"Na\u0000me"}])", "NUL character at byte 12"},
        {R"([{"Name":"Na\\u0000me"}])", ""},  // an escaped backslash, then plain text
    };
    for (const auto& [text, error] : json) {
        std::string what;
        CJsonPtr root = ParseJson(text, nullptr, &what);
        // An empty expected error means the text must parse and leave the message empty; any other
        // case must give a null root.
        EXPECT_EQ(root == nullptr, !error.empty()) << text;
        EXPECT_EQ(what, error);
    }

    TempDir dir;
    WriteFile(dir.file("rules.json"), json[0].first);
    CRuleManager rules(dir.file("rules.json"));
    EXPECT_FALSE(rules.Load());
    EXPECT_NE(rules.LastError().find("rules.json: NUL character"), std::string::npos)
        << rules.LastError();

    // A NUL inside a road of Tests.dat: the records before it stay, the file is kept.
    ArchiveWriter w;
    // These strings make up the start of the file and one complete record. The second record gets
    // its name from the writer, but its road is appended by hand, with an explicit length of 10 so
    // the embedded zeros aren't cut off.
    for (const char* s : {"VARDANE-POINTS", "one", "庄闲"}) w.WriteString(s);
    w.WriteString("two");
    const std::string bytes =
        w.bytes() + std::string("\xFF\xFE\xFF\x03\x84\x5E\0\0\xF2\x95", 10);  // 庄 NUL 闲
    WriteFile(dir.file("Tests.dat"), bytes);
    CTestManager roads(dir.file("Tests.dat"));
    // Load returns false yet keeps what it read before the damage, so callers can't take a false
    // result to mean an empty store.
    EXPECT_FALSE(roads.Load());
    EXPECT_EQ(roads.Count(), 1u);
    EXPECT_NE(roads.LastError().find("NUL character in a string"), std::string::npos)
        << roads.LastError();
    // Saving now would write just the one surviving record, so the whole damaged file, including
    // the part that couldn't be read, must still be found at PreservedPath.
    ASSERT_TRUE(roads.Save());
    EXPECT_EQ(ReadFile(roads.PreservedPath()), bytes);
}

TEST(FileFaults, ASaveRemovesOnlyStaleTemporariesOfItsOwnFile) {
    TempDir dir;
    // The value says whether the save is expected to remove the file. Each survivor differs from
    // the removed one in a single respect: age, lock, suffix length, trailing character or store
    // name.
    const std::map<std::string, bool> files = {
        {"rules.json.tmp-Ab12Cd", true},       // left by a killed save
        {"rules.json.tmp-Fresh1", false},      // may be a writer that has just started
        {"rules.json.tmp-Held12", false},      // a live writer holds it
        {"rules.json.tmp-Ab12C", false},       // not the pattern
        {"rules.json.tmp-Ab12Cd~", false},     // not the pattern
        {"strategys.json.tmp-Ab12Cd", false},  // another store's
    };
    for (const auto& [name, removed] : files) {
        WriteFile(dir.file(name), kRules);
        // All but the fresh file are made 60 seconds old, so youth can't be the reason the others
        // survive.
        if (name != "rules.json.tmp-Fresh1") Backdate(dir.file(name), 60);
    }
    // A flock belongs to the open file description, so it conflicts with a second open of the same
    // file even within one process. The descriptor must stay open until Save returns, as closing
    // it drops the lock.
    const int held = open(dir.file("rules.json.tmp-Held12").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    CRuleManager rules(dir.file("rules.json"));
    ASSERT_TRUE(rules.Save());
    close(held);
    for (const auto& [name, removed] : files)
        EXPECT_EQ(access(dir.file(name).c_str(), F_OK) != 0, removed) << name;
    EXPECT_EQ(ReadFile(dir.file("rules.json")), "[]");
}

TEST(FileFaults, AnImportSavesEachStoreOnce) {
    TempDir dir;
    CRuleManager rules(dir.file("rules.json"));
    CMoneryManager moneys(dir.file("monerys.json"));
    CStrategyManager strategies(dir.file("strategys.json"));
    std::string text = R"({"Name":"Long","Directorys":[)";
    for (int i = 1; i <= 200; ++i) {
        const std::string n = std::to_string(i);
        // Each entry names its own rule and money and carries their data: for i = 2 it begins with
        // a comma, then has Idx 2, Rule "r2" and Monery "m2". With 200 distinct names, a save per
        // item would show up as hundreds of writes.
        text += (i > 1 ? "," : "") + std::string(R"({"Idx":)") + n + R"(,"Rule":"r)" + n +
                R"(","Monery":"m)" + n +
                R"(","Win":1,"WinJumpIdx":1,"Faild":1,"FaildJumpIdx":1,"RuleData":{"Name":"r)" + n +
                R"("},"MoneryData":{"Name":"m)" + n + R"("}})";
    }
    text += "]}";

    std::map<std::string, int> writes;
    {
        // This hook only counts, as it always returns 0. Paths are cut after the last slash, and
        // the expected keys show that a write is reported under its final name, not that of a
        // temporary.
        FileFaults faults([&](FileOp op, const std::string& path) {
            if (op == FileOp::Write) ++writes[path.substr(path.rfind('/') + 1)];
            return 0;
        });
        std::string error;
        ASSERT_TRUE(ImportShareText(text, {rules, moneys}, strategies, &error)) << error;
    }
    EXPECT_EQ(writes, (std::map<std::string, int>{
                          {"monerys.json", 1}, {"rules.json", 1}, {"strategys.json", 1}}));
    // A fresh store reads the file back, so the count reflects what reached the disk and not what
    // the importing object holds in memory.
    CRuleManager again(dir.file("rules.json"));
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Count(), 200u);

    // A save that fails is reported with the file it concerns.
    FileFaults faults([](FileOp op, const std::string& path) {
        // Only the write of monerys.json fails; the other stores can still be written.
        return op == FileOp::Write && EndsWith(path, "monerys.json") ? ENOSPC : 0;
    });
    std::string error;
    EXPECT_FALSE(ImportShareText(text, {rules, moneys}, strategies, &error));
    EXPECT_NE(error.find("monerys.json: cannot create a temporary file"), std::string::npos)
        << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
}

TEST(FileFaults, ASaveNeverOverwritesAFileChangedSinceItWasLoaded) {
    TempDir dir;
    WriteFile(dir.file("rules.json"), kRules);
    // Two stores on one path stand in for two programs, each remembering the file as it was when
    // loaded.
    CRuleManager app(dir.file("rules.json")), other(dir.file("rules.json"));
    ASSERT_TRUE(app.Load());
    ASSERT_TRUE(other.Load());
    CRule rule;
    rule.Name = "from the other program";
    ASSERT_TRUE(other.AddOrReplace(rule));
    const std::string theirs = ReadFile(dir.file("rules.json"));

    rule.Name = "from the app";
    EXPECT_FALSE(app.AddOrReplace(rule));
    EXPECT_NE(app.LastError().find("rules.json: changed by another program since it was loaded"),
              std::string::npos)
        << app.LastError();
    // The refused save must leave the other writer's content untouched and no extra file in the
    // folder.
    EXPECT_EQ(ReadFile(dir.file("rules.json")), theirs);
    EXPECT_EQ(CountFiles(dir.path(), ""), 1);

    // The writer's own saves follow one another; a file that appeared after a
    // load found none is not overwritten either.
    ASSERT_TRUE(other.AddOrReplace(rule));
    CStrategyManager strategies(dir.file("strategys.json"));
    // Loading a missing file succeeds, and the store remembers that there was none. That is why
    // the file created next counts as a change.
    ASSERT_TRUE(strategies.Load());
    WriteFile(dir.file("strategys.json"), "[]");
    EXPECT_FALSE(strategies.Save());
    EXPECT_EQ(ReadFile(dir.file("strategys.json")), "[]");

    // Read again, a store holds the newer file, forgets the refusal, and its
    // next save goes through.
    EXPECT_TRUE(app.ChangedOnDisk());
    ASSERT_TRUE(app.Reload());
    EXPECT_FALSE(app.ChangedOnDisk());
    EXPECT_EQ(app.LastError(), "");
    // By now the file holds three rules: "keep me", "from the other program" and "from the app",
    // the last one added by the other store. Equal counts show that Reload took in the newer file.
    EXPECT_EQ(app.Count(), other.Count());
    rule.Name = "from the app, again";
    EXPECT_TRUE(app.AddOrReplace(rule)) << app.LastError();
    // Staleness works both ways: the save just made by one store leaves the other out of date.
    EXPECT_TRUE(other.ChangedOnDisk());

    CTestManager roads(dir.file("Tests.dat")), otherRoads(dir.file("Tests.dat"));
    ASSERT_TRUE(roads.Load());
    EXPECT_FALSE(roads.ChangedOnDisk());
    // Add writes the file itself, without a separate Save, which is how the first store comes to
    // see a change.
    ASSERT_TRUE(otherRoads.Add(CTest{"road", "庄闲"}));
    EXPECT_TRUE(roads.ChangedOnDisk());
    ASSERT_TRUE(roads.Reload());
    EXPECT_EQ(roads.Count(), 1u);
    EXPECT_FALSE(roads.ChangedOnDisk());
}

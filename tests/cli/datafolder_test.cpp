// The CLI's writers on a data folder with unreadable or damaged files.

#include <gtest/gtest.h>

#include <cerrno>

#include "clirun.h"
#include "testutil.h"

using vardane::test::CountFiles;
using vardane::test::EndsWith;
using vardane::test::FileFaults;
using vardane::test::FileOp;
using vardane::test::ReadFile;
using vardane::test::RunCli;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {
// The first test compares the store with this text byte for byte, so even a rewrite that only
// changed the spacing would show.
const char kRules[] = R"([{"Name":"keep me","Notes":"","BackUp":0,"IgnoreHe":1,"Directorys":[]}])";
// The strategy carries its rule as RuleData, so an import has a rule to put into rules.json, the
// very store that cannot be read.
const char kShared[] =
    R"({"Name":"S","Directorys":[{"Idx":1,"Rule":"r","Monery":"m","Win":1,"WinJumpIdx":1,
    "Faild":1,"FaildJumpIdx":1,"RuleData":{"Name":"r"},"MoneryData":{"Name":"m"}}]})";
}  // namespace

TEST(CliDataFolder, AnUnreadableStoreFailsTheCommandAndIsKept) {
    for (const int err : {EACCES, EIO, EMFILE}) {
        TempDir dir;
        WriteFile(dir.file("rules.json"), kRules);
        // Only reads of a path ending in rules.json fail; 0 lets every other operation through.
        // Writing the store would still work, so the checks below can catch a command that
        // replaces what it could not read.
        FileFaults faults([err](FileOp op, const std::string& path) {
            return op == FileOp::Read && EndsWith(path, "rules.json") ? err : 0;
        });
        auto normalize = RunCli({"normalize", "--config", dir.path()});
        EXPECT_EQ(normalize.code, 1);
        EXPECT_NE(normalize.err.find("rules.json: cannot open"), std::string::npos)
            << normalize.err;
        auto import = RunCli({"share-import", "--config", dir.path(), "-"}, kShared);
        EXPECT_EQ(import.code, 1);
        EXPECT_EQ(import.out, "");
        EXPECT_EQ(ReadFile(dir.file("rules.json")), kRules);
        // A count of 1 is the store itself: neither a backup nor a temporary file of that name may
        // stay behind.
        EXPECT_EQ(CountFiles(dir.path(), "rules.json"), 1);
    }
}

TEST(CliDataFolder, NormalizeKeepsAFileWithANulCharacter) {
    TempDir dir;
    // The length is given because a plain C string would end at the NUL. The text before it, up to
    // "Na, takes bytes 0 to 11, so the NUL is byte 12 as the message says; 21 more bytes make 34.
    const std::string rules("[{\"Name\":\"Na\0me\",\"Directorys\":[]}]", 34);
    WriteFile(dir.file("rules.json"), rules);
    auto r = RunCli({"normalize", "--config", dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("rules.json: NUL character at byte 12 (left as it was)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(dir.file("rules.json")), rules);
}

TEST(CliDataFolder, NormalizeCreatesNoStore) {
    TempDir dir;
    auto r = RunCli({"normalize", "--config", dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("nothing to normalise"), std::string::npos) << r.err;
    // The failed run must leave the folder empty, without a fresh default store.
    EXPECT_EQ(CountFiles(dir.path(), ""), 0);

    // Only the stores that exist are rewritten.
    WriteFile(dir.file("rules.json"), kRules);
    r = RunCli({"normalize", "--config", dir.path()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(CountFiles(dir.path(), ""), 1);
    EXPECT_NE(ReadFile(dir.file("rules.json")).find("\"keep me\""), std::string::npos);

    // An empty folder name is a usage error, hence 2 and not the 1 of a folder with no stores.
    r = RunCli({"normalize", "--config", ""});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--config needs a folder"), std::string::npos) << r.err;
}

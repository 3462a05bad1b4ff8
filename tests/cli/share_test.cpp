/*
 * Runs share-export and share-import through RunCli against temporary folders and judges them by
 * exit code, printed text and the files in the folder afterwards. The text one command prints
 * becomes the other's standard input, so a strategy has to travel together with the rule it names.
 * Exit code 0 means success, 1 a well-formed command that fails on its data, and 2 wrong usage.
 */
#include <gtest/gtest.h>

#include "clirun.h"
#include "testutil.h"

using vardane::test::ReadFile;
using vardane::test::TempDir;
using vardane::test::WriteFile;

using vardane::test::RunCli;

TEST(CliShare, ExportThenImportIntoAnotherFolder) {
    TempDir a, b;
    WriteFile(a.file("rules.json"), R"([{"Name":"r","Notes":"","BackUp":0,"IgnoreHe":1,"Directorys":[]}])");
    WriteFile(a.file("strategys.json"), R"([{"Name":"S","Directorys":[{"Idx":1,"Rule":"r","Monery":"m",
        "Win":1,"WinJumpIdx":1,"Faild":1,"FaildJumpIdx":1}]}])");
    // The strategy is stored as "S" but asked for as "s", so the lookup must disregard letter
    // case.
    auto exported = RunCli({"share-export", "--config", a.path(), "--strategy", "s"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    // The rule's record is embedded in the export. Without it the import below, into an empty
    // folder, would have nothing to write to rules.json.
    EXPECT_NE(exported.out.find("\"RuleData\""), std::string::npos);

    auto imported = RunCli({"share-import", "--config", b.path(), "-"}, exported.out);
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_NE(ReadFile(b.file("strategys.json")).find("\"S\""), std::string::npos);
    EXPECT_NE(ReadFile(b.file("rules.json")).find("\"r\""), std::string::npos);
}

TEST(CliShare, ErrorsAndUsage) {
    TempDir dir;
    EXPECT_EQ(RunCli({"share-export", "--config", dir.path(), "--strategy", "none"}).code, 1);
    EXPECT_EQ(RunCli({"share-export", "--config", dir.path()}).code, 2);
    EXPECT_EQ(RunCli({"share-export", "--bogus"}).code, 2);
    EXPECT_EQ(RunCli({"share-import", "--config", dir.path(), "-"}, "{not json").code, 1);
    // Neither the failed exports nor the failed import may leave a file in the folder.
    EXPECT_EQ(vardane::test::CountFiles(dir.path(), ""), 0);
    EXPECT_EQ(RunCli({"nonsense"}).code, 2);
    auto help = RunCli({"share-import", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: vardane-cli share-import"), std::string::npos);
}

// An import replaces records of the same name with other content only when
// told; records of the same name and content are no reason to refuse.
TEST(CliShare, ImportRefusesToReplaceDifferingRecordsWithoutReplace) {
    const std::string shared =
        R"({"Name":"S","Directorys":[{"Idx":1,"Rule":"跟龙","Monery":"平注","Win":1,"WinJumpIdx":1,)"
        R"("Faild":1,"FaildJumpIdx":1,"RuleData":{"Name":"跟龙","Notes":"theirs","BackUp":0,)"
        R"("IgnoreHe":1,"Directorys":[]},"MoneryData":{"Name":"平注"}}]})";
    // Differs from the shared rule in Notes alone ("mine" against "theirs"), which is enough to
    // count as other content.
    const std::string mineRule =
        R"([{"Name":"跟龙","Notes":"mine","BackUp":0,"IgnoreHe":1,"Directorys":[]}])";
    const struct {
        const char* what;
        bool differingRule;
        bool replace;
        int code;
    } cases[] = {
        {"a differing rule", true, false, 1},
        {"a differing rule, replaced", true, true, 0},
        {"nothing differs", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.differingRule) WriteFile(dir.file("rules.json"), mineRule);
        std::vector<std::string> args{"share-import", "--config", dir.path()};
        if (c.replace) args.push_back("--replace");
        args.push_back("-");
        const auto first = RunCli(args, shared);
        EXPECT_EQ(first.code, c.code) << first.err;
        if (c.code == 1) {
            EXPECT_NE(first.err.find("road rule 跟龙"), std::string::npos) << first.err;
            EXPECT_NE(first.err.find("--replace"), std::string::npos) << first.err;
            // A refused import leaves the file byte for byte as it was, and the message has named
            // both the record in the way and the option that allows the replacement.
            EXPECT_EQ(ReadFile(dir.file("rules.json")), mineRule);
        } else {
            EXPECT_NE(ReadFile(dir.file("rules.json")).find("theirs"), std::string::npos);
            // Importing the same text again replaces nothing: no refusal.
            EXPECT_EQ(RunCli({"share-import", "--config", dir.path(), "-"}, shared).code, 0);
        }
    }
}

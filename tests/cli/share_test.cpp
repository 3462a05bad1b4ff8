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
    auto exported = RunCli({"share-export", "--config", a.path(), "--strategy", "s"});
    ASSERT_EQ(exported.code, 0) << exported.err;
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
    EXPECT_EQ(vardane::test::CountFiles(dir.path(), ""), 0);
    EXPECT_EQ(RunCli({"nonsense"}).code, 2);
    auto help = RunCli({"share-import", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: vardane-cli share-import"), std::string::npos);
}

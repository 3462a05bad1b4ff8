/*
 * Runs the normalize, list, roads, points and --version commands in-process and checks exit code,
 * output and the files left on disk. The tests that need files first fill a temporary folder of
 * their own, by copying the examples or writing small stores by hand, then call RunCli on it and
 * compare, so no state passes between tests. Across them 0 means success, 1 a file that cannot be
 * read properly and 2 wrong usage.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "clirun.h"
#include "config/msgmgr.h"
#include "testutil.h"
#include "util/archive.h"
#include "util/version.h"

using vardane::test::ReadFile;
using vardane::test::RunCli;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {
const char* const kFiles[] = {"monerys.json", "rules.json", "strategys.json", "Tests.dat"};

// copy_file throws if the target exists, so call this once on a fresh folder and overwrite files
// afterwards.
void CopyExamples(const TempDir& dir) {
    for (const char* f : kFiles)
        std::filesystem::copy_file(std::string(VARDANE_EXAMPLES "/") + f, dir.file(f));
}
}  // namespace

// The comparison is byte for byte, so a change in how a store is written also means regenerating
// the example files.
TEST(CliNormalize, ExamplesAreAlreadyNormal) {
    TempDir dir;
    CopyExamples(dir);
    auto r = RunCli({"normalize", "--config", dir.path()});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* f : kFiles)
        EXPECT_EQ(ReadFile(dir.file(f)), ReadFile(std::string(VARDANE_EXAMPLES "/") + f)) << f;
}

// Three files in different states: rules.json is broken JSON, Tests.dat lacks its last byte, and
// monerys.json is valid but has no Directorys. The first two must keep their bytes, while the
// third is still rewritten with an empty list, so one damaged file does not hold up the others.
TEST(CliNormalize, DamagedFileIsNamedAndLeftAlone) {
    TempDir dir;
    CopyExamples(dir);
    WriteFile(dir.file("rules.json"), "[{\"Name\":");
    const std::string tests = ReadFile(dir.file("Tests.dat"));
    WriteFile(dir.file("Tests.dat"), tests.substr(0, tests.size() - 1));
    WriteFile(dir.file("monerys.json"), "[{\"Name\":\"m\"}]");
    auto r = RunCli({"normalize", "--config", dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("rules.json: not valid JSON"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Tests.dat"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir.file("rules.json")), "[{\"Name\":");
    EXPECT_EQ(ReadFile(dir.file("Tests.dat")), tests.substr(0, tests.size() - 1));
    EXPECT_NE(ReadFile(dir.file("monerys.json")).find("\"Directorys\":\t[]"), std::string::npos);
    EXPECT_EQ(vardane::test::CountFiles(dir.path(), "rules.json.damaged"), 0);
}

// The names the shell completion offers: one a line, in store order; a damaged
// store says so and fails; the kind must be one of three.
TEST(CliList, NamesOfEachKindOneALine) {
    TempDir dir;
    WriteFile(dir.file("strategys.json"), R"([{"Name":"稳健 跟龙"},{"Name":"b"}])");
    WriteFile(dir.file("rules.json"), R"([{"Name":"r1"}])");
    auto r = RunCli({"list", "--config", dir.path(), "strategies"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "稳健 跟龙\nb\n");
    EXPECT_EQ(RunCli({"list", "--config", dir.path(), "rules"}).out, "r1\n");
    r = RunCli({"list", "--config", dir.path(), "stakes"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "") << "no file is an empty store";

    WriteFile(dir.file("rules.json"), "[{");
    r = RunCli({"list", "--config", dir.path(), "rules"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("rules.json"), std::string::npos) << r.err;
    // In turn: no kind, an unknown kind, two kinds and an option the command does not take.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"list"}, {"list", "roads"}, {"list", "rules", "stakes"}, {"list", "--json", "rules"}})
        EXPECT_EQ(RunCli(bad).code, 2) << bad.back();
}

TEST(CliVersion, PrintsTheProjectVersion) {
    auto r = RunCli({"--version"});
    EXPECT_EQ(r.code, 0);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(r.out.rfind(std::string("vardane-cli ") + vardane::Version(), 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
}

TEST(CliRoads, ListsTheRoadsInStoreOrder) {
    TempDir dir;
    CopyExamples(dir);
    auto r = RunCli({"roads", "--config", dir.path()});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto first = r.out.find("\"name\":\t\"示例牌靴一\"");
    const auto second = r.out.find("\"name\":\t\"示例牌靴二\"");
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    // JSON escapes the line break, so the output holds a backslash and a letter for each of its
    // two characters.
    EXPECT_NE(r.out.find("\\r\\n"), std::string::npos);  // the second road keeps its line break
}

TEST(CliPoints, PrintsEveryPointAndTheLoadResult) {
    TempDir dir;
    vardane::CMsgData data;
    vardane::MsgPoint p;
    p.Id = 4, p.X = 10, p.Y = 20, p.Color = {255, 0, 0}, p.Kind = vardane::Reference, p.Word = 1;
    data.ReferencePoints.push_back(p);
    ASSERT_TRUE(data.ArchiveFile(dir.file("p.dat"), true));
    auto r = RunCli({"points", dir.file("p.dat")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"ok\":\ttrue"), std::string::npos) << r.out;
    // The last ids are given by kind: the one reference point, with id 4, fills the third place,
    // and the kinds without points show 0.
    EXPECT_NE(r.out.find("\"last_id\":\t[0, 0, 4]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"color\":\t[255, 0, 0]"), std::string::npos) << r.out;

    const std::string bytes = ReadFile(dir.file("p.dat"));
    // One byte short is enough to fail the load, yet the JSON is still printed with ok set to
    // false.
    WriteFile(dir.file("cut.dat"), bytes.substr(0, bytes.size() - 1));
    r = RunCli({"points", dir.file("cut.dat")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("\"ok\":\tfalse"), std::string::npos);
    EXPECT_EQ(RunCli({"points"}).code, 2);
}

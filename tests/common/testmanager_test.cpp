/*
 * Checks the store of historical roads, a binary file with a header string followed by name and
 * road text in turn. RoadFile builds such files with ArchiveWriter, so a test can compare the
 * store's output byte for byte or feed it damaged input. CTestManager then loads, searches and
 * saves them, and the checks cover which records survive, what LastError says and whether the old
 * bytes are set aside before a save.
 */
#include <gtest/gtest.h>

#include "config/testmanager.h"
#include "testutil.h"
#include "util/archive.h"

using namespace vardane;
using vardane::test::ReadFile;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {
// Strings alternate between name and road, with no record count in front. The header can be
// changed to imitate a foreign file.
std::string RoadFile(const std::vector<std::string>& strings, const std::string& header = "VARDANE-POINTS") {
    ArchiveWriter w;
    w.WriteString(header);
    for (const auto& s : strings) w.WriteString(s);
    return w.bytes();
}
}  // namespace

TEST(HistoricalRoads, SaveAndLoadKeepTextsExactly) {
    TempDir dir;
    CTestManager store(dir.file("Tests.dat"));
    const std::string longName(300, 'n');  // uses the 16-bit length escape
    const std::vector<CTest> roads = {{"Morning shoe", "庄闲庄\r\n和庄"}, {"", "dropped"}, {longName, ""},
                                      {"  ", "kept until the next load"}};
    ASSERT_TRUE(store.SetAll(roads));
    // Of four roads the one with the empty name is dropped. The name of two spaces is not empty
    // yet, so it is saved.
    EXPECT_EQ(store.Count(), 3u);
    EXPECT_EQ(ReadFile(store.Path()), RoadFile({"Morning shoe", "庄闲庄\r\n和庄", longName, "", "  ",
                                                 "kept until the next load"}));

    CTestManager again(store.Path());
    ASSERT_TRUE(again.Load());
    std::vector<CTest> all;
    again.GetAll(all);
    // Loading trims the two spaces to an empty name, and that record now goes too.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], roads[0]);
    EXPECT_EQ(all[1].m_strName, longName);
    CTest found;
    EXPECT_TRUE(again.FindByName("MORNING SHOE", found));
}

TEST(HistoricalRoads, NamesAreTrimmedAtLoad) {
    TempDir dir;
    // Trimming covers tabs, line breaks and the wide space U+3000 at the ends, but not the space
    // inside "a b". The name "\r\n" becomes empty and its record is dropped; "A B" stays beside "a
    // b" although they match without case.
    WriteFile(dir.file("Tests.dat"), RoadFile({" \t a b \u3000", "r", "\r\n", "x", "A B", "r2"}));
    CTestManager store(dir.file("Tests.dat"));
    ASSERT_TRUE(store.Load());
    std::vector<CTest> all;
    store.GetAll(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].m_strName, "a b");
    CTest found;
    ASSERT_TRUE(store.FindByName("a b", found));
    EXPECT_EQ(found.m_strRoad, "r");  // the first of two equal names
}

TEST(HistoricalRoads, DamagedOrForeignFilesAreReportedAndKept) {
    TempDir dir;
    const std::string good = RoadFile({"one", "庄", "two", "闲闲"});
    struct Case {
        std::string bytes;
        bool ok;
        size_t records;
    };
    // Records read before the damage are kept: a cut in the second road leaves 1, and stray bytes
    // after two whole records leave 2.
    const Case cases[] = {
        {good.substr(0, good.size() - 3), false, 1},        // cut inside the last road
        {good + "\xFF\xFE\xFF\xFF\xFF\xFF", false, 2},     // impossible length
        {RoadFile({"x", "y"}, "vardane-points"), true, 0},  // foreign header
        {RoadFile({}), true, 0},                            // header only
    };
    for (const auto& [bytes, ok, records] : cases) {
        WriteFile(dir.file("Tests.dat"), bytes);
        CTestManager store(dir.file("Tests.dat"));
        EXPECT_EQ(store.Load(), ok);
        EXPECT_EQ(store.Count(), records);
        // A header-only file holds nothing worth keeping. The foreign file loads with true and no
        // records, yet it sets an error and is preserved.
        const bool kept = bytes != RoadFile({});
        EXPECT_EQ(store.LastError().empty(), !kept) << store.LastError();
        ASSERT_TRUE(store.Save());
        if (kept) {
            ASSERT_FALSE(store.PreservedPath().empty());
            EXPECT_EQ(ReadFile(store.PreservedPath()), bytes);
            // Removed so that the next round must make its own copy.
            std::remove(store.PreservedPath().c_str());
        }
    }
}

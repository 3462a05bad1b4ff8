/*
 * Checks how screen points are stored, numbered and matched by colour, mostly through real files
 * in a temporary folder. Point and PointFile build points and file bytes in memory, so a test can
 * cut or alter them before CMsgData reads them. ArchiveFile writes when its flag is true and reads
 * when it is false. SetPoint and Color2Text save as part of their work, so a test gives the data a
 * path, by Path or by an earlier ArchiveFile, before calling them. The last test loads a whole
 * folder through CMsgMgr.
 */
#include "config/msgmgr.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil.h"
#include "util/archive.h"

using namespace vardane;
using vardane::test::ReadFile;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {
// X and Y follow from the id, so mixed-up records compare unequal. Id 0 asks SetPoint for a new
// number.
MsgPoint Point(int id, int kind, RgbColor color, int word = 0, int event = 0) {
    MsgPoint p;
    p.Id = id;
    p.X = id * 10;
    p.Y = id * 20;
    p.Color = color;
    p.Back = {1, 2, 3};
    p.Kind = kind;
    p.Event = event;
    p.Word = word;
    return p;
}

// Uses the points' own Serialize, so these bytes follow any change of the record layout; another
// header makes a foreign file.
std::string PointFile(const std::vector<MsgPoint>& points,
                      const std::string& header = kPointFileHeader) {
    ArchiveWriter w;
    w.WriteString(header);
    for (const auto& p : points) p.Serialize(w);
    return w.bytes();
}
}  // namespace

TEST(PointFile, LayoutIsTheHeaderThen48ByteRecords) {
    TempDir dir;
    CMsgData data;
    // Added before the actions on purpose: the file still has to start with the action points.
    data.ReadPoints.push_back(Point(3, Read, {9, 8, 7}, 2));
    data.ActionPoints.push_back(Point(1, Action, {255, 0, 0}, 0, 9));
    data.ActionPoints.push_back(Point(2, 7, {}, 0, 6));  // unknown kind lives with the actions
    ASSERT_TRUE(data.ArchiveFile(dir.file("p.dat"), true));
    const std::string bytes = ReadFile(dir.file("p.dat"));
    ASSERT_EQ(bytes.size(), 32u + 3 * 48u);
    // The length 6 is needed because the literal holds a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFE\xFF\x0EV\0", 6));
    // First record: action point 1; its Event (index 10) is 9.
    EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 40]), 9);

    CMsgData back;
    ASSERT_TRUE(back.ArchiveFile(dir.file("p.dat"), false));
    EXPECT_EQ(back.ActionPoints, data.ActionPoints);
    EXPECT_EQ(back.ReadPoints, data.ReadPoints);
    EXPECT_EQ(back.ActionPoints[1].Kind, 7);
    // The highest id read for each kind, in the order action, read, reference. The unknown kind's
    // id 2 counts with the actions.
    EXPECT_EQ(back.LastId, (std::array<int, 3>{2, 3, 0}));
}

TEST(PointFile, DamagedForeignAndEmptyFiles) {
    TempDir dir;
    // Two whole records; cutting 5 bytes damages only the second, so the first is still expected
    // back.
    const auto full = PointFile({Point(1, Read, {}), Point(2, Read, {})});
    struct Case {
        std::string bytes;
        bool ok;
        size_t points;
    };
    const Case cases[] = {
        {PointFile({}), true, 0},                                      // header only
        {PointFile({Point(1, Read, {})}, "vardane-points"), true, 0},  // foreign
        {full.substr(0, full.size() - 5), false, 1},                   // record cut short
        {"", false, 0},                                                // empty file
        {PointFile({Point(1, Read, {}), Point(2, Read, {INT32_MIN, 0, 0})}), false, 1},  // colour
        {PointFile({Point(1, Read, {0, 256, 0})}), false, 0},                            // colour
        {PointFile({[] {
             auto p = Point(1, Read, {});
             p.Back.B = -1;
             return p;
         }()}),
         false, 0},
    };
    // Points read before the damage are kept even though the read fails, so a bad colour in the
    // second record leaves one point.
    for (const auto& [bytes, ok, points] : cases) {
        WriteFile(dir.file("x.dat"), bytes);
        CMsgData data;
        EXPECT_EQ(data.ArchiveFile(dir.file("x.dat"), false), ok);
        EXPECT_EQ(data.ReadPoints.size(), points);
        if (!ok) {
            EXPECT_NE(data.LastError().find("x.dat"), std::string::npos);
        } else {
            EXPECT_EQ(data.LastError(), "");  // a foreign file is kept, not reported
        }
        // Writing back moves a damaged or foreign file aside first.
        ASSERT_TRUE(data.ArchiveFile(dir.file("x.dat"), true));
        const int aside = vardane::test::CountFiles(dir.path(), "x.dat.damaged-");
        // The file with only a header is the one case that is neither damaged nor foreign, so
        // nothing is moved aside for it.
        EXPECT_EQ(aside, bytes == PointFile({}) ? 0 : 1);
        // The cases share one folder, so the files set aside must go or the next count would
        // include them.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename() != "x.dat") std::filesystem::remove(e.path());
    }
    // A file that does not exist reads as success, unlike an empty one.
    CMsgData missing;
    EXPECT_TRUE(missing.ArchiveFile(dir.file("none.dat"), false));
}

// As every store's file: a write never replaces what another program wrote
// after the read (or the last write) here.
TEST(PointFile, AWriteNeverReplacesAFileChangedSinceItWasRead) {
    TempDir dir;
    const std::string path = dir.file("p.dat");
    WriteFile(path, PointFile({Point(1, Read, {})}));
    CMsgData data;
    ASSERT_TRUE(data.ArchiveFile(path, false));
    MsgPoint added = Point(0, Read, {4, 5, 6});
    ASSERT_TRUE(data.SetPoint(added));  // its own write is no change
    const std::string theirs = PointFile({Point(7, Action, {})});
    WriteFile(path, theirs);
    MsgPoint another = Point(0, Read, {7, 8, 9});
    EXPECT_FALSE(data.SetPoint(another));
    EXPECT_NE(data.LastError().find("changed by another program"), std::string::npos);
    // The refused write must leave the other program's bytes exactly as they were.
    EXPECT_EQ(ReadFile(path), theirs);
}

TEST(PointStore, NumberingAndSorting) {
    TempDir dir;
    CMsgData data;
    data.Path = dir.file("p.dat");
    // The middle entry is the counter for read points, so the next one gets 5 + 1 = 6.
    data.LastId = {0, 5, 0};
    MsgPoint a = Point(0, Read, {});
    ASSERT_TRUE(data.SetPoint(a));
    EXPECT_EQ(a.Id, 6);
    // With the list empty, a number taken from the highest id present would start again at 1; the
    // counter gives 7.
    data.ReadPoints.clear();
    MsgPoint b = Point(0, Read, {});
    ASSERT_TRUE(data.SetPoint(b));
    EXPECT_EQ(b.Id, 7);  // the counter never goes back

    MsgPoint unknown = Point(99, Read, {1, 1, 1});
    ASSERT_TRUE(data.SetPoint(unknown));  // nothing added, file still rewritten
    EXPECT_EQ(data.ReadPoints.size(), 1u);

    // Starts with a point in it to show that GetPoints appends and then sorts the whole vector by
    // id: 4, then 7 and 2, become 2, 4, 7.
    std::vector<MsgPoint> out{Point(4, Action, {})};
    data.ReadPoints.push_back(Point(2, Read, {}));
    data.GetPoints(out, Read);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].Id, 2);
    EXPECT_EQ(out[1].Id, 4);
    EXPECT_EQ(out[2].Id, 7);
}

TEST(PointStore, ColorToWordWithinSixty) {
    CMsgData data;
    // Distances add up over the three channels. Red 130 is 30 from both 100 and 160, and the
    // earlier point wins; 131 is 31 and 29 away, so word 3. Red 40 is just 60 away and matches, 39
    // is 61 away and gives 0, the answer for no match.
    data.ReferencePoints = {Point(1, Reference, {100, 0, 0}, 1),
                            Point(2, Reference, {0, 100, 0}, 2),
                            Point(3, Reference, {160, 0, 0}, 3)};
    struct Case {
        RgbColor c;
        int word;
    };
    for (const auto& [c, word] :
         {Case{{100, 0, 0}, 1}, Case{{130, 0, 0}, 1},  // tie: earlier wins
          Case{{131, 0, 0}, 3}, Case{{40, 0, 0}, 1}, Case{{39, 0, 0}, 0}, Case{{0, 160, 1}, 0}})
        EXPECT_EQ(data.ColorToWord(c), word) << c.R << "," << c.G << "," << c.B;
}

TEST(PointStore, DistanceNeverOverflows) {
    struct Case {
        RgbColor a, b;
        int distance;
    };
    for (const auto& [a, b, distance] :
         {Case{{0, 0, 0}, {255, 255, 255}, 765}, Case{{10, 20, 30}, {20, 10, 30}, 20},
          Case{{INT32_MIN, 0, 0}, {255, 0, 0}, INT32_MAX},
          Case{{INT32_MAX, INT32_MAX, 0}, {INT32_MIN, 0, 0}, INT32_MAX}})
        EXPECT_EQ(Distance(a, b), distance) << a.R;
    // A reference colour far outside the range never matches a real pixel.
    CMsgData data;
    // The distance is capped at INT32_MAX, far above 60; a sum that wrapped round could come out
    // small and match.
    data.ReferencePoints = {Point(1, Reference, {INT32_MIN, 0, 0}, 1)};
    EXPECT_EQ(data.ColorToWord({200, 10, 10}), 0);
}

TEST(PointStore, Color2TextAveragesPerWord) {
    TempDir dir;
    CMsgData data;
    data.Path = dir.file("p.dat");
    data.LastId = {0, 0, 4};
    data.ReferencePoints = {Point(1, Reference, {10, 10, 10}, 1),
                            Point(2, Reference, {11, 0, 0}, 1)};
    // The point with word 2 becomes a reference of its own, while the one with word 0 is left out.
    data.ReadPoints = {Point(1, Read, {0, 200, 0}, 2), Point(2, Read, {9, 9, 9}, 0)};
    data.Color2Text();
    ASSERT_EQ(data.ReferencePoints.size(), 2u);
    // Word 1 averages its two references: 21 / 2 gives 10, 10 / 2 gives 5. The merged points get
    // new ids after the counter's 4, so the first is 5.
    EXPECT_EQ(data.ReferencePoints[0].Color, (RgbColor{10, 5, 5}));  // truncated mean
    EXPECT_EQ(data.ReferencePoints[0].Word, 1);
    EXPECT_EQ(data.ReferencePoints[0].Id, 5);
    EXPECT_EQ(data.ReferencePoints[1].Word, 2);
    CMsgData back;
    // Reading the file back shows that Color2Text saved its result itself.
    ASSERT_TRUE(back.ArchiveFile(data.Path, false));
    EXPECT_EQ(back.ReferencePoints, data.ReferencePoints);
}

TEST(PointStore, LoadAllTakesTheFirstFileOfEachName) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("platforms/sub"));
    WriteFile(dir.file("platforms/a.dat"), PointFile({Point(1, Read, {})}));
    // Has no points, so the count of 1 below shows that the file in the upper folder was taken.
    WriteFile(dir.file("platforms/sub/a.dat"), PointFile({}));
    WriteFile(dir.file("platforms/Bad.dat"), PointFile({}, "VARDANE-points"));
    WriteFile(dir.file("platforms/notes.dat.bak"), "x");
    CMsgMgr mgr;
    EXPECT_TRUE(mgr.LoadAll("platforms", dir.path()));
    // Only a and Bad: the second a.dat adds no platform, the .bak file is not loaded, and the
    // foreign file still counts as one.
    ASSERT_EQ(mgr.Platforms().size(), 2u);
    std::vector<MsgPoint> out;
    mgr.GetPoints("a", out, Read);
    EXPECT_EQ(out.size(), 1u);
    mgr.GetPoints("A", out, Read);  // names are case-sensitive
    EXPECT_EQ(out.size(), 1u);
    EXPECT_NE(mgr.Find("Bad"), nullptr);
    EXPECT_EQ(mgr.ColorToWord("none", {}), 0);
}

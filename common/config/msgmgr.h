#pragma once
// Platform point configuration: the screen points of one casino platform's
// game window (what to sample to see whether bets are open, which buttons to
// click, which cells form the road, and which colour stands for which result),
// their point files, and the process-wide store of platforms.
//
// Point file ("<platform>.dat"), all numbers little-endian:
//   header   archive string "VARDANE-POINTS" (FF FE FF 0E + 28 bytes UTF-16LE)
//   records  until the end of the file, 48 bytes each: twelve int32
//            Id, X, Y, Color.R, Color.G, Color.B, Back.R, Back.G, Back.B,
//            Kind, Event, Word
// A written file holds the action points, then the read points, then the
// reference points, each list in order.
//
// Threading: GUI thread only; no locks.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/fileutil.h"
#include "util/paths.h"

namespace vardane {

class ArchiveReader;
class ArchiveWriter;

struct RgbColor {
    int R = 0;
    int G = 0;
    int B = 0;
    // Every component within 0-255.
    bool Valid() const;
    bool operator==(const RgbColor&) const = default;
};

// Sum of the absolute component differences (0 to 765 for valid colours;
// saturates at INT_MAX, never overflows, for any others).
int Distance(const RgbColor& a, const RgbColor& b);

enum PointKind : int { Action = 0, Read = 1, Reference = 2 };

// The results a colour can stand for: the result codes 1 banker, 2 player,
// 3 tie; 0 none.
using EWORD = int;

struct MsgPoint {
    int Id = 0;  // unique within its kind; 0 = not numbered yet
    int X = 0;
    int Y = 0;
    RgbColor Color;
    RgbColor Back;
    int Kind = Read;
    int Event = 0;
    EWORD Word = 0;

    void Serialize(ArchiveWriter& archive) const;
    [[nodiscard]] bool Serialize(ArchiveReader& archive);
    bool operator==(const MsgPoint&) const = default;
};

// "检测颜色相等", "筹码1" ... "确认", "检测颜色不相等" for events 0 to 10; empty otherwise.
const char* EventText(int event);

// Word of the nearest of `references` (reference points) within distance 60
// of `color`, the first in list order among equals; 0 when none is that near.
EWORD ColorToWord(const std::vector<MsgPoint>& references, const RgbColor& color);

extern const char kPointFileHeader[];  // "VARDANE-POINTS"

// One platform's points.
class CMsgData {
public:
    std::string Path;
    std::array<int, 3> LastId{};  // highest Id per kind
    std::vector<MsgPoint> ActionPoints;
    std::vector<MsgPoint> ReadPoints;
    std::vector<MsgPoint> ReferencePoints;

    // Writes the whole file (atomically) or appends the file's points to the
    // lists. A missing file, or one whose header is not "VARDANE-POINTS",
    // reads nothing and returns true; a file that cannot be read, a record cut
    // short or a colour component outside 0-255 returns false with the points
    // before it kept. A file that failed to load, or had a foreign header,
    // is moved aside by the next write to the same path instead of being
    // overwritten, and a write never replaces a file that another program
    // changed since it was read or last written here (StoreFile, as every
    // store's file).
    bool ArchiveFile(const std::string& path, bool storing);
    // Numbers a new point (Id 0, written back into `point`) or replaces the
    // points with its Id, then rewrites the file; returns the write's result.
    bool SetPoint(MsgPoint& point);
    // Appends the points of `kind`, then sorts the whole of `out` by Id.
    void GetPoints(std::vector<MsgPoint>& out, int kind) const;
    // Word of the nearest reference colour within distance 60, else 0.
    EWORD ColorToWord(const RgbColor& color) const;
    // Rebuilds the reference points from the labelled read points; saves.
    void Color2Text();

    // "<path>: <what>" after a failed read or write.
    const std::string& LastError() const { return m_error; }

private:
    std::vector<MsgPoint>& ListOf(int kind);
    const std::vector<MsgPoint>& ListOf(int kind) const;
    int& CounterOf(int kind);

    std::string m_error;
    StoreFile m_file{std::string()};  // the file of the last read or write
};

// Every platform, by name (exact, case-sensitive, ascending).
class CMsgMgr {
public:
    // Loads every "*.dat" under `base` + "/" + `folder`, subfolders included;
    // the first file found for a name wins. Always true.
    bool LoadAll(const std::string& folder, const std::string& base = DataDirectory());
    // Loads (or writes) one file under `name` unless the name is known; the
    // platform is stored whatever the file gave. Always true.
    bool AddPlatform(const std::string& name, const std::string& path, bool storing);
    // Stores `data` under `name`, replacing a platform of that name: points
    // made in memory (a test, a benchmark), with no file behind them.
    CMsgData& SetPlatform(const std::string& name, CMsgData data);
    void GetPoints(const std::string& name, std::vector<MsgPoint>& out, int kind) const;
    EWORD ColorToWord(const std::string& name, const RgbColor& color) const;

    const std::map<std::string, CMsgData>& Platforms() const { return m_platforms; }
    CMsgData* Find(const std::string& name);

private:
    std::map<std::string, CMsgData> m_platforms;
};

}  // namespace vardane

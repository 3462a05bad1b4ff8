/*
 * Holds screen points per platform, keeps them in point files and turns a sampled colour into a
 * result code. CMsgMgr maps names to CMsgData objects and forwards queries to them. Each CMsgData
 * splits its points into three lists by kind, with a running highest Id for each kind in LastId.
 * ArchiveFile is the one path to and from disk: loading appends to the lists and raises LastId,
 * while SetPoint changes a list and then rewrites the file at Path, so Path must be set before
 * points are edited.
 */
#include "config/msgmgr.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>

#include "util/archive.h"
#include "util/fileutil.h"
#include "util/findfiles.h"

namespace vardane {

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope is otherwise local to its source file.
const char kPointFileHeader[] = "VARDANE-POINTS";

int Distance(const RgbColor& a, const RgbColor& b) {
    // In 64 bits: colours outside 0-255 (never loaded from a file, but a host
    // may hand any int) must not overflow; the sum saturates instead.
    auto diff = [](int x, int y) { return std::llabs(static_cast<long long>(x) - y); };
    // Colours (10, 20, 30) and (13, 18, 30) give 3 + 2 + 0 = 5.
    const long long d = diff(a.R, b.R) + diff(a.G, b.G) + diff(a.B, b.B);
    return static_cast<int>(std::min<long long>(d, std::numeric_limits<int>::max()));
}

bool RgbColor::Valid() const {
    auto ok = [](int c) { return c >= 0 && c <= 255; };
    return ok(R) && ok(G) && ok(B);
}

const char* EventText(int event) {
    // The event number is the index, so the bound of 10 below must move with the table.
    static const char* const texts[] = {"检测颜色相等",  "筹码1", "筹码2", "筹码3", "筹码4",
                                        "筹码5",         "庄",    "闲",    "和",    "确认",
                                        "检测颜色不相等"};
    return event >= 0 && event <= 10 ? texts[event] : "";
}

// The order of these twelve values is the file format; the reading overload must take them in the
// same order.
void MsgPoint::Serialize(ArchiveWriter& a) const {
    for (int v : {Id, X, Y, Color.R, Color.G, Color.B, Back.R, Back.G, Back.B, Kind, Event, Word})
        a.WriteInt32(v);
}

bool MsgPoint::Serialize(ArchiveReader& a) {
    // All twelve values are read before the first is assigned, so a record cut short leaves the
    // point as it was.
    int32_t v[12];
    for (auto& x : v)
        if (!a.ReadInt32(x)) return false;
    Id = v[0], X = v[1], Y = v[2];
    Color = {v[3], v[4], v[5]};
    Back = {v[6], v[7], v[8]};
    Kind = v[9], Event = v[10], Word = v[11];
    return true;
}

// A kind other than Read or Reference falls to the action points. CounterOf makes the same choice,
// so a point's list and its counter stay paired.
std::vector<MsgPoint>& CMsgData::ListOf(int kind) {
    return kind == Read ? ReadPoints : kind == Reference ? ReferencePoints : ActionPoints;
}

const std::vector<MsgPoint>& CMsgData::ListOf(int kind) const {
    return kind == Read ? ReadPoints : kind == Reference ? ReferencePoints : ActionPoints;
}

int& CMsgData::CounterOf(int kind) {
    return LastId[kind == Read ? 1 : kind == Reference ? 2 : 0];
}

bool CMsgData::ArchiveFile(const std::string& path, bool storing) {
    Path = path;
    // The StoreFile is kept while the path stays the same, because it remembers a damage mark and
    // the state of the file last seen, which the next write depends on.
    if (m_file.path() != path) m_file = StoreFile(path);
    // A file that cannot be used is kept: the next write moves it aside.
    auto damaged = [this](const std::string& what) {
        m_file.MarkDamaged(what);
        m_error = m_file.error();
        return false;
    };
    if (storing) {
        ArchiveWriter w;
        w.WriteString(kPointFileHeader);
        // The order matters only to the file's layout: on loading, each point goes to the list its
        // own Kind names.
        for (const auto* list : {&ActionPoints, &ReadPoints, &ReferencePoints})
            for (const auto& p : *list) p.Serialize(w);
        if (!m_file.Replace(w.bytes())) {
            m_error = m_file.error();
            return false;
        }
        return true;
    }

    std::string bytes;
    switch (m_file.Read(bytes)) {
        case ReadStatus::Missing:
            return true;
        case ReadStatus::Error:
            m_error = m_file.error();
            return false;
        case ReadStatus::Ok:
            break;
    }
    ArchiveReader r(bytes);
    std::string header;
    if (!r.ReadString(header)) return damaged("no point file header (" + r.error() + ")");
    if (header != kPointFileHeader) {
        // Someone else's file: read nothing, overwrite nothing, report nothing.
        m_file.MarkDamaged("not a point file");
        return true;
    }
    while (!r.AtEnd()) {
        MsgPoint p;
        // Taken before the read, so the message names the start of the record: 32 for the first
        // one after the header, 80 for the second.
        const size_t at = r.offset();
        if (!p.Serialize(r)) return damaged("point record cut short (" + r.error() + ")");
        if (!p.Color.Valid() || !p.Back.Valid()) {
            return damaged("colour component outside 0-255 in the point record at offset " +
                           std::to_string(at));
        }
        ListOf(p.Kind).push_back(p);
        int& last = CounterOf(p.Kind);
        // Ids need not be ascending in the file: 3, 7, 5 leave 7 here, and the next new point of
        // that kind gets 8.
        last = std::max(last, p.Id);
    }
    return true;
}

bool CMsgData::SetPoint(MsgPoint& point) {
    auto& list = ListOf(point.Kind);
    if (point.Id != 0) {
        for (auto& p : list)
            if (p.Id == point.Id) p = point;
    } else {
        // The number is set before the copy is stored, so the caller's point and the listed one
        // carry the same Id.
        point.Id = ++CounterOf(point.Kind);
        list.push_back(point);
    }
    // A failed write does not undo the change in the list; only the result and LastError tell of
    // it.
    return ArchiveFile(Path, true);
}

void CMsgData::GetPoints(std::vector<MsgPoint>& out, int kind) const {
    const auto& list = ListOf(kind);
    out.insert(out.end(), list.begin(), list.end());
    // Calls for several kinds can fill one vector. Ids repeat across kinds, and the stable sort
    // keeps such points in the order they were appended.
    std::stable_sort(out.begin(), out.end(),
                     [](const MsgPoint& a, const MsgPoint& b) { return a.Id < b.Id; });
}

EWORD CMsgData::ColorToWord(const RgbColor& color) const {
    return vardane::ColorToWord(ReferencePoints, color);
}

EWORD ColorToWord(const std::vector<MsgPoint>& references, const RgbColor& color) {
    const MsgPoint* best = nullptr;
    int bestDistance = 0;
    for (const auto& p : references) {
        const int d = Distance(p.Color, color);
        // The limit is inclusive: (180, 50, 50) against (200, 30, 30) is 60 and matches, (179, 50,
        // 50) is 61 and does not. The strict comparison keeps the earlier point on a tie.
        if (d <= 60 && (best == nullptr || d < bestDistance)) {
            best = &p;
            bestDistance = d;
        }
    }
    return best ? best->Word : 0;
}

void CMsgData::Color2Text() {
    struct Sum {
        long long n = 0, r = 0, g = 0, b = 0;
        void Add(const RgbColor& c) { ++n, r += c.R, g += c.G, b += c.B; }
    };
    // Keyed by Word, so the new reference points are numbered in ascending Word order. An old
    // reference colour counts as one sample, like a read point.
    std::map<int, Sum> sums;
    for (const auto& p : ReferencePoints) sums[p.Word].Add(p.Color);
    for (const auto& p : ReadPoints)
        if (p.Word != 0) sums[p.Word].Add(p.Color);
    // The counter is not reset: if the highest reference Id was 3, the rebuilt points start at 4.
    ReferencePoints.clear();
    for (const auto& [word, s] : sums) {
        MsgPoint p;
        // An entry exists only once a colour was added, so n is at least 1. The division drops the
        // fraction: 100 and 103 average to 101.
        p.Color = {static_cast<int>(s.r / s.n), static_cast<int>(s.g / s.n),
                   static_cast<int>(s.b / s.n)};
        p.Kind = Reference;
        p.Word = word;
        (void)SetPoint(p);
    }
}

bool CMsgMgr::LoadAll(const std::string& folder, const std::string& base) {
    const std::string root = WithSlash(base) + folder;
    std::vector<std::string> paths;
    FindFiles(root, "", ".dat", true, paths);
    for (const auto& path : paths) {
        std::string name = path.substr(path.rfind('/') + 1);
        // Cuts the four characters of ".dat", which the search above asked for: "abc.dat" becomes
        // platform "abc".
        name.resize(name.size() - 4);
        AddPlatform(name, path, false);
    }
    return true;
}

bool CMsgMgr::AddPlatform(const std::string& name, const std::string& path, bool storing) {
    // A known name returns before its file is touched, even when storing.
    if (m_platforms.count(name)) return true;
    CMsgData data;
    (void)data.ArchiveFile(path, storing);
    // Stored even after a failed load; the reason stays in the platform's LastError.
    m_platforms.emplace(name, std::move(data));
    return true;
}

CMsgData& CMsgMgr::SetPlatform(const std::string& name, CMsgData data) {
    // Map nodes do not move, so the returned reference stays valid while other platforms are
    // added.
    return m_platforms.insert_or_assign(name, std::move(data)).first->second;
}

void CMsgMgr::GetPoints(const std::string& name, std::vector<MsgPoint>& out, int kind) const {
    if (auto it = m_platforms.find(name); it != m_platforms.end()) it->second.GetPoints(out, kind);
}

EWORD CMsgMgr::ColorToWord(const std::string& name, const RgbColor& color) const {
    auto it = m_platforms.find(name);
    return it == m_platforms.end() ? 0 : it->second.ColorToWord(color);
}

CMsgData* CMsgMgr::Find(const std::string& name) {
    auto it = m_platforms.find(name);
    return it == m_platforms.end() ? nullptr : &it->second;
}

}  // namespace vardane

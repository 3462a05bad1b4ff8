#pragma once
// The archive string form of the binary files (point files, Tests.dat):
//
//   FF FE FF            wide-text marker
//   length              n UTF-16 code units: one byte n when n < 255; else
//                       FF + u16 n when n < 0xFFFE; else FF FFFF + u32 n when
//                       n < 0xFFFFFFFF; else FF FFFF FFFFFFFF + u64 n
//   2n bytes            UTF-16LE text, no terminator
//
// A string without the marker is narrow: the same length rules count bytes,
// which are GBK. All integers are little-endian. The writer always writes the
// wide form.

#include <cstdint>
#include <string>
#include <string_view>

namespace vardane {

class ArchiveWriter {
public:
    void WriteString(std::string_view utf8);
    void WriteInt32(int32_t v);
    const std::string& bytes() const { return m_bytes; }

private:
    void Put(uint64_t v, int size);
    std::string m_bytes;
};

// Reads from a buffer the caller keeps alive. Every read checks the bytes
// left before it allocates, so a damaged length never allocates more than the
// file holds. After a failure error() says what and where.
class ArchiveReader {
public:
    explicit ArchiveReader(std::string_view data) : m_data(data) {}

    [[nodiscard]] bool ReadString(std::string& utf8);
    [[nodiscard]] bool ReadInt32(int32_t& v);
    bool AtEnd() const { return m_pos >= m_data.size(); }
    size_t offset() const { return m_pos; }
    const std::string& error() const { return m_error; }

private:
    bool Get(uint64_t& v, int size);
    bool Fail(const std::string& what, size_t at);
    std::string_view m_data;
    size_t m_pos = 0;
    std::string m_error;
};

}  // namespace vardane

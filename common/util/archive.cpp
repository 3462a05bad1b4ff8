/*
 * Turns integers and text into the little-endian archive form and back. Text is UTF-8 in memory,
 * goes out as UTF-16, and is read back from either UTF-16 or GBK. Writing appends to one buffer;
 * reading moves a position through a borrowed buffer and checks the bytes left before each step.
 * The bytes do not say which kind of item comes next, so a reader must ask for items in the order
 * they were written.
 */
#include "util/archive.h"

#include "util/textconv.h"

namespace vardane {

void ArchiveWriter::Put(uint64_t v, int size) {
    for (int i = 0; i < size; ++i) m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void ArchiveWriter::WriteString(std::string_view utf8) {
    const std::u16string wide = Utf8ToWide(utf8);
    const uint64_t n = wide.size();
    Put(0xFF, 1);
    Put(0xFFFE, 2);
    // A count of 0xFFFE in two bytes would read back as the wide marker, so two-byte counts stop
    // at 0xFFFD. For example, 300 units give FF 2C 01 and then 600 bytes of text.
    if (n < 0xFF) {
        Put(n, 1);
    } else if (n < 0xFFFE) {
        Put(0xFF, 1), Put(n, 2);
    } else if (n < 0xFFFFFFFFull) {
        Put(0xFF, 1), Put(0xFFFF, 2), Put(n, 4);
    } else {
        Put(0xFF, 1), Put(0xFFFF, 2), Put(0xFFFFFFFF, 4), Put(n, 8);
    }
    for (char16_t c : wide) Put(c, 2);
}

void ArchiveWriter::WriteInt32(int32_t v) {
    Put(static_cast<uint32_t>(v), 4);
}

bool ArchiveReader::Fail(const std::string& what, size_t at) {
    m_error = what + " at offset " + std::to_string(at);
    return false;
}

bool ArchiveReader::Get(uint64_t& v, int size) {
    // The subtraction cannot wrap, because m_pos advances only over bytes already checked to be
    // there.
    if (m_data.size() - m_pos < static_cast<size_t>(size)) return Fail("file cut short", m_pos);
    v = 0;
    for (int i = 0; i < size; ++i)
        v |= uint64_t(static_cast<unsigned char>(m_data[m_pos + i])) << (8 * i);
    m_pos += size;
    return true;
}

bool ArchiveReader::ReadInt32(int32_t& v) {
    uint64_t u = 0;
    if (!Get(u, 4)) return false;
    v = static_cast<int32_t>(static_cast<uint32_t>(u));
    return true;
}

bool ArchiveReader::ReadString(std::string& utf8) {
    const size_t start = m_pos;
    bool wide = false;
    uint64_t n;
    // An all-ones field means the next, wider field holds the count. The marker sends the loop
    // back to a fresh one-byte count.
    for (;;) {
        if (!Get(n, 1)) return false;
        if (n < 0xFF) break;
        if (!Get(n, 2)) return false;
        if (n == 0xFFFE) {
            if (wide) return Fail("malformed string header", start);
            wide = true;
            continue;
        }
        if (n < 0xFFFF) break;
        if (!Get(n, 4)) return false;
        if (n < 0xFFFFFFFFull) break;
        if (!Get(n, 8)) return false;
        break;
    }
    const uint64_t left = m_data.size() - m_pos;
    const uint64_t unit = wide ? 2 : 1;
    // Dividing the bytes left avoids computing n * 2 first, which can wrap: 2^63 wide units would
    // come out as 0 bytes and pass.
    if (n > left / unit)
        return Fail("string of " + std::to_string(n) + " characters longer than the file", start);
    const size_t bytes = static_cast<size_t>(n * unit);
    const std::string_view raw = m_data.substr(m_pos, bytes);
    // The writer never produces a NUL character, and the text layers above
    // end strings at one: a string holding one is damage, not text to cut.
    auto nulAt = [&](size_t i) { return Fail("NUL character in a string", m_pos + i); };
    if (wide) {
        std::u16string text(static_cast<size_t>(n), u'\0');
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                            (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
            if (text[i] == 0) return nulAt(2 * i);
        }
        utf8 = WideToUtf8(text);
    } else {
        if (const size_t i = raw.find('\0'); i != std::string_view::npos) return nulAt(i);
        utf8 = GbkToUtf8(raw);
    }
    m_pos += bytes;
    return true;
}

}  // namespace vardane

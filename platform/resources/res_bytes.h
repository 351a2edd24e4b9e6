// Little-endian byte writing and bounded reading for resource records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::resource {

inline void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}
// A text followed by its terminating NUL unit.
inline void PutText(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t c : text) PutU16(out, c);
  PutU16(out, 0);
}
inline void AlignTo(std::vector<uint8_t>& out, size_t boundary) {
  while (out.size() % boundary != 0) out.push_back(0);
}

// Reads a record front to back; every read checks the bytes left and a failed
// read leaves the reader failed.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}
  bool Ok() const { return m_ok; }
  size_t Offset() const { return m_at; }
  size_t Left() const { return m_ok ? m_size - m_at : 0; }
  bool Skip(size_t n) {
    if (!m_ok || n > m_size - m_at) return m_ok = false;
    m_at += n;
    return true;
  }
  bool AlignTo(size_t boundary) { return Skip((boundary - m_at % boundary) % boundary); }
  uint8_t U8() {
    if (!Skip(1)) return 0;
    return m_data[m_at - 1];
  }
  uint16_t U16() {
    if (!Skip(2)) return 0;
    return static_cast<uint16_t>(m_data[m_at - 2] | (m_data[m_at - 1] << 8));
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    const uint32_t hi = U16();
    return lo | (hi << 16);
  }
  // `count` UTF-16 units.
  std::u16string Units(size_t count) {
    std::u16string text;
    if (count > Left() / 2) {
      m_ok = false;
      return text;
    }
    text.reserve(count);
    for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(U16()));
    return text;
  }
  // A NUL-terminated text (the NUL is consumed).
  std::u16string Text() {
    std::u16string text;
    for (;;) {
      const uint16_t c = U16();
      if (!m_ok || c == 0) break;
      text.push_back(static_cast<char16_t>(c));
    }
    return text;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
  bool m_ok = true;
};

}  // namespace host::resource

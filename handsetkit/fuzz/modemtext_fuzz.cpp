// Fuzz target: the modem's texts and lists as the GSM and GPS pages read them.
// The input is read as 16-bit characters: the UMTS information text split
// into rows, a band list entry's 256-character name field, the server address
// and port texts of the GPS settings page, and a fix's coordinates and time.
// Nothing may be read outside the input or a field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpsrows.h"
#include "gsmtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text, terminated here.
  std::vector<WCHAR> text(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) text[i / 2] = static_cast<WCHAR>(data[i] | data[i + 1] << 8);
  for (const std::u16string& row : SplitUmtsLines(text.data())) {
    if (row.size() > kUmtsRowChars) __builtin_trap();
  }

  // A band name field filled from the input, without its terminator.
  WCHAR name[256];
  for (size_t i = 0; i < 256; ++i) name[i] = static_cast<WCHAR>(text.size() > 1 ? text[i % (text.size() - 1)] | 1 : u'x');
  if (BandName(name).size() > kBandNameChars) __builtin_trap();

  DWORD value = 0;
  (void)ParseGpsPort(text.data(), &value);
  (void)ParseGpsAddress(text.data(), &value);

  LONG coordinate = 0;
  std::memcpy(&coordinate, data, size < sizeof(coordinate) ? size : sizeof(coordinate));
  WCHAR shown[600];
  FormatCoordinate(coordinate, shown, std::size(shown));
  FormatGpsTime(static_cast<DWORD>(coordinate), shown, std::size(shown));
  return 0;
}

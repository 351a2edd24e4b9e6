/*
 * Cuts raw modem texts into bounded strings that own their characters.
 */
#include "gsmtext.h"

std::vector<std::u16string> SplitUmtsLines(LPCWSTR pszText) {
  std::vector<std::u16string> rows;
  std::u16string line;
  // Skipping an empty line keeps CR LF from adding a blank row: the LF finds nothing collected.
  auto finish = [&] {
    if (!line.empty()) rows.push_back(line);
    line.clear();
  };
  for (const WCHAR* p = pszText; p != nullptr && *p != 0; ++p) {
    if (*p == u'\r' || *p == u'\n')
      finish();
    else if (line.size() < kUmtsRowChars)
      line.push_back(*p);
  }
  finish();
  return rows;
}

std::u16string BandName(const WCHAR (&szName)[256]) {
  std::u16string name;
  for (size_t i = 0; i < kBandNameChars && szName[i] != 0; ++i) name.push_back(szName[i]);
  return name;
}

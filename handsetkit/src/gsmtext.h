// The GSM and UMTS pages' reading of the modem's information texts.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

// The longest row of the UMTS item list: a longer line keeps its first 99 characters.
inline constexpr size_t kUmtsRowChars = 99;
// The rows of the UMTS item list: one per non-empty line, lines ending at CR
// or LF; the last line counts also without a line break after it.
std::vector<std::u16string> SplitUmtsLines(LPCWSTR pszText);

// A band name of the band list (WCHAR[256] from the driver): at most 255
// characters, read within the field.
inline constexpr size_t kBandNameChars = 255;
std::u16string BandName(const WCHAR (&szName)[256]);

// The module's image preference: the list SetImagesPreference takes, built
// from the QDL registry texts of one firmware carrier index, and the current
// carrier read from the list GetImagesPreference answers.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

// Bytes of a hexadecimal text read as pairs of digits (either case); FALSE for
// a text of odd length or with another character.
BOOL HexTextToBytes(const std::u16string& text, std::vector<BYTE>* pBytes);

struct ImageIds {
  std::u16string modemImageId;  // hexadecimal
  std::u16string modemBuildId;
  std::u16string priImageId;    // hexadecimal
  std::u16string priBuildId;
};

// The list: count 2; type 0, the modem image id's bytes, the modem build id's
// length byte and single-byte characters; type 1, the PRI image id's bytes, its
// build id's length and characters. FALSE when an id is not hexadecimal or a
// build id is longer than its length byte can count.
BOOL BuildImagePreference(const ImageIds& ids, std::vector<BYTE>* pList);

// The current carrier's name from a preference list of `cbList` bytes: the
// letter four places after "UQSU" (searched from the third byte on) names it;
// "Unknown" without "UQSU"; empty for another letter.
std::u16string CarrierNameOfPreference(const BYTE* pList, size_t cbList);

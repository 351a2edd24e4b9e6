// The image-preference list and the current carrier it names.
#include "imagepref.h"

#include <cstring>

#include <orlotools.h>

namespace {

// Converts between registry texts and the module's binary image-preference list.
// BuildImagePreference decodes both hexadecimal ids and writes them with their counted build ids;
// CarrierNameOfPreference goes the other way and finds the carrier letter in such a list.
int HexDigit(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

BOOL AppendBuildId(const std::u16string& text, std::vector<BYTE>* pList) {
  if (text.size() > 0xFF) return FALSE;
  pList->push_back(static_cast<BYTE>(text.size()));
  for (char16_t ch : text) pList->push_back(static_cast<BYTE>(ch));
  return TRUE;
}

struct CarrierLetter {
  char letter;
  const char16_t* pszName;
};
const CarrierLetter kCarrierLetters[] = {
    {'O', u"Ostrel"}, {'N', u"Varnell"}, {'M', u"Tamsin"}, {'L', u"Pelorus"}, {'D', u"Brindle"},
};

}  // namespace

BOOL HexTextToBytes(const std::u16string& text, std::vector<BYTE>* pBytes) {
  pBytes->clear();
  if (text.size() % 2 != 0) return FALSE;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return FALSE;
    // The first digit is the high half: "3f" gives 3 * 16 + 15 = 63. Bytes decoded before a bad
    // pair stay in the output on FALSE.
    pBytes->push_back(static_cast<BYTE>(high << 4 | low));
  }
  return TRUE;
}

BOOL BuildImagePreference(const ImageIds& ids, std::vector<BYTE>* pList) {
  pList->clear();
  std::vector<BYTE> modemId, priId;
  // Both ids are decoded before anything is appended, so bad hexadecimal leaves the list empty; a
  // build id that is too long leaves it partly filled.
  if (!HexTextToBytes(ids.modemImageId, &modemId) || !HexTextToBytes(ids.priImageId, &priId)) return FALSE;
  pList->push_back(2);
  pList->push_back(ORLO_IMAGE_MODEM);
  pList->insert(pList->end(), modemId.begin(), modemId.end());
  if (!AppendBuildId(ids.modemBuildId, pList)) return FALSE;
  pList->push_back(ORLO_IMAGE_PRI);
  pList->insert(pList->end(), priId.begin(), priId.end());
  return AppendBuildId(ids.priBuildId, pList);
}

std::u16string CarrierNameOfPreference(const BYTE* pList, size_t cbList) {
  static const BYTE kMark[] = {'U', 'Q', 'S', 'U'};
  if (pList == nullptr) return u"Unknown";
  // For the bytes 2, 0, "UQSUN" the mark is found at 2 and the letter at 6 gives "Varnell".
  for (size_t at = 2; at + sizeof(kMark) <= cbList; ++at) {
    if (std::memcmp(pList + at, kMark, sizeof(kMark)) != 0) continue;
    // The list ends right after the mark, so there is no letter to read.
    if (at + 4 >= cbList) return u"";
    for (const CarrierLetter& row : kCarrierLetters) {
      if (pList[at + 4] == static_cast<BYTE>(row.letter)) return row.pszName;
    }
    return u"";
  }
  return u"Unknown";
}

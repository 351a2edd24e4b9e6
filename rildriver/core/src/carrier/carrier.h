// The carrier family: the carrier firmware switch and the carrier index that
// follows the carrier the modem reports.
#pragma once

#include <windows.h>

class CRadio;
class CRilHandle;

// Follows the carrier of the modem's carrier id: with dynamic carriers
// ("DynamicCarrierSupported") the id chooses the carrier index and the
// carrier logo; a changed index is stored, the carrier settings rewritten,
// 0x80000018 {previous, new} broadcast and the largest outgoing SMS length
// published. The banner name is refreshed in every case.
void UpdateCarrierFromModem(CRilHandle* pDevice, DWORD dwCarrierId);

// ---- the carrier firmware switch (firmware.cpp) ----

// The firmware key shared with the download driver and the carrier tools.
#define CARRIER_QDL_KEY u"Software\\Halvard Inc\\QDL"
// Room of the firmware path handed to the bridge, terminator included.
#define CARRIER_FW_PATH_CHARS 260u
// Room of the image-preference list the switch builds.
#define CARRIER_IMAGE_LIST_BYTES 256u
// Bytes of an image id (two hexadecimal digits a byte in the registry).
#define CARRIER_IMAGE_ID_BYTES 16u
// Longest text of the four image values (255 bytes with the terminator).
#define CARRIER_IMAGE_VALUE_CHARS 127u

// One byte from two hexadecimal digits, the first the high half (either
// case of a to f). A character that is not a hexadecimal digit counts as 0;
// callers check the digits first (IsHexDigit).
BYTE ParseHexByte(char chHigh, char chLow);
BOOL IsHexDigit(WCHAR ch);

// The images of one carrier as the registry keeps them.
typedef struct {
  WCHAR szModemImageId[CARRIER_IMAGE_VALUE_CHARS + 1];
  WCHAR szModemBuildId[CARRIER_IMAGE_VALUE_CHARS + 1];
  WCHAR szPriImageId[CARRIER_IMAGE_VALUE_CHARS + 1];
  WCHAR szPriBuildId[CARRIER_IMAGE_VALUE_CHARS + 1];
} CARRIER_IMAGES;

// The preference list {2, 0, modem id, build length, build id, 1, PRI id,
// build length, build id} into pbList (cbRoom bytes); the bytes used in
// *pcbList. FALSE, nothing promised in pbList, when an id is not 32
// hexadecimal digits, a build id holds a character beyond 8 bits or the list
// does not fit.
BOOL BuildCarrierImageList(const CARRIER_IMAGES* pImages, BYTE* pbList, DWORD cbRoom, DWORD* pcbList);

// The firmware folder of a carrier: the firmware location, a backslash and
// the carrier number. The location must be a handset path from the root
// ("\..."): no "." or ".." component, no colon, slash, control character or
// empty component (one trailing backslash is dropped). FALSE when the
// location is refused or the path does not fit cchPath characters.
BOOL BuildCarrierFirmwarePath(LPCWSTR pszLocation, BYTE bCarrier, LPWSTR pszPath, DWORD cchPath);

// The start-up's firmware carrier index: the index of the modem's carrier id
// (3 for id 2, 1 for id 5, 4 for id 30; nothing for other ids) is written as
// "CarrierIndex" into the existing QDL key, for the download driver's next
// load. When the module's image preference names the images of another index
// (the four image values of that index under the QDL key), that index is
// written instead: a switch whose reset failed leaves the module running one
// carrier's images and preferring another's, which it loads at its next
// reset. When "FirmwareLocation" names a folder that does not hold that
// index's images (amss.mbn and uqcn.mbn, in its folder or flat layout), the
// value is left as it is: the two values must keep naming images the download
// driver finds.
void WriteFirmwareCarrierIndex(CRadio* pRadio, DWORD dwCarrierId);

// The body of the carrier firmware switch (private IOCTL 0x8000).
class COrlo {
 public:
  // Switches the module to the images of the carrier (1, 2, 3 or 6): writes
  // "CarrierIndex", then either has the bridge download the carrier's folder
  // ("ForceFWDownload" non-zero or missing) or sets the carrier's image
  // preference and resets the module (power 3, 1000 ms, power 2). TRUE only
  // when the download or the preference and both power steps succeeded; a
  // refused preference leaves the module running as it is.
  static BOOL DoFirmwareUpgrade(CRadio* pRadio, BYTE bCarrier);
};

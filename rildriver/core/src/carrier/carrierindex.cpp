// The carrier index that follows the modem's carrier id.
#include <commonkit.h>
#include <kw_carrier.h>
#include <winfile.h>

#include "carrier/carrier.h"
#include "network/netbridge.h"
#include "radio.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "util.h"

namespace {

// Carrier id -> carrier index with dynamic carriers.
struct CARRIERIDROW {
  DWORD dwCarrierId;
  int nIndex;
};
// Ids are distinct, so at most one row matches. These indexes are not the firmware ones of
// FirmwareIndexOfCarrierId: id 2 gives 1 here but 3 there.
constexpr CARRIERIDROW kCarrierIds[] = {{1, 0}, {2, 1}, {5, 2}, {30, 3}};

const int kUnknownIndex = -1;
const int kGenericIndex = 0;

#define MAKER_ROOT u"Software\\Halvard Inc"
#define CARRIER_LOGO u"\\Windows\\carrierlogo.gif"
#define CARRIER_LOGO_OLD u"\\Windows\\carrierlogoold.gif"
#define SMS_TEXT_KEY u"Software\\Microsoft\\SMS\\TextShared"

// Moves the current logo aside, deletes it, then copies the one for nIndex. A failed step is
// logged and the next still runs. Only indexes 1 and 2 have a logo to copy.
void ReplaceCarrierLogo(int nIndex) {
  if (!MoveFileW(CARRIER_LOGO, CARRIER_LOGO_OLD)) KWLOG_W(u"Error in MoveFiler %d", (int)::GetLastError());
  // DeleteFileW refuses a read-only file, so the attributes are cleared first.
  if (!SetFileAttributesW(CARRIER_LOGO_OLD, FILE_ATTRIBUTE_NORMAL)) {
    KWLOG_W(u"Error in SetFileAttributes %d", (int)::GetLastError());
  }
  if (!DeleteFileW(CARRIER_LOGO_OLD)) KWLOG_W(u"Error in DeleteFile %d", (int)::GetLastError());
  const char16_t* pszLogo = nIndex == 2 ? u"\\Windows\\KWCarrier2.gif" : nIndex == 1 ? u"\\Windows\\KWCarrier1.gif" : NULL;
  // FALSE lets the copy overwrite a logo that the move could not shift.
  if (pszLogo && !CopyFileW(pszLogo, CARRIER_LOGO, FALSE)) {
    KWLOG_W(u"Error Copying File %s to carrierlogo.gif error %d", pszLogo, (int)::GetLastError());
  }
}

}  // namespace

void UpdateCarrierFromModem(CRilHandle* pDevice, DWORD dwCarrierId) {
  CRadio* pRadio = pDevice ? pDevice->GetRadio() : NULL;
  if (!pRadio) return;
  DWORD dwDynamic = 0;
  if (!GetRegistryDWORD(HKEY_CURRENT_USER, MAKER_ROOT, u"DynamicCarrierSupported", &dwDynamic)) {
    KWLOG_W(u"Failed to read dynamic carrier supported setting");
    dwDynamic = 0;
  }
  const int nCurrent = (int)GetCarrierIndex();
  // Stays the current index when dynamic carriers are off or the id has no row.
  int nCandidate = nCurrent;
  if (dwDynamic) {
    bool fKnown = false;
    for (const CARRIERIDROW& row : kCarrierIds) {
      if (row.dwCarrierId == dwCarrierId) {
        nCandidate = row.nIndex;
        fKnown = true;
      }
    }
    if (!fKnown) KWLOG_T(u"carrierID = %d, dwCarrierFromModem = %d", dwCarrierId, nCandidate);
    // Runs even when the index is unchanged, so the logo is copied again on each dynamic call.
    ReplaceCarrierLogo(nCandidate);
  }
  if (nCandidate == kUnknownIndex) {
    KWLOG_T(u"CarrierSuffix not defined, force it to GENERIC");
    nCandidate = kGenericIndex;
  }
  // The generic fallback counts as a change too: a current index of -1 with id 7 becomes 0, and
  // {0xFFFFFFFF, 0} is broadcast.
  if (nCandidate != nCurrent) {
    pDevice->SetCarrierIndex(nCandidate);
    ChangeCarrierIndex((DWORD)nCurrent, (DWORD)nCandidate);
    const DWORD rgdw[2] = {(DWORD)nCurrent, (DWORD)nCandidate};
    pDevice->BroadcastBlobNotification(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, rgdw, sizeof(rgdw));
    // Without this bridge function the length is skipped; a failure here does not undo the index
    // change.
    if (auto pfn = BridgeFn<PFN_VEKPRIGETMAXMOSMSLEN>(pRadio->GetModemApi().mpFnVekPriGetMaxMosmsLen)) {
      WORD wLength = 0;
      const DWORD rc = pfn(&wLength, NETWORK_MODEM_TIMEOUT_MS);
      if (rc != 0) {
        KWLOG_W(u"Fail to read moSMSMaxLen from the modem, rCode = %d", rc);
      } else if (!SetRegistryDWORD(HKEY_CURRENT_USER, SMS_TEXT_KEY, u"IS637MaxAsciiCharacters", wLength)) {
        KWLOG_W(u"Failed to write %s to the registry", u"IS637MaxAsciiCharacters");
      }
    }
  }
  pRadio->UpdateBannerName(nCandidate);
}

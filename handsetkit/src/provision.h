// The provisioning values the MSL, OTKSL, RTN and A-key pages edit: the field
// rules, the ProvisionInfo record a save sends, and the NV item 4 record.
//
// ProvisionInfo (kw_rildevspec.h) by field:
//   wField14 / szField16  MDN length in digits and MDN     (PROVISION_FIELD_1)
//   szField48             MCC, 3 digits                    (PROVISION_FIELD_2)
//   szField56             MNC (IMSI_11_12), 2 digits       (PROVISION_FIELD_4)
//   szField62 / szField70 MIN, first 3 and last 7 digits   (PROVISION_FIELD_8, _10)
//   wField86              slot cycle index, 0-7            (PROVISION_FIELD_20)
//   wField88              access overload class, 0-15      (PROVISION_FIELD_40)
//   wField108 / wField110 SID and NID                      (PROVISION_FIELD_100)
//   wField112             PRL version, read only           (PROVISION_FIELD_400)
#pragma once

#include <functional>

#include "commonkit.h"
#include "modulerestart.h"
#include "windows.h"

// MDN lengths the pages accept; any other reported length counts as 10.
inline constexpr DWORD kMdnLengthDefault = 10;
inline constexpr DWORD kMdnLengthLong = 11;
inline constexpr size_t kMdnSaveChars = 14;  // the most of the MDN field a save sends
inline constexpr size_t kMinChars = 10;
inline constexpr size_t kMinFirstChars = 3;
inline constexpr size_t kMccChars = 3;
inline constexpr size_t kMncChars = 2;
inline constexpr size_t kSidNidChars = 5;
inline constexpr DWORD kAccolcCount = 16;
inline constexpr DWORD kSlotCycleCount = 8;

// The presence masks of the saves.
inline constexpr DWORD kMslSaveMask = 0x7F;         // MDN, MCC, MNC, both MIN parts, slot cycle, ACCOLC
inline constexpr DWORD kMslSidNidMask = 0x100;      // added on carriers other than carrier index 1
inline constexpr DWORD kOtkslSaveMask = 0x19;       // MDN and both MIN parts

DWORD MdnLengthRule(DWORD dwReported);
// GetMDNLengthSupported with the 10/11 rule; *pdwLength keeps its value when
// the call fails, and is then put through the rule too.
void ReadMdnLength(DWORD* pdwLength);

// The fields of the MSL page that have a validity rule.
enum MslField { kFieldMdn, kFieldMin, kFieldMcc, kFieldMnc, kFieldSid, kFieldNid, kMslFieldCount };
// Every field takes decimal digits only: MDN its length, MIN 10, MCC 1 to 3,
// MNC 1 or 2, SID (0-32767) and NID (0-65535) up to 5, empty counting as 0.
BOOL IsFieldValid(MslField field, LPCWSTR pszText, DWORD dwMdnLength);
BOOL IsDigits(LPCWSTR pszText);
// Save is offered when MDN, MIN, MCC and MNC are valid on carrier index 1,
// and all six on the other carriers.
BOOL IsMslSaveAllowed(const BOOL rgbValid[kMslFieldCount], LONG nCarrier);

// The record the MSL and RTN pages share (the OTKSL page has its own).
ProvisionInfo& SharedProvisionInfo();

// What the MSL page's fields hold when it saves.
struct MslInput {
  LPCWSTR pszMdn;
  LPCWSTR pszMin;
  LPCWSTR pszMcc;
  LPCWSTR pszMnc;
  LPCWSTR pszSid;
  LPCWSTR pszNid;
  DWORD dwAccolc;
  DWORD dwSlotCycle;
  DWORD dwMdnLength;
};
// Fills the record for an MSL save: size, presence mask (kMslSaveMask, with
// kMslSidNidMask on carriers other than carrier index 1) and the fields the
// mask names. The ESN and everything the mask leaves out keep what the record
// held.
void BuildMslRecord(const MslInput& input, LONG nCarrier, ProvisionInfo* pInfo);
// The same for an OTKSL save (MDN and MIN only, kOtkslSaveMask).
void BuildOtkslRecord(LPCWSTR pszMdn, LPCWSTR pszMin, DWORD dwMdnLength, ProvisionInfo* pInfo);
// The MIN as the page shows it: first part followed by the second.
void FormatMin(const ProvisionInfo& info, LPWSTR pszMin, size_t cchMin);

// The fields a save sent (the presence mask of `sent`) that the module does
// not hold as sent, by name ("MDN", "MIN", "MCC", "MNC", "SID", "NID",
// "access overload class", "slot cycle index"), joined by ", " into pszNames
// (empty when it holds them all). A field the read-back does not name in its
// mask is not held. Numbers are compared as numbers ("31" is MCC 031).
void FieldsNotHeld(const ProvisionInfo& sent, const ProvisionInfo& held, LPWSTR pszNames, size_t cchNames);

// What the MSL and OTKSL pages tell the user (their owner is the page): the
// record could not be read (so nothing can be saved).
void ShowProvisionReadFailure(HWND hPage);

// A page that opened while the module was away (its record unread): the page
// says so, and reads the record through its wait once the module is back;
// then *pRecord becomes what the module holds and `shown(bRead)` puts it on
// the page (a record that still cannot be read is told, as at the opening).
void ReadRecordOnceBack(HWND hPage, ModuleWait* pWait, ProvisionInfo* pRecord,
                        const std::function<void(BOOL bRead)>& shown);

// One read of what the module holds: into *pInfo when it is read (untouched
// otherwise), as a step of a page's wait for the module.
ReadStep ReadProvision(ProvisionInfo* pInfo);

// A save of the MSL or OTKSL page, from the check of the SPC (the module
// forgets it when it restarts, as it does after every commit) to the message
// that ends it. `sent` goes to the module; then the record is read back
// (through the page's wait, once the module is back while it restarts: the
// page answers its user meanwhile) and every field the save sent is checked:
// the message says "saved" only when the module holds them all, and
// otherwise names the fields it keeps its own values for, or that the module
// was restarting. *pRecord, the page's record (what the module held when last
// read), becomes what the module holds, and `show` puts it on the page before
// the user is told (the record stays when nothing could be read). A save the
// module was not ready for sends nothing: the page shows its record and says
// so, then reads the module once it is back. `ended` runs once the user has
// been told (at once, or once the module is back), with FALSE when the module
// was restarting under the save: the user is asked to save again. A page
// left meanwhile stops its wait, and nothing more of the save runs.
void RunProvisionSave(HWND hPage, ModuleWait* pWait, const ProvisionInfo& sent, ProvisionInfo* pRecord,
                      const std::function<void()>& show, const std::function<void(BOOL bEnded)>& ended);

// The A-key page's second value: 1 to 8 decimal digits, at most 16777215.
inline constexpr size_t kSecondValueChars = 8;
inline constexpr DWORD kSecondValueMax = 0xFFFFFF;
BOOL ParseSecondValue(LPCWSTR pszText, DWORD* pdwValue);
// NV item 4 as the second-value save writes it: 12 bytes.
inline constexpr DWORD kNvItemSecondValue = 4;
inline constexpr DWORD kNvItem4Bytes = 12;
void BuildNvItem4(DWORD dwValue, BYTE rgbRecord[kNvItem4Bytes]);

// The A-key: exactly 26 characters.
inline constexpr size_t kAuthKeyChars = 26;

// The menu tables of the main list.
#include "menutables.h"

#include "dialcode.h"
#include "pageindex.h"

namespace {

// S and A are both 1, so only the column tells them apart: S goes third, A fourth. In these tables
// A stands only in rows that also have S.
constexpr DWORD S = 1;  // needsSpc
constexpr DWORD A = 1;  // alwaysCheckSpc

// Rows show in the list in table order. The main window keeps each row's address as the item's
// lParam and reads it back on selection, so the rows must outlive the list.
const MenuRow kPelorusMainVoice[] = {
    {u"Network", kPageNetwork, 0, 0},
    {u"Finger", kPageFinger, 0, 0},
    {u"EVDO", kPageEvdo, 0, 0},
    {u"Loopback", kPageLoopback, 0, 0},
    {u"AuthKey", kPageAuthKey, S, 0},
    {u"RTN", kPageRtn, S, 0},
    {u"System", kPageSystem, S, 0},
    {u"PassThruMode", kPagePassThru, 0, 0},
    {u"GPS Settings", kPageGpsSettings, S, A},
    {u"GPS Data", kPageGpsData, S, 0},
    {u"Bandwidth Meter", kPageBwMeter, 0, 0},
    {u"Configuration", kPageConfig, 0, 0},
};

const MenuRow kPelorusMainNoVoice[] = {
    {u"RTN", kPageRtn, S, 0},
    {u"System", kPageSystem, S, 0},
};

// No row here asks for the SPC.
const MenuRow kGsmMainVoice[] = {
    {u"2G", kPageGsm2G, 0, 0},
    {u"3G", kPageGsm3G, 0, 0},
    {u"Band", kPageGsmBand, 0, 0},
    {u"Version Info", kPageVersionInfo, 0, 0},
};

const MenuRow kGsmMainNoVoice[] = {
    {u"Version Info", kPageVersionInfo, 0, 0},
};

// Serves devices with and without voice alike, so a row added here shows on both.
const MenuRow kGenericMain[] = {
    {u"Network", kPageNetwork, 0, 0},
    {u"Finger", kPageFinger, 0, 0},
    {u"EVDO", kPageEvdo, 0, 0},
    {u"Loopback", kPageLoopback, 0, 0},
    {u"AuthKey", kPageAuthKey, S, 0},
    {u"Activation", kPageActivation, S, 0},
    {u"Simple IP", kPageSimpleIp, S, A},
    {u"Packet Data profile", kPageUsername, S, A},
    {u"Advanced", kPageAdvanced, S, 0},
    {u"PassThruMode", kPagePassThru, 0, 0},
    {u"System", kPageSystem, S, 0},
    {u"GPS Settings", kPageGpsSettings, S, A},
    {u"GPS Data", kPageGpsData, S, 0},
    {u"Bandwidth Meter", kPageBwMeter, 0, 0},
};

// The same 14 pages and flags as kGenericMain, but Advanced comes before Packet Data profile.
const MenuRow kBrindleEngineeringVoice[] = {
    {u"Network", kPageNetwork, 0, 0},
    {u"Finger", kPageFinger, 0, 0},
    {u"EVDO", kPageEvdo, 0, 0},
    {u"Loopback", kPageLoopback, 0, 0},
    {u"AuthKey", kPageAuthKey, S, 0},
    {u"Activation", kPageActivation, S, 0},
    {u"Simple IP", kPageSimpleIp, S, A},
    {u"Advanced", kPageAdvanced, S, 0},
    {u"Packet Data profile", kPageUsername, S, A},
    {u"PassThruMode", kPagePassThru, 0, 0},
    {u"System", kPageSystem, S, 0},
    {u"GPS Settings", kPageGpsSettings, S, A},
    {u"GPS Data", kPageGpsData, S, 0},
    {u"Bandwidth Meter", kPageBwMeter, 0, 0},
};

const MenuRow kBrindleEngineeringNoVoice[] = {
    {u"Activation", kPageActivation, S, 0},
    {u"Packet Data profile", kPageUsername, S, A},
    {u"System", kPageSystem, S, 0},
};

// MSL opens kPageActivation, the page other tables call Activation; only the label differs.
const MenuRow kPelorusDataVoice[] = {
    {u"Packet Data profile", kPageUsername, S, A},
    {u"Advanced", kPageAdvanced, S, 0},
    {u"MSL", kPageActivation, S, 0},
    {u"VOCODER", kPageVocoder, S, 0},
};

// kPelorusDataVoice without its VOCODER row; a change to a shared row belongs in both.
const MenuRow kPelorusDataNoVoice[] = {
    {u"Packet Data profile", kPageUsername, S, A},
    {u"Advanced", kPageAdvanced, S, 0},
    {u"MSL", kPageActivation, S, 0},
};

const MenuRow kGenericData[] = {
    {u"Simple IP", kPageSimpleIp, S, A},
    {u"Packet Data profile", kPageUsername, S, A},
    {u"Advanced", kPageAdvanced, S, 0},
};

// {entry, carrier, table with voice, table without voice}; generic main
// serves carriers 0, 3 and -1 alike.
struct MenuChoice {
  LONG nEntry;
  LONG nCarrier;
  MenuTable voice;
  MenuTable noVoice;
};
// Takes the row count from the array's type, so a table can grow without a count to update. The
// result points at the array and copies no row.
template <size_t N>
constexpr MenuTable T(const MenuRow (&rows)[N]) {
  return MenuTable{rows, N};
}
// Each pair of entry and carrier stands here once, as the search stops at the first match.
const MenuChoice kMenuChoices[] = {
    {kEntryMainMenu, kCarrierPelorus, T(kPelorusMainVoice), T(kPelorusMainNoVoice)},
    {kEntryMainMenu, kCarrierGsm, T(kGsmMainVoice), T(kGsmMainNoVoice)},
    {kEntryMainMenu, kCarrierGeneric, T(kGenericMain), T(kGenericMain)},
    {kEntryMainMenu, kCarrierRuim, T(kGenericMain), T(kGenericMain)},
    {kEntryMainMenu, kCarrierUnknown, T(kGenericMain), T(kGenericMain)},
    {kEntryEngineering, kCarrierBrindle, T(kBrindleEngineeringVoice), T(kBrindleEngineeringNoVoice)},
    {kEntryDataMenu, kCarrierPelorus, T(kPelorusDataVoice), T(kPelorusDataNoVoice)},
    {kEntryDataMenu, kCarrierGeneric, T(kGenericData), T(kGenericData)},
};

}  // namespace

// Entry and carrier must both match exactly; voice then picks between that line's two tables. For
// example, kEntryMainMenu with kCarrierGsm and bVoice FALSE gives the single Version Info row.
MenuTable SelectMenuTable(LONG nEntry, LONG nCarrier, BOOL bVoice) {
  for (const MenuChoice& choice : kMenuChoices)
    if (choice.nEntry == nEntry && choice.nCarrier == nCarrier) return bVoice ? choice.voice : choice.noVoice;
  // An unlisted pair gets zero rows, so the caller's loop adds nothing and the main list stays
  // empty.
  return MenuTable{nullptr, 0};
}

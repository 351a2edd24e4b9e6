// Converters between OrloApi's enumerations and the bridge's own numbering.
#include "commonkit.h"
#include "vekstatus.h"

// Maps OrloApi values to the bridge's numbers and back through tables, switches and short row
// scans. OrloOperatingModeTable serves both directions of the operating-mode conversion, so a
// changed row affects both. Inputs without a mapping get a fixed fallback value, and the
// preferred-mode converters also report them through an optional flag.
const DWORD OrloOperatingModeTable[7] = {VEK_POWER_FULL, VEK_POWER_RF_OFF, VEK_POWER_FULL,       VEK_POWER_OFFLINE,
                                         VEK_POWER_RESET, VEK_POWER_OFF,   VEK_POWER_SYSTEM_OFF};

namespace {

struct SessionTypeRow {
  DWORD bit;
  DWORD group;
};
// OMA-DM session type bit and group of outside session types 0..5.
constexpr SessionTypeRow kOmaDmSessionTypes[6] = {{1, 1}, {2, 1}, {4, 1}, {4, 2}, {2, 3}, {1, 3}};

struct ValueRow {
  ULONG from;
  DWORD to;
};
constexpr ValueRow kDataBearerTech[] = {{3, 1}, {4, 3}, {6, 2}, {7, 4}, {8, 5}, {9, 6}};
// The inverse of what ConvertOrlo2VekNvPrefOpMode computes: 5 reads as 3 there and 3 becomes 5
// here. Change the two together.
constexpr ValueRow kVek2OrloPrefMode[] = {{3, 5}, {4, 0}, {9, 9}, {10, 17}};

}  // namespace

// The argument is ignored: each reason becomes 0.
DWORD ConvertOrlo2VekCallEndReason(ULONG) { return 0; }

// The argument is ignored here too, and the result is fixed at 30.
DWORD ConvertOrlo2VekPktSessionEndReason(ULONG) { return 30; }

void ConvertOrlo2VekOMADMSessionType(ULONG type, DWORD* pSessionTypeBit, DWORD* pSessionTypeGroup) {
  DWORD bit = 0, group = 0;
  // This test guards the table index. Type 3 gives bit 4 and group 2, while 6 and above give 0 for
  // both outputs.
  if (type >= 6) {
    KWLOG_C(u"SessionType out of range = %d", type);
  } else {
    bit = kOmaDmSessionTypes[type].bit;
    group = kOmaDmSessionTypes[type].group;
  }
  if (pSessionTypeBit != nullptr) *pSessionTypeBit = bit;
  if (pSessionTypeGroup != nullptr) *pSessionTypeGroup = group;
}

DWORD ConvertOrlo2VekOMADMSessionState(DWORD group, ULONG state) {
  switch (state) {
    case 1:
      return 1282;
    case 2:
      return 1283;
    case 3:
      return 1025;
    case 4:
      KWLOG_C(u"Maximum Device Initiated OMADM retry exceeded");
      return 1284;
    case 5:  // completed
      // Groups 1, 2 and 3 give 256, 257 and 258; another group gives 0. This is the one state
      // whose result depends on the group.
      return group >= 1 && group <= 3 ? 255 + group : 0;
    default:
      return 1;
  }
}

DWORD ConvertOrlo2VekOperatingMode(ULONG mode) {
  // Modes 0 to 6 index the table; anything above is logged and reads as a reset.
  if (mode >= 7) {
    KWLOG_C(u"Out of range operatingMode = %d", mode);
    return VEK_POWER_RESET;
  }
  return OrloOperatingModeTable[mode];
}

// The inverse of the table: the first outside mode that reads back as the Vek
// mode. PowerReset (2) is the outside reset (4), which reads back as 2; the
// module restarts and comes back online.
ULONG ConvertVek2OrloOperatingMode(DWORD mode) {
  // VEK_POWER_FULL stands at positions 0 and 2, and the ascending scan settles on 0. A mode that
  // is not in the table falls through to 4.
  for (BYTE i = 0; i < 7; ++i) {
    if (OrloOperatingModeTable[i] == mode) return i;
  }
  return 4;
}

DWORD ConvertOrlo2VekGSMServiceStatus(ULONG state) {
  switch (state) {
    // States 0 and 2 share the result 2, which unsupported states get as well.
    case 0:
    case 2:
      KWLOG_C(u"Debug: ConvertOrlo2VekGSMServiceStatus, regState == searching");
      return 2;
    case 1:
      return 0;
    case 3:
      return 4;
    case 4:
      return 9;
    default:
      KWLOG_C(u"Unsupported regState = %d", state);
      return 2;
  }
}

DWORD ConvertOrlo2VekDomainAttach(ULONG first, ULONG second) {
  // Any nonzero value counts as attached. The results are 2 for both, 0 for the first alone, 1 for
  // the second alone and 3 for neither.
  const bool firstAttached = first != 0;
  const bool secondAttached = second != 0;
  if (firstAttached && secondAttached) return 2;
  if (firstAttached) return 0;
  if (secondAttached) return 1;
  return 3;
}

DWORD ConvertOrlo2VekDataBearerTech(ULONG tech) {
  // Values missing from the rows, such as 5, are logged and give 0, which no row uses as a result.
  for (const ValueRow& row : kDataBearerTech) {
    if (row.from == tech) return row.to;
  }
  KWLOG_C(u"Not recognized dataBearerTech = %d", tech);
  return 0;
}

BYTE ConvertOrlo2VekNvPrefOpMode(ULONG pref, BOOL* pNotSupported) {
  BOOL notSupported = FALSE;
  BYTE result = 0;
  // The two lowest bits are the technology and the rest is the protocol: 17 splits into technology
  // 1 and protocol 16, which gives 10. Technology 0 gives 4 whatever the protocol bits are.
  const ULONG technology = pref & 3;
  KWLOG_C(u"ConvertOrlo2VekNvPrefOpMode uPrefMode = %lu   uTechnology = %lu", pref, technology);
  if (technology == 0) {
    result = 4;
  } else if (technology == 1) {
    // The protocol is compared as a whole, not bit by bit, so 13 (technology 1, protocol 12) is
    // not supported.
    const ULONG protocol = pref & ~3u;
    KWLOG_C(u"ConvertOrlo2VekNvPrefOpMode uProtocol = %lu", protocol);
    if (protocol == 4) {
      result = 3;
    } else if (protocol == 8) {
      result = 9;
    } else if (protocol == 16) {
      result = 10;
    } else {
      KWLOG_C(u"Pref Mode protocol= %lu Not supported", protocol);
      notSupported = TRUE;
    }
  } else {
    KWLOG_C(u"Pref Mode Technology = %lu Not supported", technology);
    notSupported = TRUE;
  }
  if (pNotSupported != nullptr) *pNotSupported = notSupported;
  return result;
}

ULONG ConvertVek2OrloNvPrefOpMode(DWORD mode, BOOL* pNotSupported) {
  BOOL notSupported = FALSE;
  ULONG result = 0;
  bool found = false;
  for (const ValueRow& row : kVek2OrloPrefMode) {
    if (row.from == mode) {
      result = row.to;
      found = true;
      break;
    }
  }
  // The flag is needed because 0 is also the proper result for mode 4.
  if (!found) {
    KWLOG_C(u"Pref mode not supported by Orlo = %d", mode);
    notSupported = TRUE;
  }
  if (pNotSupported != nullptr) *pNotSupported = notSupported;
  KWLOG_C(u"Orlo Pref mode = %u", result);
  return result;
}

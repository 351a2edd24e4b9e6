// Enumeration and selection of the modem module (the air server), detection
// of its wireless technology, and the module's information record.
#include <cstdio>
#include <cstring>

#include "atport.h"
#include "bridgestate.h"
#include "commonkit.h"
#include "smsslot.h"
#include "veknotify.h"

namespace {

// Upper limit of technology queries in one selection; there is no pause between them.
constexpr int kTechnologyRounds = 4;
constexpr DWORD kRegTextChars = 259;
constexpr DWORD kAirServerEntrySize = sizeof(VEK_STRUCT_AirServer);
// The caller's list must have room for its count and one entry.
constexpr DWORD kMinListSize = offsetof(VEK_STRUCT_AirServerList, aServers) + sizeof(VEK_STRUCT_AirServer);
// Size of the name buffer with its terminator, so at most 19 characters of a name are used.
constexpr BYTE kDeviceIdChars = 20;

// A REG_SZ value of at most kRegTextChars characters, as narrow text.
bool ReadRegText(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, WCHAR (&wszText)[kRegTextChars + 1]) {
  HKEY hKey = nullptr;
  // On this path wszText is left untouched, so a caller may read it only after a true result.
  if (RegOpenKeyExW(hRoot, pszPath, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
  DWORD dwType = 0;
  // The size is in bytes and leaves out the last element of the array. Registry text may be stored
  // without a terminator, so the zero fill and the final write below guarantee one.
  DWORD cbData = kRegTextChars * sizeof(WCHAR);
  std::memset(wszText, 0, sizeof(wszText));
  const LONG result = RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(wszText), &cbData);
  RegCloseKey(hKey);
  wszText[kRegTextChars] = u'\0';
  // A value longer than the buffer fails here too, because the query then returns ERROR_MORE_DATA;
  // other types, REG_EXPAND_SZ included, are refused.
  return result == ERROR_SUCCESS && dwType == REG_SZ;
}

}  // namespace

// Finds the module through the DeviceID text in the registry, not by asking the device, and
// reports at most one entry. The caller must set dwSize of the list beforehand. The list is
// checked last, so without an accepted device the result is VEK_RCODE_FAILED even for a NULL list.
VEKAPI VEK_RCODE VekGetAvailAirServers(VEK_STRUCT_AirServerList* pList) {
  KWLOG_T(u"VekGetAvailAirServers");
  if (!g_VekOrloDll.IsInitialized()) {
    KWLOG_C(u"Failed to read Device ID, error = %d", GetLastError());
    return VEK_RCODE_FAILED;
  }
  WCHAR wszDeviceId[kRegTextChars + 1];
  if (!ReadRegText(HKEY_CURRENT_USER, KW_MAKER_ROOT, u"DeviceID", wszDeviceId)) {
    KWLOG_C(u"Failed to read Device ID, error = %d", GetLastError());
    return VEK_RCODE_FAILED;
  }
  CHAR szDeviceId[kRegTextChars + 1] = {};
  WideCharToMultiByte(CP_ACP, 0, wszDeviceId, -1, szDeviceId, sizeof(szDeviceId) - 1, nullptr, nullptr);
  unsigned int vid = 0, pid = 0;
  const CHAR* pszIds = std::strstr(szDeviceId, "VID_");
  // Both numbers are hexadecimal and both must be read: "VID_1A2B&PID_3C4D" gives 0x1A2B and
  // 0x3C4D, while "VID_1A2B" alone converts one field and resets both to 0. The match is
  // case-sensitive.
  if (pszIds == nullptr || std::sscanf(pszIds, "VID_%x&PID_%x", &vid, &pid) != 2) vid = pid = 0;
  KWLOG_T(u"Vid = 0x%x, Pid = 0x%x", vid, pid);

  if (vid != VEK_VID_MODULE_MAKER || !IsAcceptedDeviceId(pid)) {
    KWLOG_C(u"Vid = %d and Pid = %d, do not match", vid, pid);
    return VEK_RCODE_FAILED;
  }
  if (pList == nullptr || pList->dwSize < kMinListSize) return VEK_RCODE_BAD_ARGUMENT;
  pList->dwCount = 1;
  pList->aServers[0].dwDeviceId = pid;

  // The bridge's own copy is rebuilt only on success; after a failure it keeps what it held
  // before.
  std::memset(&g_stAirServerList, 0, sizeof(g_stAirServerList));
  g_stAirServerList.dwSize = sizeof(VEK_STRUCT_AirServerList);
  g_stAirServerList.dwCount = 1;
  g_stAirServerList.aServers[0].dwSize = kAirServerEntrySize;
  g_stAirServerList.aServers[0].dwDeviceId = pid;
  return VEK_RCODE_OK;
}

// Connects to the module and then sets up the shared state that depends on its technology. The
// order matters: the technology must be known before the AT port or the CDMA message slot is
// prepared. Of the caller's record only dwDeviceId is used.
VEKAPI VEK_RCODE VekSelectAirServer(VEK_STRUCT_AirServer* pServer) {
  if (!g_VekOrloDll.IsInitialized()) {
    KWLOG_C(u"API not initialized");
    return VEK_RCODE_NOT_STARTED;
  }
  if (pServer == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  KWLOG_T(u"VekSelectAirServer deviceID = 0x%x", pServer->dwDeviceId);
  if (!IsAcceptedDeviceId(pServer->dwDeviceId)) {
    KWLOG_C(u"modembridge do not handle deviceID = %i yet", pServer->dwDeviceId);
    return VEK_RCODE_BAD_ARGUMENT;
  }

  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.Connect());
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"VekSelectAirServer returning: %d", rc);
    return rc;
  }
  g_VekOrloDll.SetDeviceRemovalCallback(DeviceRemovalCallback);

  DWORD tech = VEK_WIRELESSTECH_Unknown;
  // Starting from Unknown guarantees one query, and the first known answer ends the loop. Each
  // round also publishes its answer in g_dwWirelessTech, so after four failures that holds
  // Unknown.
  for (int round = 0; round < kTechnologyRounds && tech == VEK_WIRELESSTECH_Unknown; ++round) {
    tech = g_VekOrloDll.GetWirelessTech();
    g_dwWirelessTech.store(tech);
    BYTE rtre[2] = {0, 0};
    // Becomes 1 only when the call returns 0 and the first byte is 1; a failed call gives 0
    // whatever the bytes hold. The value of the last round stays.
    g_bRuimConfigured = g_VekOrloDll.GetRTREConfig(&rtre[0], &rtre[1]) == 0 && rtre[0] == 1 ? 1 : 0;
  }
  if (tech == VEK_WIRELESSTECH_Unknown) {
    KWLOG_C(u"*****Could not determine wireless technology*****");
    return VEK_RCODE_FAILED;
  }

  g_VekNotify.Add(VEK_NOTIFY_Power, 0);

  // The result of the revision query is not checked, so clearing first keeps texts of an earlier
  // selection from surviving a query that writes nothing.
  std::memset(g_szAppRevision, 0, sizeof(g_szAppRevision));
  std::memset(g_szBootRevision, 0, sizeof(g_szBootRevision));
  std::memset(g_szPriRevision, 0, sizeof(g_szPriRevision));
  g_VekOrloDll.GetFirmwareRevisions(VEK_REVISION_SIZE, g_szAppRevision, VEK_REVISION_SIZE, g_szBootRevision,
                                    VEK_REVISION_SIZE, g_szPriRevision);
  g_szAppRevision[VEK_REVISION_SIZE - 1] = '\0';
  g_szBootRevision[VEK_REVISION_SIZE - 1] = '\0';
  g_szPriRevision[VEK_REVISION_SIZE - 1] = '\0';
  KWLOG_T(u"PRI version is = %S", g_szPriRevision);

  // Trouble with the AT port is only logged: the selection still succeeds, and g_bCmeNumeric and
  // g_dwPinType keep their earlier values if the port does not open.
  if (tech == VEK_WIRELESSTECH_Gsm) {
    WCHAR wszPort[kRegTextChars + 1];
    if (!ReadRegText(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"ComPort", wszPort)) {
      KWLOG_C(u"Cannot open Registry for AT port");
    } else {
      KWLOG_T(u"AT port = %s", wszPort);
      // Lives to the end of this block, and so spans both the opening and the command.
      CVekATPortHold hold(g_ATPortInstance);
      g_ATPortInstance.OpenDefault(wszPort);
      if (g_ATPortInstance.IsOpen()) {
        CHAR szReply[VEK_AT_BUFFER_SIZE] = {};
        // AT+CMEE=1 makes the module report errors as numeric +CME ERROR codes; the flag records
        // whether that was accepted. The PIN type is set in either case.
        if (g_ATPortInstance.SendCommand("AT+CMEE=1", szReply, sizeof(szReply))) {
          KWLOG_T(u"Mobile Termination Error Values set to Numeric");
          g_bCmeNumeric = 1;
        } else {
          KWLOG_C(u"Failed to set Mobile Termination Error Values to Numeric");
          g_bCmeNumeric = 0;
        }
        g_dwPinType = 1;
      } else {
        KWLOG_C(u"AT Port Initialize failed");
      }
    }
  } else if (tech == VEK_WIRELESSTECH_Cdma) {
    vsms::ClearStoredForSelection();
    if (g_bRuimConfigured) g_dwPinType = 1;
  }
  return rc;
}

// Reports the technology found by the last selection without querying it again, so
// VekSelectAirServer should come first. The name is asked from the connected module.
VEKAPI VEK_RCODE VekGetAirServerInfo(VEK_STRUCT_AirServer stServer, VEK_STRUCT_AirServerInfo* pInfo) {
  KWLOG_T(u"VekGetAirServerInfo");
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  if (!IsAcceptedDeviceId(stServer.dwDeviceId)) {
    KWLOG_C(u"modembridge do not handle deviceID = %i yet", stServer.dwDeviceId);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  if (pInfo == nullptr) return VEK_RCODE_BAD_ARGUMENT;

  CHAR szName[kDeviceIdChars] = {};
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.GetConnectedDeviceID(kDeviceIdChars, szName));
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"Failed to get additional device information, rCode = %d", rc);
    return rc;
  }
  szName[kDeviceIdChars - 1] = '\0';
  const int length = static_cast<int>(strnlen(szName, kDeviceIdChars - 1));
  // With an explicit length MultiByteToWideChar adds no terminator, and a length of 0 is an error,
  // hence the guard. A 6-character name normally returns 6 and the terminator goes to index 6; a
  // failed conversion returns 0 and leaves an empty name.
  const int written = length > 0 ? MultiByteToWideChar(CP_ACP, 0, szName, length, pInfo->wszName,
                                                       VEK_AIRSERVER_NAME_CHARS - 1)
                                 : 0;
  pInfo->wszName[written > 0 ? written : 0] = u'\0';
  pInfo->dwClass = 0;
  pInfo->dwInterface = 3;
  pInfo->dwWirelessTech = g_dwWirelessTech.load();
  KWLOG_T(u"Name: %s - Class: %i - Interface: %i - Technology: %i", pInfo->wszName, pInfo->dwClass,
          pInfo->dwInterface, pInfo->dwWirelessTech);
  return rc;
}

// Shared by the tests of the bridge's GSM/UMTS functions: a started bridge
// with a GSM module selected, subscriptions, the air server the GSM functions
// look at, and a search of the whole log.
#pragma once

#include <string>

#include "bridge_test_support.h"
#include "vekgsm.h"

namespace bridgetest {

inline void Subscribe(std::initializer_list<DWORD> ids) {
  for (DWORD id : ids) ASSERT_EQ(VekNotify(id, 8000), VEK_RCODE_OK) << id;
}

// The air-server list as enumeration leaves it, with one module.
inline void UseAirServer(DWORD dwDeviceId) {
  std::memset(&g_stAirServerList, 0, sizeof(g_stAirServerList));
  g_stAirServerList.dwSize = sizeof(g_stAirServerList);
  g_stAirServerList.dwCount = dwDeviceId != 0 ? 1 : 0;
  g_stAirServerList.aServers[0].dwSize = sizeof(VEK_STRUCT_AirServer);
  g_stAirServerList.aServers[0].dwDeviceId = dwDeviceId;
}

// Whether any line of the handset's log holds `text`.
inline bool LogContains(const std::u16string& text) { return logtest::LogText().find(text) != std::u16string::npos; }

// A bridge started against a GSM/UMTS module.
class GsmBridgeTest : public BridgeTest {
 protected:
  void SetUp() override { Start(orlo::Technology::Gsm); }
};

}  // namespace bridgetest

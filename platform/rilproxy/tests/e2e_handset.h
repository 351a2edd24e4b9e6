// The handset of the host layer's end-to-end tests: the radio driver over the
// simulated CDMA module, with voice, data and short messages. A request waits
// up to ten minutes of the handset's clock for its answer (the tests run the
// clock ten times as fast, and a loaded machine takes its time).
#pragma once

#include <string>

namespace e2e {

// The registry text of that handset, with `extra` keys and values after it.
inline std::string CdmaHandset(const std::string& extra = "") {
  return "HandsetRegistry 1\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
         "\"TimeoutAPIDefault\"=dword:927c0\n"
         "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
         "\"Dll\"=\"radiocore.dll\"\n"
         "\"Prefix\"=\"RIL\"\n"
         "\"Index\"=dword:1\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
         "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
         "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
         // Voice (0x80), data (0x8300) and short messages (0x800000), received
         // (0x20000) and sent (0x10000).
         "\"FeaturesSupported\"=dword:00838383\n"
         "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
         "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
         "\"Technology\"=\"CDMA\"\n" +
         extra;
}

}  // namespace e2e

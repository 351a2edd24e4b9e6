// A stand-in for modembridge in the activation program's unit tests
// ("provtest_bridge.dll"): it exports every name the program binds; the 23
// the program calls answer from a script and record each call, and the test
// raises notification records through the callback the program registered.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include <vekbridge.h>

#define FAKE_BRIDGE_MODULE u"provtest_bridge.dll"

struct FakeBridgeScript {
  VEK_RCODE rcStartup = VEK_RCODE_OK;
  VEK_RCODE rcAvailAirServers = VEK_RCODE_OK;
  DWORD dwDevices = 1;
  VEK_RCODE rcSelect = VEK_RCODE_OK;
  VEK_RCODE rcInfo = VEK_RCODE_OK;
  DWORD dwTechnology = VEK_WIRELESSTECH_Cdma;
  VEK_RCODE rcRegister = VEK_RCODE_OK;
  int nNotReadyAnswers = 0;  // VekIsModemReady answers 5 this many times first
  VEK_RCODE rcModel = VEK_RCODE_OK;
  std::string model = "QX4100";
  VEK_RCODE rcActivationStatus = VEK_RCODE_OK;
  WORD wActivated = 1;
  VEK_RCODE rcOriginate = VEK_RCODE_OK;
  VEK_RCODE rcStartSession = VEK_RCODE_OK;
  DWORD dwStartFailed = 0;  // written to VekStartOMADMSession's flag
  VEK_RCODE rcCancel = VEK_RCODE_OK;
  VEK_RCODE rcOmaEx = VEK_RCODE_OK;  // every OMA extension call
  VEK_RCODE rcReset = VEK_RCODE_OK;
  WORD wRetry = 0;       // OMA extension session info: retry number (at 8)
  WORD wRetryLimit = 0;  // and retry limit (at 4)
};

// One call as the stand-in received it.
struct FakeBridgeCall {
  std::string name;
  DWORD dwArg = 0;       // the first number or byte argument, where there is one
  std::u16string text;   // the activation code of VekSetCallOriginateCmd
};

struct FakeBridge {
  std::mutex lock;  // guards everything below
  FakeBridgeScript script;
  std::vector<FakeBridgeCall> calls;
  PFN_VEK_NOTIFY_CALLBACK callback = nullptr;

  void Reset() {
    std::lock_guard<std::mutex> guard(lock);
    script = FakeBridgeScript{};
    calls.clear();
    callback = nullptr;
  }
  std::vector<FakeBridgeCall> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
  std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const FakeBridgeCall& call : Calls()) names.push_back(call.name);
    return names;
  }
  // Hands the record to the registered callback on the caller's thread;
  // false when none is registered.
  bool Raise(const VekNotifyVariant& record) {
    PFN_VEK_NOTIFY_CALLBACK pfn = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock);
      pfn = callback;
    }
    if (pfn == nullptr) return false;
    pfn(&record);
    return true;
  }
};

// The stand-in's one instance (exported by the module).
extern "C" FakeBridge* FakeBridge_Instance();

// A voice dial's road through the handset - RIL_Dial through the RIL proxy,
// the driver's command thread and the bridge to the simulated module, which
// answers at once; the module's call events back through the bridge and the
// driver's dispatch to the connected notification at the client - against
// the host layer's bare event handoff between two threads, measured in the
// same run. Each call is hung up, and the driver and the module are back to
// no call, outside the timed part. Read the figures as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <commonkit.h>
#include <host/devmgr.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <ril.h>

#include "roundtrip_baseline.h"

namespace {

namespace orlo = host::orloapi;

const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "\"FeaturesSupported\"=dword:00008383\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"NetworkType\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"GSM\"\n"
    "\"Model\"=\"QX4100\"\n";
const ULONG kRadioGsm = 4;
const char kNumber[] = "5551234";

// What the program heard: connects and disconnects counted, answers by
// command id. Waits are bounded in real time so that a lost event ends the
// run with an error instead of a hang.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  bool up = false;
  unsigned connects = 0;
  unsigned disconnects = 0;
  std::map<HRESULT, std::pair<DWORD, DWORD>> answers;  // code, blob size

  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), pred);
  }
  // The result code of command `id`, 0 when it is refused or not answered.
  DWORD AnswerTo(HRESULT id, DWORD* size = nullptr) {
    if (id <= 0) return 0;
    std::pair<DWORD, DWORD> answer{0, 0};
    WaitFor([&] {
      auto it = answers.find(id);
      if (it == answers.end()) return false;
      answer = it->second;
      answers.erase(it);
      return true;
    });
    if (size) *size = answer.second;
    return answer.first;
  }
  unsigned Connects() {
    std::lock_guard<std::mutex> lock(mutex);
    return connects;
  }
  unsigned Disconnects() {
    std::lock_guard<std::mutex> lock(mutex);
    return disconnects;
  }
};

Heard g_heard;
HRIL g_ril = nullptr;
HANDLE g_presence = nullptr;
bool g_ready = false;

void OnResult(DWORD dwCode, HRESULT hrCmdID, const void*, DWORD cbData, DWORD_PTR) {
  {
    std::lock_guard<std::mutex> lock(g_heard.mutex);
    g_heard.answers[hrCmdID] = {dwCode, cbData};
  }
  g_heard.changed.notify_all();
}

void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR) {
  {
    std::lock_guard<std::mutex> lock(g_heard.mutex);
    if (dwCode == RIL_NOTIFY_CONNECT) ++g_heard.connects;
    if (dwCode == RIL_NOTIFY_DISCONNECT) ++g_heard.disconnects;
    if (dwCode == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED && cbData >= sizeof(RILEQUIPMENTSTATE)) {
      RILEQUIPMENTSTATE state;
      std::memcpy(&state, lpData, sizeof(state));
      if (state.dwEqState == RIL_EQSTATE_FULL && (state.dwReadyState & RIL_READYSTATE_INITIALIZED)) g_heard.up = true;
    }
  }
  g_heard.changed.notify_all();
}

// Hangs the call up and waits until neither the driver nor the module has a
// call left: a dial placed while the last call is still leaving the driver's
// table would be answered by that call's end.
bool HangUpAndSettle() {
  const unsigned disconnects = g_heard.Disconnects();
  if (g_heard.AnswerTo(RIL_Hangup(g_ril)) != RIL_RESULT_OK) return false;
  if (!g_heard.WaitFor([&] { return g_heard.disconnects > disconnects; })) return false;
  for (int i = 0; i < 2000; ++i) {
    DWORD size = 1;
    if (g_heard.AnswerTo(RIL_GetCallList(g_ril), &size) != RIL_RESULT_OK) return false;
    if (size == 0 && orlo::ActiveCalls().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The handset booted once for the whole run, the module's GSM session up and
// registered, and one call placed and ended.
bool Boot(std::string* error) {
  host::registry::Reset();
  if (!host::registry::LoadText(kHandset, error)) return false;
  orlo::Reset();
  orlo::SetAnswerDelay(0);
  g_presence = CreateEventW(nullptr, TRUE, FALSE, u"activelow_vekmdmreset_signal");
  ResetEvent(g_presence);
  host::devmgr::StartBuiltins();
  if (RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, 0, &g_ril) != S_OK) {
    *error = "RIL_Initialize failed";
    return false;
  }
  SetEvent(g_presence);
  if (!g_heard.WaitFor([] { return g_heard.up; })) {
    *error = "the modem session did not come up";
    return false;
  }
  // The bridge registers the module's callbacks as the session comes up.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!orlo::IsRegistered(orlo::Callback::CallInfo) || !orlo::IsRegistered(orlo::Callback::SignalStrength)) {
    if (std::chrono::steady_clock::now() > giveUp) {
      *error = "the module's callbacks were not registered";
      return false;
    }
    std::this_thread::yield();
  }
  // The module's signal reports carry its registration; until the driver has
  // heard one a dial is answered "no carrier".
  DWORD code = RIL_RESULT_NOCARRIER;
  for (int i = 0; i < 200 && code == RIL_RESULT_NOCARRIER; ++i) {
    orlo::RaiseSignalStrength(i % 2 ? -60 : -100, kRadioGsm);
    code = g_heard.AnswerTo(RIL_Dial(g_ril, kNumber, RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE));
  }
  if (code != RIL_RESULT_OK || !HangUpAndSettle()) {
    *error = "no call could be placed";
    return false;
  }
  return true;
}

void Shutdown() {
  if (g_ril) RIL_Deinitialize(g_ril);
  host::devmgr::StopAll();
  if (g_presence) CloseHandle(g_presence);
  orlo::Reset();
  host::registry::Reset();
}

void BM_VoiceDialToConnected(benchmark::State& state) {
  if (!g_ready) {
    state.SkipWithError("the handset did not boot");
    return;
  }
  std::vector<double> samples;
  samples.reserve(state.max_iterations);
  for (auto _ : state) {
    const unsigned connects = g_heard.Connects();
    const auto start = std::chrono::steady_clock::now();
    const HRESULT dial = RIL_Dial(g_ril, kNumber, RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE);
    const bool connected = g_heard.WaitFor([&] { return g_heard.connects > connects; });
    samples.push_back(roundtrip::MicrosecondsSince(start));
    state.PauseTiming();
    if (!connected || g_heard.AnswerTo(dial) != RIL_RESULT_OK) {
      state.SkipWithError("the dial did not connect");
      break;
    }
    if (!HangUpAndSettle()) {
      state.SkipWithError("the hang-up did not end the call");
      break;
    }
    state.ResumeTiming();
  }
  roundtrip::ReportMedian(state, samples);
}
// Each call leaves the driver's call table after a pause of its own (outside
// the timed part): a fixed count keeps the run short.
BENCHMARK(BM_VoiceDialToConnected)->UseRealTime()->Iterations(40);

// Baseline: a bare event to another thread and an event back.
void BM_BaselineEventHandoff(benchmark::State& state) { roundtrip::BaselineEventHandoff(state); }
BENCHMARK(BM_BaselineEventHandoff)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string error;
  g_ready = Boot(&error);
  if (!g_ready) std::fprintf(stderr, "%s\n", error.c_str());
  benchmark::RunSpecifiedBenchmarks();
  Shutdown();
  benchmark::Shutdown();
  return 0;
}

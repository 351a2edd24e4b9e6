// A driver notification's road to linkwarden's window handler - the module's
// emergency-mode event through the bridge and the driver, the RIL proxy's
// delivery to linkwarden's RIL client, and the client's send to the main
// window on the program's own thread - against the proxy's own delivery of the
// same notification to a bare callback, measured in the same run. Read the
// figures as a ratio: what the client and the window add to the proxy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/devmgr.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <ril.h>

#include "app.h"
#include "handset_boot.h"
#include "mainframe.h"
#include "roundtrip_baseline.h"

namespace {

namespace orlo = host::orloapi;
using namespace linkwarden;

// An event set from another thread and waited for with a bound in real time.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned count = 0;
  void Raise() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++count;
    }
    changed.notify_all();
  }
  unsigned Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
  }
  bool WaitBeyond(unsigned seen) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return count > seen; });
  }
};

Signal g_bare;      // the bare callback heard the notification
Signal g_handler;   // linkwarden's window handler was given it
bool g_ready = false;

void OnResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR) {}
void OnNotify(DWORD dwCode, const void*, DWORD, DWORD_PTR) {
  if (dwCode == RIL_NOTIFY_EMERGENCYMODEENTERED) g_bare.Raise();
}

// One emergency-mode event of the module; the time until `signal` goes up.
void Measure(benchmark::State& state, Signal& signal) {
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const unsigned seen = signal.Count();
    const auto start = std::chrono::steady_clock::now();
    orlo::RaiseSystemSelectionPref(1);
    if (!signal.WaitBeyond(seen)) {
      state.SkipWithError("the notification did not arrive");
      break;
    }
    samples.push_back(roundtrip::MicrosecondsSince(start));
  }
  roundtrip::ReportMedian(state, samples);
}

// Baseline: the proxy's delivery to a bare callback.
void BM_NotificationToBareCallback(benchmark::State& state) {
  if (!g_ready) {
    state.SkipWithError("the handset did not boot");
    return;
  }
  HRIL hRil = nullptr;
  if (RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, 0, &hRil) != S_OK) {
    state.SkipWithError("RIL_Initialize failed");
    return;
  }
  Measure(state, g_bare);
  RIL_Deinitialize(hRil);
}
BENCHMARK(BM_NotificationToBareCallback)->UseRealTime();

// linkwarden's main window: the handler is entered with the client's message.
class TimedFrame : public CMainFrame {
 public:
  LRESULT WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_MODEM_EMERGENCY_ENTERED) {
      g_handler.Raise();
      return 0;
    }
    return CMainFrame::WndProc(hWnd, uMsg, wParam, lParam);
  }
};

void BM_NotificationToLinkwardenWindow(benchmark::State& state) {
  if (!g_ready) {
    state.SkipWithError("the handset did not boot");
    return;
  }
  CResultList results;
  CRilProxy proxy;
  CRasApi ras;
  const RegisteredMessageSet messages(kProgramLinkwarden);
  TimedFrame frame;
  CLINKWARDENApp app(results, messages, frame, proxy, ras);
  // The program's main thread: its hidden window and message loop.
  DWORD mainThread = 0;
  Signal started;
  std::thread program([&] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &CMainFrame::ClassProc;
    windowClass.lpszClassName = u"LinkwardenBench";
    RegisterClassW(&windowClass);
    frame.Bind(&app, &messages);
    frame.m_hWnd = CreateWindowExW(0, u"LinkwardenBench", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    app.m_Modem.Init(frame.m_hWnd);
    mainThread = GetCurrentThreadId();
    started.Raise();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    app.m_Modem.Deinit();
    DestroyWindow(frame.m_hWnd);
  });
  if (!started.WaitBeyond(0)) {
    state.SkipWithError("the main window did not start");
  } else {
    Measure(state, g_handler);
  }
  PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
  program.join();
  UnregisterClassW(u"LinkwardenBench", nullptr);
}
BENCHMARK(BM_NotificationToLinkwardenWindow)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  g_ready = benchhandset::Boot(&error);
  if (!g_ready) std::fprintf(stderr, "boot failed: %s\n", error.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  benchhandset::Shutdown();
  return g_ready ? 0 : 1;
}

// CVekOrloDll released while another thread calls through it: the release
// waits for the call in flight and refuses new ones; it gives up, leaving the
// object bound, when the call does not end in time or when the releasing
// thread is itself in a call; a call after the release answers 1 and reaches
// nothing. The host clock is moved by hand: the release's wait is seen as a
// timed waiter, never guessed from a window of time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <host/clock.h>

#include "orlo_test_support.h"

using namespace orlotest;

namespace {

// The module function a held call runs in: it says it is inside and returns
// only once released.
HANDLE g_hInside = NULL;
HANDLE g_hRelease = NULL;
std::atomic<int> g_entered{0};
ULONG HeldGetSessionState(ULONG* pState) {
  ++g_entered;
  SetEvent(g_hInside);
  WaitForSingleObject(g_hRelease, INFINITE);
  if (pState) *pState = 1;
  return 0;
}

// The module function a call runs in that releases the object from inside.
CVekOrloDll* g_pSelfReleased = nullptr;
HMODULE g_hSelfDetach = NULL;
ULONG SelfDetachingGetPower(ULONG* pPower) {
  g_hSelfDetach = g_pSelfReleased->Detach();
  if (pPower) *pPower = 0;
  return 0;
}

class BindingRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    host::orloapi::Reset();
    ASSERT_EQ(OrloApiReferences(), 0u) << "a previous test left OrloApi loaded";
    host::clock::SetManual();
    g_hInside = CreateEventW(NULL, FALSE, FALSE, NULL);
    g_hRelease = CreateEventW(NULL, TRUE, FALSE, NULL);
    g_entered = 0;
  }
  void TearDown() override {
    SetEvent(g_hRelease);
    if (m_caller.joinable()) m_caller.join();
    if (m_releaser.joinable()) m_releaser.join();
    CloseHandle(g_hInside);
    CloseHandle(g_hRelease);
    host::clock::SetReal();
    host::orloapi::Reset();
  }

  // A call through the object on its own thread, held in the module until
  // released; returns once it is inside.
  void StartHeldCall(CVekOrloDll* pDll) {
    pDll->mpFnGetSessionState = HeldGetSessionState;
    m_caller = std::thread([this, pDll] {
      ULONG state = 0;
      m_callStatus = pDll->GetSessionState(&state);
    });
    ASSERT_EQ(WaitForSingleObject(g_hInside, kGuardMs), WAIT_OBJECT_0);
  }
  // The release on its own thread; returns once it waits on the host clock.
  void StartRelease(CVekOrloDll* pDll) {
    const size_t waiters = host::clock::TimedWaiters();
    m_releaser = std::thread([this, pDll] {
      m_hDetached = pDll->Detach();
      m_released = true;
    });
    ASSERT_TRUE(host::clock::WaitForTimedWaiters(waiters + 1, kGuardMs)) << "the release does not wait";
  }

  // Real-time guard of the test's own waits; never relied on running out.
  static constexpr DWORD kGuardMs = 60000;
  std::thread m_caller;
  std::thread m_releaser;
  std::atomic<ULONG> m_callStatus{99};
  std::atomic<HMODULE> m_hDetached{NULL};
  std::atomic<bool> m_released{false};
};

TEST_F(BindingRelease, TheReleaseWaitsForTheCallInFlightAndRefusesNewOnes) {
  CVekOrloDll dll;
  ASSERT_TRUE(dll.Initialize());
  ASSERT_NO_FATAL_FAILURE(StartHeldCall(&dll));
  ASSERT_NO_FATAL_FAILURE(StartRelease(&dll));

  // Waiting: nothing unbound yet, and a new call is refused unmade.
  EXPECT_FALSE(m_released.load());
  EXPECT_EQ(SetMembers(dll).size(), kOrloBoundFunctionCount);
  host::orloapi::ClearCalls();
  ULONG power = 0;
  EXPECT_EQ(dll.GetPower(&power), 1u);
  ULONG state = 0;
  EXPECT_EQ(dll.GetSessionState(&state), 1u);
  EXPECT_EQ(g_entered.load(), 1);
  EXPECT_TRUE(host::orloapi::Calls().empty());

  // The call ends: the release goes on and unbinds the object.
  SetEvent(g_hRelease);
  m_caller.join();
  m_releaser.join();
  EXPECT_EQ(m_callStatus.load(), 0u);
  ASSERT_NE(m_hDetached.load(), nullptr);
  FreeLibrary(m_hDetached.load());
  EXPECT_FALSE(dll.IsInitialized());
  EXPECT_TRUE(SetMembers(dll).empty());
  EXPECT_EQ(OrloApiReferences(), 0u);
  EXPECT_EQ(dll.GetPower(&power), 1u);
}

TEST_F(BindingRelease, ACallThatDoesNotEndInTimeLeavesTheObjectBound) {
  CVekOrloDll dll;
  ASSERT_TRUE(dll.Initialize());
  ASSERT_NO_FATAL_FAILURE(StartHeldCall(&dll));
  ASSERT_NO_FATAL_FAILURE(StartRelease(&dll));
  host::clock::Advance(CVekOrloDll::kCallsInFlightWaitMs);
  m_releaser.join();
  EXPECT_EQ(m_hDetached.load(), nullptr);
  EXPECT_TRUE(dll.IsInitialized());
  EXPECT_EQ(SetMembers(dll).size(), kOrloBoundFunctionCount);
  EXPECT_EQ(OrloApiReferences(), 1u);
  // Calls are let through again.
  ULONG power = 0;
  host::orloapi::ClearCalls();
  dll.GetPower(&power);
  EXPECT_EQ(host::orloapi::CallsTo("GetPower").size(), 1u) << "the call did not reach the module";
  SetEvent(g_hRelease);
  m_caller.join();
  EXPECT_EQ(m_callStatus.load(), 0u);
}

TEST_F(BindingRelease, AReleaseFromInsideACallLeavesTheObjectBound) {
  CVekOrloDll dll;
  ASSERT_TRUE(dll.Initialize());
  g_pSelfReleased = &dll;
  g_hSelfDetach = NULL;
  dll.mpFnGetPower = SelfDetachingGetPower;
  ULONG power = 7;
  EXPECT_EQ(dll.GetPower(&power), 0u);
  EXPECT_EQ(g_hSelfDetach, nullptr);
  EXPECT_TRUE(dll.IsInitialized());
  EXPECT_EQ(SetMembers(dll).size(), kOrloBoundFunctionCount);
  EXPECT_EQ(dll.GetPower(&power), 0u);  // the call is let through again
  g_pSelfReleased = nullptr;
}

TEST_F(BindingRelease, StopCallsWaitsAsTheReleaseDoesAndDetachThenUnbindsAtOnce) {
  CVekOrloDll dll;
  ASSERT_TRUE(dll.Initialize());
  ASSERT_NO_FATAL_FAILURE(StartHeldCall(&dll));
  const size_t waiters = host::clock::TimedWaiters();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] { stopped = dll.StopCalls(CVekOrloDll::kCallsInFlightWaitMs); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(waiters + 1, kGuardMs));
  ULONG power = 0;
  EXPECT_EQ(dll.GetPower(&power), 1u) << "a call while the calls stop";
  SetEvent(g_hRelease);
  stopper.join();
  m_caller.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_TRUE(dll.IsInitialized());
  HMODULE hHeld = dll.Detach();
  ASSERT_NE(hHeld, nullptr);
  FreeLibrary(hHeld);
  EXPECT_TRUE(SetMembers(dll).empty());
}

}  // namespace

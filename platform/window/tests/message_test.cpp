// Messages: posting and retrieval order, sending across threads, time-outs on
// the hand-run clock, broadcasts, registered messages and timers.
#include <atomic>
#include <chrono>
#include <cstring>

#include "host/testing.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

class MessageTest : public WmTest {};

TEST_F(MessageTest, PostedMessagesComeInOrderThenQuit) {
  HWND hwnd = MakeWindow();
  PostMessageW(hwnd, WM_USER + 1, 1, 0);
  PostMessageW(hwnd, WM_USER + 2, 2, 0);
  PostQuitMessage(7);
  PostMessageW(hwnd, WM_USER + 3, 3, 0);
  MSG msg;
  std::vector<UINT> got;
  while (GetMessageW(&msg, nullptr, 0, 0)) got.push_back(msg.message);
  // The quit message waits until no posted message is left.
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  // GetMessageW returns 0 for the quit message but still fills msg, so its exit code can be read
  // after the loop.
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
  // The quit message is handed out once; a second look must not find it again.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(MessageTest, PeekFiltersByWindowAndRange) {
  HWND a = MakeWindow();
  HWND b = MakeWindow();
  HWND child = MakeWindow(u"", WS_CHILD, a, 1);
  PostMessageW(b, WM_USER + 1, 0, 0);
  PostMessageW(child, WM_USER + 2, 0, 0);
  PostMessageW(a, WM_USER + 9, 0, 0);
  MSG msg;
  // The message for b was posted first but lies outside a's windows, so the child's, posted before
  // a's own, is the first match. PM_NOREMOVE leaves it in the queue for the count below.
  ASSERT_TRUE(PeekMessageW(&msg, a, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, child);  // a's filter takes its children's messages too
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 10, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 9));
  int left = 0;
  while (PeekMessageW(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE)) ++left;
  // Those of b and the child remain: the look without removal took nothing, and the range filter
  // removed only WM_USER + 9.
  EXPECT_EQ(left, 2);
}

TEST_F(MessageTest, PostThreadMessageReachesTheThreadAndUnknownThreadsFail) {
  MSG msg;
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 3, 4, 5));
  // A window filter of -1 picks only messages that belong to no window, which is how a thread
  // message arrives.
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 4u);
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(0xDEAD0, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST_F(MessageTest, AFullQueueRefusesMorePosts) {
  HWND hwnd = MakeWindow();
  // The failing post ends the loop before the increment, so `posted` is exactly the number
  // accepted. The bound of 20000 ends the loop if the queue had no limit.
  int posted = 0;
  while (PostMessageW(hwnd, WM_USER, 0, 0) && posted < 20000) ++posted;
  EXPECT_EQ(posted, 10000);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  DestroyWindow(hwnd);  // its waiting messages go with it
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
}

TEST_F(MessageTest, SendToAnotherThreadIsHandledOnTheOwnersThread) {
  UiThread ui;
  HWND hwnd = nullptr;
  // A window belongs to the thread that creates it, so it has to be made inside Run for the send
  // below to cross threads.
  ui.Run([&] { hwnd = MakeWindow(u"Remote"); });
  ASSERT_NE(hwnd, nullptr);
  Journal::Get().SetHook([](HWND, UINT msg, WPARAM wParam, LPARAM, bool* handled) -> LRESULT {
    if (msg != WM_USER + 10) return 0;
    *handled = true;
    return static_cast<LRESULT>(wParam * 2);
  });
  EXPECT_EQ(SendMessageW(hwnd, WM_USER + 10, 21, 0), 42);
  const auto received = Journal::Get().Of(WM_USER + 10);
  ASSERT_EQ(received.size(), 1u);
  // The doubled value alone would also come from a direct call; the recorded thread shows where
  // the procedure really ran.
  EXPECT_EQ(received[0].thread, ui.Id());
  EXPECT_NE(received[0].thread, GetCurrentThreadId());
  // Only the owning thread may destroy a window, hence the trip back through Run.
  ui.Run([&] { DestroyWindow(hwnd); });
}

TEST_F(MessageTest, AWaitingSenderStillAnswersWhatIsSentToIt) {
  UiThread ui;
  HWND remote = nullptr;
  HWND local = MakeWindow(u"Local");
  ui.Run([&] { remote = MakeWindow(u"Remote"); });
  // The remote window, while handling our message, sends one back to us.
  Journal::Get().SetHook([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM, bool* handled) -> LRESULT {
    if (msg == WM_USER + 20 && hwnd == remote) {
      *handled = true;
      // Runs on the remote thread while the test thread waits in its own send. The value goes 4,
      // then 4 * 10 = 40 from the local window, then 40 + 1 = 41.
      return SendMessageW(local, WM_USER + 21, wParam, 0) + 1;
    }
    if (msg == WM_USER + 21 && hwnd == local) {
      *handled = true;
      return static_cast<LRESULT>(wParam) * 10;
    }
    return 0;
  });
  // If the waiting sender did not handle incoming sends, each thread would wait for the other and
  // this call would not return.
  EXPECT_EQ(SendMessageW(remote, WM_USER + 20, 4, 0), 41);
  const auto back = Journal::Get().Of(WM_USER + 21);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].thread, GetCurrentThreadId());
  ui.Run([&] { DestroyWindow(remote); });
}

TEST_F(MessageTest, SendMessageTimeoutTimesOutOnTheHandRunClock) {
  host::testing::ManualClock clock;
  // A window whose thread is busy and reads no message.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND busy = nullptr;
  HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    busy = MakeWindow(u"Busy");
    SetEvent(created);
    // Keeps the owner from reading messages until the test allows it, so the send stays in the
    // queue past its time-out.
    WaitForSingleObject(release, INFINITE);
    host::window::PumpMessages();
    DestroyWindow(busy);
  });
  WaitForSingleObject(created, INFINITE);
  std::atomic<bool> done{false};
  // Starts at 99 so that the 0 expected later proves the call wrote the result on failure.
  DWORD_PTR result = 99;
  BOOL ok = TRUE;
  DWORD error = 0;
  std::thread sender([&] {
    ok = static_cast<BOOL>(SendMessageTimeoutW(busy, WM_USER + 30, 0, 0, SMTO_NORMAL, 4000, &result));
    // The last error belongs to the thread that made the call, so it has to be saved here and not
    // read by the test thread.
    error = GetLastError();
    done = true;
  });
  // Goes to one millisecond before the deadline, where the sender must still be waiting. The next
  // step makes 3999 + 1 = 4000, and the deadline itself already counts as passed.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 3999));
  EXPECT_FALSE(done.load());
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 1));
  sender.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 0u);
  // Only now does the owner pump its messages. Had the timed-out record stayed in the queue, the
  // journal would show it after the join.
  SetEvent(release);
  owner.join();
  // The message was taken back: the busy window never saw it.
  EXPECT_TRUE(Journal::Get().Of(WM_USER + 30).empty());
  CloseHandle(release);
  CloseHandle(created);
}

// A receiver that is busy with a sent message until the test releases it.
class BusyReceiver {
 public:
  // Both events are manual-reset: once released, the handler no longer blocks, and setting the
  // event again in the destructor does no harm. The hook captures `this`, so the message must not
  // reach the hook after the object is gone.
  explicit BusyReceiver(UINT msg) : m_msg(msg) {
    m_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Journal::Get().SetHook([this](HWND, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
      if (msg != m_msg) return 0;
      *handled = true;
      // Tells the test that the message has left the queue and is being handled, so a time-out
      // from here on can no longer take it back.
      SetEvent(m_entered);
      WaitForSingleObject(m_release, INFINITE);
      // Reads what lParam points to only now, after the sender gave up.
      if (m_read) m_seen = m_read(lParam);
      m_returned = true;
      return static_cast<LRESULT>(wParam) + 1;
    });
    m_ui.Run([&] { m_hwnd = MakeWindow(u"Busy receiver"); });
  }
  // The release comes first, because Run needs the UI thread, which may still be held in the
  // handler. The handles are closed last, when the window that could use them is gone.
  ~BusyReceiver() {
    SetEvent(m_release);
    m_ui.Run([&] { DestroyWindow(m_hwnd); });
    CloseHandle(m_entered);
    CloseHandle(m_release);
  }
  HWND Hwnd() const { return m_hwnd; }
  void WaitEntered() { WaitForSingleObject(m_entered, INFINITE); }
  // Lets the handler go on and waits until it has returned.
  void Release() {
    SetEvent(m_release);
    // The empty task can run only once the UI thread is out of the handler, so m_seen and
    // m_returned are final when Run comes back.
    m_ui.Run([] {});
  }
  // Called on the UI thread with the message's lParam; set it before sending. Left empty, the
  // handler does not look at lParam.
  std::function<std::string(LPARAM)> m_read;
  std::string m_seen;
  std::atomic<bool> m_returned{false};

 private:
  UINT m_msg;
  HANDLE m_entered;
  HANDLE m_release;
  HWND m_hwnd = nullptr;
  // Declared last and therefore destroyed first, while the members used by the handler still
  // exist.
  UiThread m_ui;
};

TEST_F(MessageTest, SendMessageTimeoutGivesUpOnAReceiverThatIsStillRunning) {
  host::testing::ManualClock clock;
  BusyReceiver receiver(WM_USER + 32);
  DWORD_PTR result = 99;
  BOOL ok = TRUE;
  DWORD error = 0;
  std::thread sender([&] {
    ok = static_cast<BOOL>(SendMessageTimeoutW(receiver.Hwnd(), WM_USER + 32, 5, 0, SMTO_NORMAL, 4000, &result));
    error = GetLastError();
  });
  // Without this wait the time-out could strike while the message is still queued, which is the
  // case of the previous test and not this one.
  receiver.WaitEntered();  // the receiver is handling it
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(4000));
  sender.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 0u);
  // The handler cannot end before Release, so this shows that the sender came back without waiting
  // for it.
  EXPECT_FALSE(receiver.m_returned.load());  // still running when the sender gave up
  receiver.Release();
  EXPECT_TRUE(receiver.m_returned.load());
  // Its late answer went nowhere; the next send is answered as usual.
  Journal::Get().SetHook([](HWND, UINT msg, WPARAM wParam, LPARAM, bool* handled) -> LRESULT {
    *handled = msg == WM_USER + 33;
    return *handled ? static_cast<LRESULT>(wParam) * 3 : 0;
  });
  // The new hook answers 7 * 3 = 21. The value 6 from the late handler (5 + 1) must not turn up
  // here, and the clock stands still, so the send cannot time out.
  EXPECT_TRUE(SendMessageTimeoutW(receiver.Hwnd(), WM_USER + 33, 7, 0, SMTO_NORMAL, 4000, &result));
  EXPECT_EQ(result, 21u);
}

TEST_F(MessageTest, DataHandedAcrossThreadsOutlivesTheSendersTimeOut) {
  struct Case {
    const char* name;
    bool copyData;  // WM_COPYDATA, else SendMessageTimeoutWithCopy
  };
  for (const Case& c : {Case{"copy with the message", false}, Case{"WM_COPYDATA", true}}) {
    SCOPED_TRACE(c.name);
    host::testing::ManualClock clock;
    const UINT msg = c.copyData ? static_cast<UINT>(WM_COPYDATA) : static_cast<UINT>(WM_USER + 34);
    BusyReceiver receiver(msg);
    // Runs only after the sender's copy is overwritten and freed, so a correct text can come only
    // from the data held by the message record.
    receiver.m_read = [&c](LPARAM lParam) {
      // Relies on the terminator, which is why the sender passes size() + 1 bytes in this case.
      // WM_COPYDATA carries its length in cbData and goes without one.
      if (!c.copyData) return std::string(reinterpret_cast<const char*>(lParam));
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      return std::to_string(cds->dwData) + ":" + std::string(static_cast<const char*>(cds->lpData), cds->cbData);
    };
    std::thread sender([&] {
      // The sender's data lives on the heap only as long as the sender waits.
      auto text = std::make_unique<std::string>("RIL_NOTIFY_SUPSERVICEDATA");
      DWORD_PTR result = 0;
      if (c.copyData) {
        // The record lives on the heap as well as the text, so both levels of pointer go stale
        // when the sender leaves. The value 6520 shows that dwData travels along.
        auto cds = std::make_unique<COPYDATASTRUCT>(COPYDATASTRUCT{6520, static_cast<DWORD>(text->size()), text->data()});
        EXPECT_FALSE(SendMessageTimeoutW(receiver.Hwnd(), msg, 0, reinterpret_cast<LPARAM>(cds.get()), SMTO_NORMAL,
                                         4000, &result));
      } else {
        EXPECT_FALSE(host::window::SendMessageTimeoutWithCopy(receiver.Hwnd(), msg, 0, text->c_str(), text->size() + 1,
                                                              SMTO_NORMAL, 4000, &result));
      }
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
      // Overwriting before the release makes a wrong pointer visible: freed memory often still
      // holds its old bytes, and the test would then pass by luck.
      text->assign(text->size(), 'x');  // and is overwritten, then freed
    });
    receiver.WaitEntered();
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(4000));
    sender.join();
    // Must follow the join; released earlier, the handler could read the data while the sender
    // still owns it, or answer before the time-out.
    receiver.Release();
    EXPECT_EQ(receiver.m_seen, c.copyData ? "6520:RIL_NOTIFY_SUPSERVICEDATA" : "RIL_NOTIFY_SUPSERVICEDATA");
  }
}

TEST_F(MessageTest, ACopyHandedToAWindowOfTheSameThreadOrInTimeIsAnswered) {
  HWND local = MakeWindow();
  Journal::Get().SetHook([](HWND, UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
    if (msg != WM_USER + 35) return 0;
    *handled = true;
    // -1 marks a null lParam and keeps it apart from a text of length 0.
    return lParam == 0 ? -1 : static_cast<LRESULT>(std::strlen(reinterpret_cast<const char*>(lParam)));
  });
  DWORD_PTR result = 0;
  // Five bytes are the four letters and the terminator; strlen in the receiver needs that last
  // byte and gives 4.
  EXPECT_TRUE(host::window::SendMessageTimeoutWithCopy(local, WM_USER + 35, 0, "abcd", 5, SMTO_NORMAL, 4000, &result));
  EXPECT_EQ(result, 4u);
  EXPECT_TRUE(host::window::SendMessageTimeoutWithCopy(local, WM_USER + 35, 0, nullptr, 0, SMTO_NORMAL, 4000, &result));
  // The negative answer is widened to an unsigned result, so the comparison has to convert -1 in
  // the same way.
  EXPECT_EQ(result, static_cast<DWORD_PTR>(-1));
  UiThread ui;
  HWND remote = nullptr;
  ui.Run([&] { remote = MakeWindow(); });
  // The same call across threads: the answer 3 shows that the copy also reaches a window with
  // another owner.
  EXPECT_TRUE(host::window::SendMessageTimeoutWithCopy(remote, WM_USER + 35, 0, "xyz", 4, SMTO_NORMAL, 4000, &result));
  EXPECT_EQ(result, 3u);
  ui.Run([&] { DestroyWindow(remote); });
}

TEST_F(MessageTest, SendMessageTimeoutDeliversWhenTheOwnerAnswersInTime) {
  // With the clock standing still the 4000 ms cannot run out, so a slow machine does not make this
  // test fail.
  host::testing::ManualClock clock;
  UiThread ui;
  HWND hwnd = nullptr;
  ui.Run([&] { hwnd = MakeWindow(); });
  Journal::Get().SetHook([](HWND, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
    *handled = msg == WM_USER + 31;
    return *handled ? 5 : 0;
  });
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(hwnd, WM_USER + 31, 0, 0, SMTO_ABORTIFHUNG, 4000, &result));
  EXPECT_EQ(result, 5u);
  ui.Run([&] { DestroyWindow(hwnd); });
}

TEST_F(MessageTest, ASenderWaitingOnAThreadThatEndsGetsAFailure) {
  HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE sending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND hwnd = nullptr;
  std::thread owner([&] {
    hwnd = MakeWindow();
    SetEvent(created);
    // The owner starts to end only when the send is about to begin. The window may be gone before
    // the message is queued or while it waits there; both orders must give 0.
    WaitForSingleObject(sending, INFINITE);
    // Ends without reading its messages.
  });
  WaitForSingleObject(created, INFINITE);
  std::thread sender([&] {
    SetEvent(sending);
    SetLastError(0);
    // Sent without a time-out, so if the ending thread left its queued messages unanswered, the
    // join below would hang.
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 40, 0, 0), 0);
  });
  owner.join();
  sender.join();
  EXPECT_FALSE(IsWindow(hwnd));
  CloseHandle(created);
  CloseHandle(sending);
}

TEST_F(MessageTest, BroadcastReachesEveryTopLevelWindowAndNoChild) {
  UiThread ui;
  HWND visible = MakeWindow(u"Visible");
  HWND hidden = MakeWindow(u"Hidden", 0);
  HWND child = MakeWindow(u"Child", WS_CHILD | WS_VISIBLE, visible, 5);
  // An owner does not make a window a child: this popup is top-level and must be reached. A window
  // made under HWND_MESSAGE is not part of broadcasts.
  HWND owned = CreateWindowExW(0, RecorderClass(), u"Owned", WS_POPUP, 0, 0, 1, 1, visible, nullptr, nullptr, nullptr);
  HWND messageOnly =
      CreateWindowExW(0, RecorderClass(), u"MessageOnly", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  HWND remote = nullptr;
  ui.Run([&] { remote = MakeWindow(u"Remote"); });
  const UINT msg = RegisterWindowMessageW(u"WM_TEST_BROADCAST");
  // Posted and not sent, so each thread sees the message only when it reads its own queue. That is
  // why both threads have to pump before the journal is read.
  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, msg, 1, 2));
  host::window::PumpMessages();
  ui.Run([] {});  // the remote thread has read its queue
  std::vector<HWND> reached;
  for (const auto& r : Journal::Get().Of(msg)) reached.push_back(r.hwnd);
  for (HWND expected : {visible, hidden, owned, remote}) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(expected));
    // Counts exact hits, so a window reached twice fails as well as one left out.
    EXPECT_EQ(std::count(reached.begin(), reached.end(), expected), 1);
  }
  EXPECT_EQ(std::count(reached.begin(), reached.end(), child), 0);
  EXPECT_EQ(std::count(reached.begin(), reached.end(), messageOnly), 0);
  for (const auto& r : Journal::Get().Of(msg)) {
    // Each window must get the message on its own thread, with both parameters unchanged.
    EXPECT_EQ(r.thread, r.hwnd == remote ? ui.Id() : GetCurrentThreadId());
    EXPECT_EQ(r.wParam, 1u);
    EXPECT_EQ(r.lParam, 2);
  }
  ui.Run([&] { DestroyWindow(remote); });
}

TEST_F(MessageTest, RegisteredMessagesShareOneNumberPerName) {
  const UINT a = RegisterWindowMessageW(u"HANDSETKIT_BEGIN_TEST");
  // Registered messages are numbered from 0xC000 to 0xFFFF, apart from the WM_USER and WM_APP
  // ranges.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  // Names are compared without regard to case, so both spellings share one number.
  EXPECT_EQ(RegisterWindowMessageW(u"handsetkit_begin_test"), a);
  EXPECT_NE(RegisterWindowMessageW(u"HANDSETKIT_END_TEST"), a);
  UINT other = 0;
  // The join ends the thread before `other` is read; the number must be the same for all threads
  // of the process.
  std::thread([&] { other = RegisterWindowMessageW(u"HANDSETKIT_BEGIN_TEST"); }).join();
  EXPECT_EQ(other, a);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST_F(MessageTest, TimersTickOnTheHandRunClockOncePerDue) {
  host::testing::ManualClock clock;
  HWND hwnd = MakeWindow();
  ASSERT_EQ(SetTimer(hwnd, 4426, 10000, nullptr), 4426u);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  // 9999 of 10000 ms is not yet due; the next step of 1 ms reaches the period exactly, and that is
  // enough for a tick.
  host::clock::Advance(9999);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  host::clock::Advance(1);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(msg.wParam, 4426u);
  // Thirty seconds late still gives one tick, and the next comes a period on.
  host::clock::Advance(30000);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  // Three periods have passed, yet missed ticks do not pile up: the second look finds nothing.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_TRUE(KillTimer(hwnd, 4426));
  // The first call removed the timer, so a second one has nothing to stop and reports that. The
  // 20000 ms afterwards, two full periods, must stay silent.
  EXPECT_FALSE(KillTimer(hwnd, 4426));
  host::clock::Advance(20000);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(MessageTest, GetMessageWaitsForATimerOnTheHandRunClock) {
  host::testing::ManualClock clock;
  UiThread ui;
  HWND hwnd = nullptr;
  HANDLE ticked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Only watches: it leaves `handled` alone, so the messages take their usual way.
  Journal::Get().SetHook([&](HWND, UINT msg, WPARAM wParam, LPARAM, bool*) -> LRESULT {
    if (msg == WM_TIMER && wParam == 100) SetEvent(ticked);
    return 0;
  });
  ui.Run([&] {
    hwnd = MakeWindow();
    SetTimer(hwnd, 100, 300000, nullptr);
  });
  // The clock moves only once a thread is waiting, here the UI thread in its message loop. The
  // step of 300000 ms is the timer's full period, so the wait must end with a tick.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 300000));
  EXPECT_EQ(WaitForSingleObject(ticked, INFINITE), WAIT_OBJECT_0);
  ui.Run([&] { DestroyWindow(hwnd); });
  CloseHandle(ticked);
}

// The hand-run clock may move between the moment a thread works out when its
// next timer falls due and the moment its wait begins (a test moves it while
// the thread goes idle): the timer still fires when it is due, and then the
// thread is idle.
TEST_F(MessageTest, ATimerFiresWhenTheClockMovesJustBeforeTheThreadWaits) {
  host::testing::ManualClock clock;
  UiThread ui;
  HWND hwnd = nullptr;
  // Static because the wait-entry hook below captures nothing and can reach only such variables.
  // They are reset at the start, as they would otherwise keep values from an earlier run in the
  // same process.
  static std::atomic<int> s_ticks;
  static std::atomic<DWORD> s_thread;
  static std::atomic<bool> s_armed;
  static std::atomic<bool> s_moved;
  s_ticks = 0;
  s_moved = false;
  Journal::Get().SetHook([&](HWND, UINT msg, WPARAM wParam, LPARAM, bool*) -> LRESULT {
    if (msg == WM_TIMER && wParam == 7) ++s_ticks;
    return 0;
  });
  uint64_t due = 0;
  ui.Run([&] {
    hwnd = MakeWindow();
    SetTimer(hwnd, 7, 200, nullptr);
    // Worked out on the timer's own thread right after SetTimer. The clock stands still between
    // the two calls, so this is the timer's exact due time.
    due = host::clock::NowMs() + 200;
  });
  // The thread waits for its timer.
  ASSERT_TRUE(host::clock::WaitForDeadline(due));
  s_thread = ui.Id();
  s_armed = true;
  // Installed only when the thread already waits, so the next wait it enters is the one after the
  // posted WM_NULL.
  host::testing::SetWaitEntryHook([](DWORD, const HANDLE*) {
    // The thread test comes first, so that other threads do not use up the flag. The exchange lets
    // the clock move just once; later waits pass through untouched.
    if (GetCurrentThreadId() != s_thread.load() || !s_armed.exchange(false)) return;
    host::clock::Advance(200);
    s_moved = true;
  });
  // The thread takes the message, finds its timer due in 200 ms and waits for
  // it; the clock moves by those 200 ms as the wait begins.
  PostMessageW(hwnd, WM_NULL, 0, 0);
  // Measured in real time, because the hand-run clock would not end this loop if the thread never
  // waited again.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s_moved.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  // Removed before the assertion: a failing ASSERT leaves the test at once, and the hook would
  // stay in place for the tests that follow.
  host::testing::SetWaitEntryHook(nullptr);
  ASSERT_TRUE(s_moved.load()) << "the thread did not wait";
  EXPECT_TRUE(host::window::WaitForIdle(hwnd));
  // The one step of 200 ms makes exactly one tick due; 0 would mean that the thread slept through
  // it.
  EXPECT_EQ(s_ticks.load(), 1);
  ui.Run([&] { DestroyWindow(hwnd); });
}

TEST_F(MessageTest, TimerProceduresAndThreadTimers) {
  host::testing::ManualClock clock;
  static int calls;
  calls = 0;
  // With no window the timer belongs to the thread and the requested id 0 is replaced by one the
  // system picks; KillTimer needs that returned id. The callback captures nothing, hence the
  // static counter.
  const UINT_PTR id = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  ASSERT_NE(id, 0u);
  host::clock::Advance(50);
  // The pump has to dispatch the timer message, since that is what calls the procedure; advancing
  // the clock alone does not.
  EXPECT_EQ(host::window::PumpMessages(), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(MessageTest, WindowsThatNeedPaintingGetPaintAfterPostedMessages) {
  HWND hwnd = MakeWindow(u"", 0);
  Journal::Get().SetHook([](HWND hwnd, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
    if (msg != WM_PAINT) return 0;
    *handled = true;
    PAINTSTRUCT ps;
    // BeginPaint marks the window as painted. Without it the window would keep asking, and the
    // pump below would find WM_PAINT again and again.
    HDC hdc = BeginPaint(hwnd, &ps);
    ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &ps.rcPaint, u"Roam", 4, nullptr);
    EndPaint(hwnd, &ps);
    return 0;
  });
  host::window::PumpMessages();
  EXPECT_TRUE(Journal::Get().Of(WM_PAINT).empty());  // hidden windows are not painted
  ShowWindow(hwnd, SW_SHOWNA);
  // Posted after the window was shown and already needs painting, yet it has to come first:
  // WM_PAINT is produced only when no posted message is left.
  PostMessageW(hwnd, WM_USER + 70, 0, 0);
  host::window::PumpMessages();
  std::vector<UINT> order;
  for (const auto& r : Journal::Get().All())
    if (r.msg == WM_PAINT || r.msg == WM_USER + 70) order.push_back(r.msg);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 70, WM_PAINT}));
  EXPECT_NE(host::window::Dump(hwnd).find("painted=\"Roam\""), std::string::npos);
  EXPECT_EQ(host::window::PumpMessages(), 0);  // painted: nothing more
  InvalidateRect(hwnd, nullptr, TRUE);
  // Clears the first paint from the journal, so that the count of 1 belongs to UpdateWindow alone.
  Journal::Get().Clear();
  UpdateWindow(hwnd);  // paints at once
  EXPECT_EQ(Journal::Get().Of(WM_PAINT).size(), 1u);
  // UpdateWindow has already painted the invalid area, so no WM_PAINT is left for the pump.
  EXPECT_EQ(host::window::PumpMessages(), 0);
}

TEST_F(MessageTest, DispatchToAWindowOfAnotherThreadIsRefused) {
  UiThread ui;
  HWND remote = nullptr;
  ui.Run([&] { remote = MakeWindow(); });
  // Built by hand, since this thread's queue would not hand out a message for a window of another
  // thread.
  MSG msg{remote, WM_USER + 50, 0, 0, 0, {0, 0}};
  SetLastError(0);
  EXPECT_EQ(DispatchMessageW(&msg), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  // The refusal must come before the procedure is called, not just show in the return value.
  EXPECT_TRUE(Journal::Get().Of(WM_USER + 50).empty());
  ui.Run([&] { DestroyWindow(remote); });
}

TEST_F(MessageTest, SendNotifyMessageDoesNotWait) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND hwnd = nullptr;
  std::thread owner([&] {
    hwnd = MakeWindow();
    SetEvent(created);
    WaitForSingleObject(release, INFINITE);
    host::window::PumpMessages();
    DestroyWindow(hwnd);
  });
  WaitForSingleObject(created, INFINITE);
  // The owner is released only on the next line, so a call that waited for it would hang the test
  // here.
  EXPECT_TRUE(SendNotifyMessageW(hwnd, WM_USER + 60, 0, 0));  // returns while the owner is busy
  SetEvent(release);
  owner.join();
  // Not waiting does not mean lost: the message stayed queued and was handled once when the owner
  // pumped. The join above makes the journal complete before it is read.
  EXPECT_EQ(Journal::Get().Of(WM_USER + 60).size(), 1u);
  CloseHandle(release);
  CloseHandle(created);
}

}  // namespace

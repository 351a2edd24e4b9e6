// The status bar's data icon by the radio status: no icon during a voice
// call, the dormant icon for a dormant session, the EV-DO Rev A icon for any
// other session status on an EV-DO Rev A network.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shellpanel_test_support.h"

namespace {

using namespace dialogpack::shellpanel;

// A bar of the test's own, on a thread of its own: each report it hears is
// one posted message, and one ask of the hook.
class TestBar {
 public:
  explicit TestBar(HICON (*load)(BOOL)) {
    s_load = load;
    s_answers.clear();
    m_thread = std::thread([this] { Run(); });
    EXPECT_TRUE(sptest::WaitUntil([&] { return m_window.load() != nullptr; }));
  }
  ~TestBar() {
    PostMessageW(m_window, kEnd, 0, 0);
    m_thread.join();
  }
  TestBar(const TestBar&) = delete;
  TestBar& operator=(const TestBar&) = delete;

  // The bar hears reports (connected or not), one ask each; the answers so
  // far are forgotten.
  void Hear(std::initializer_list<BOOL> reports) {
    {
      std::lock_guard<std::mutex> guard(s_lock);
      s_answers.clear();
    }
    for (BOOL connected : reports) PostMessageW(m_window, kHeard, connected, 0);
  }
  // One more report; the answers so far are kept.
  void HearAlso(BOOL connected) { PostMessageW(m_window, kHeard, connected, 0); }
  // The answers so far, without moving the clock.
  static std::vector<HICON> Answers() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_answers;
  }
  // The clock moves on until `count` asks have answered; their answers.
  std::vector<HICON> Answered(size_t count) {
    EXPECT_TRUE(sptest::WaitUntil([&] {
      host::clock::Advance(10);
      std::lock_guard<std::mutex> guard(s_lock);
      return s_answers.size() == count;
    }));
    return Answers();
  }

 private:
  static constexpr UINT kHeard = WM_APP + 1;
  static constexpr UINT kEnd = WM_APP + 2;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kHeard) {
      HICON icon = s_load(static_cast<BOOL>(wParam));
      std::lock_guard<std::mutex> guard(s_lock);
      s_answers.push_back(icon);
      return 0;
    }
    if (msg == kEnd) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  void Run() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = Proc;
    cls.lpszClassName = u"DataIconTestBar";
    RegisterClassW(&cls);
    HWND hwnd = CreateWindowExW(0, u"DataIconTestBar", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    m_window = hwnd;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(hwnd);
  }

  static inline HICON (*s_load)(BOOL) = nullptr;
  static inline std::mutex s_lock;
  static inline std::vector<HICON> s_answers;
  std::atomic<HWND> m_window{nullptr};
  std::thread m_thread;
};

class DataIconTest : public sptest::FakeRilTest {
 protected:
  // Asks on a thread of its own, as the bar does; `meanwhile` runs once the
  // ask is under way, then the host's clock is moved until the answer is in
  // (the hook may read the record again on a timer before it answers).
  HICON Ask(BOOL connected, const std::function<void()>& meanwhile = {}) {
    const auto load = Export<HICON (*)(BOOL)>("LoadOemDataIcon");
    std::atomic<bool> done{false};
    HICON icon = nullptr;
    std::thread bar([&] {
      icon = load(connected);
      done = true;
    });
    if (meanwhile) meanwhile();
    EXPECT_TRUE(sptest::WaitUntil([&] {
      host::clock::Advance(10);
      return done.load();
    }));
    bar.join();
    return icon;
  }
  // Lines of the log that say the record was read again.
  static size_t Rereads() {
    size_t count = 0;
    for (const std::string& line : sptest::LogLines())
      if (line.find("; reading it again") != std::string::npos) ++count;
    return count;
  }
};

TEST_F(DataIconTest, TheIconFollowsTheCallThePacketStatusAndTheNetworkType) {
  ScriptRadio(true);
  OpenSession();
  const auto free = Export<BOOL (*)(HICON)>("FreeOemDataIcon");
  const struct {
    const char* name;
    bool voiceCall;
    DWORD packet;  // word 13: 0 no session, 1 dormant, 2 active
    DWORD evdo;    // word 15: 4 EV-DO Rev A
    UINT icon;     // 0: none
  } cases[] = {
      {"voice call, session dormant", true, 1, 0, 0},
      {"voice call, Rev A", true, 2, 4, 0},
      {"dormant", false, 1, 0, kIconDataDormant},
      {"dormant on Rev A", false, 1, 4, kIconDataDormant},
      {"active on Rev A", false, 2, 4, kIconDataRevA},
      {"no session on Rev A", false, 0, 4, kIconDataRevA},
      {"active, not Rev A", false, 2, 0, 0},
      {"no session, not Rev A", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    static DWORD s_packet, s_evdo;
    static bool s_voice;
    s_packet = c.packet;
    s_evdo = c.evdo;
    s_voice = c.voiceCall;
    Notify(RIL_NOTIFY_DEVSPC_CALL_LIST, c.voiceCall ? sptest::VoiceCallList() : std::vector<BYTE>{});
    Notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, sptest::Dword(c.packet));
    Notify(RIL_NOTIFY_DEVSPC_EVDO_NETWORKTYPE, sptest::Dword(c.evdo));
    ASSERT_TRUE(WaitStatus([](const RilStatus& s) {
      return s.m_dwPacketDataStatus == s_packet && s.m_dwEVDONetworkType == s_evdo &&
             (s.m_dwNonDataCallStatus != 0) == s_voice;
    }));
    // The bar asks with the data call as it heard it: up while the status is not 0.
    HICON icon = Ask(c.packet != 0 ? TRUE : FALSE);
    if (c.icon == 0) {
      EXPECT_EQ(icon, nullptr);
      continue;
    }
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(host::window::ImageResourceId(icon), c.icon);
    EXPECT_TRUE(free(icon));
    EXPECT_FALSE(host::window::IsLiveIcon(icon));
    EXPECT_FALSE(free(icon)) << "given back once";
  }
  EXPECT_TRUE(sptest::LogHas("LoadOemDataIcon Dormant Icon!!!, fIsConnected = 1, hicon = 0x"));
  EXPECT_TRUE(sptest::LogHas("LoadOemDataIcon EvDO Rev A icon - hicon = 0x"));
  EXPECT_TRUE(sptest::LogHas("FreeOemDataIcon, destroying dormant icon - hicon = 0x"));
  EXPECT_TRUE(sptest::LogHas("FreeOemDataIcon, destroying Rev A icon - hicon = 0x"));
  EXPECT_TRUE(sptest::LogHas("LoadOemDataIcon failed, error = "));
}

// The bar asks as soon as it hears the data call's status change; commonkit's
// record hears the same notification on its own session and may not hold it
// yet. The icon is the one of the status the bar heard: whether the call is
// up, and within a call whether it is dormant or active.
TEST_F(DataIconTest, TheIconFollowsTheStatusTheBarHeardWhenTheRecordLagsBehind) {
  ScriptRadio(true);
  OpenSession();
  ASSERT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwPacketDataStatus == 0; }));
  const auto free = Export<BOOL (*)(HICON)>("FreeOemDataIcon");
  const struct {
    const char* name;
    BOOL connected;     // what the bar heard
    DWORD arrives;      // the status commonkit's record takes after the bar asked
    UINT icon;          // 0: none
  } cases[] = {
      {"the call is up and dormant", TRUE, 1, kIconDataDormant},
      {"the session wakes", TRUE, 2, 0},
      {"it goes dormant again", TRUE, 1, kIconDataDormant},
      {"the call has ended", FALSE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Rereads();
    HICON icon = Ask(c.connected, [&] {
      // The bar has asked; commonkit's record takes the notification later
      // (the host's clock stands still until it has).
      EXPECT_TRUE(sptest::WaitUntil([&] { return Rereads() > before; }));
      Notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, sptest::Dword(c.arrives));
      static DWORD s_arrives;
      s_arrives = c.arrives;
      EXPECT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwPacketDataStatus == s_arrives; }));
    });
    if (c.icon == 0) {
      EXPECT_EQ(icon, nullptr);
    } else {
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(host::window::ImageResourceId(icon), c.icon);
      EXPECT_TRUE(free(icon));
    }
  }
  // A status that never comes: after a while the record is taken as it is.
  HICON icon = Ask(TRUE);
  EXPECT_EQ(icon, nullptr) << "no session, not Rev A";
}

// The bar hears a second report while the hook still waits for the record to
// hold the first: the bar's thread goes on with its messages meanwhile, so the
// second ask comes inside the first, and both answer with the status the
// record takes last. The driver may report a status twice, so neither report
// tells on its own which status the record ends on.
TEST_F(DataIconTest, AReportHeardWhileTheRecordLagsIsAskedForAtOnceAndBothAnswerTheLastStatus) {
  ScriptRadio(true);
  OpenSession();
  Notify(RIL_NOTIFY_DEVSPC_EVDO_NETWORKTYPE, sptest::Dword(4));
  ASSERT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwEVDONetworkType == 4; }));
  const auto free = Export<BOOL (*)(HICON)>("FreeOemDataIcon");

  TestBar bar(Export<HICON (*)(BOOL)>("LoadOemDataIcon"));
  auto hear = [&](std::initializer_list<BOOL> reports) { bar.Hear(reports); };
  auto answered = [&](size_t count) { return bar.Answered(count); };

  const struct {
    const char* name;
    DWORD before;     // the record's status at the bar's last answer
    BOOL heard[2];    // the two reports, as the bar hears them
    DWORD arrives[2];  // the statuses the record takes once both asks wait
    UINT icon;        // on an EV-DO Rev A network
  } cases[] = {
      {"the session wakes, then the call ends", 1, {TRUE, FALSE}, {2, 0}, kIconDataRevA},
      {"active reported again, then the session goes dormant", 2, {TRUE, TRUE}, {2, 1}, kIconDataDormant},
      {"active reported while dormant, then the session wakes", 1, {TRUE, TRUE}, {2, 2}, kIconDataRevA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bar's last answer: the record held `before` and the bar heard it.
    static DWORD s_status;
    s_status = c.before;
    Notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, sptest::Dword(c.before));
    ASSERT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwPacketDataStatus == s_status; }));
    hear({c.before != 0 ? TRUE : FALSE});
    const std::vector<HICON> last = answered(1);
    ASSERT_EQ(last.size(), 1u);
    if (last[0] != nullptr) {
      EXPECT_TRUE(free(last[0]));
    }

    // Two reports; commonkit's record holds neither yet.
    const size_t before = Rereads();
    hear({c.heard[0], c.heard[1]});
    EXPECT_TRUE(sptest::WaitUntil([&] { return Rereads() >= before + 2; })) << "both asks wait for the record";
    for (DWORD status : c.arrives) Notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, sptest::Dword(status));
    s_status = c.arrives[1];
    ASSERT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwPacketDataStatus == s_status; }));
    const std::vector<HICON> both = answered(2);
    ASSERT_EQ(both.size(), 2u);
    ASSERT_NE(both[0], nullptr);
    EXPECT_EQ(host::window::ImageResourceId(both[0]), c.icon);
    EXPECT_EQ(both[1], both[0]) << "the first ask gives the newer answer";
    EXPECT_TRUE(free(both[0]));
    EXPECT_FALSE(host::window::IsLiveIcon(both[0]));
  }
}

// The record takes each change the bar hears, but after the bar has asked for
// it: while the first ask waits, the record takes the first change and the
// bar hears the next one, so the next ask begins with the record on a state
// in between. Whatever the bar asked in between, its last answer is the icon
// of the status the record ends on.
TEST_F(DataIconTest, TheLastAnswerIsTheFinalStatusWhenTheRecordTakesAChangeBetweenTwoReports) {
  ScriptRadio(true);
  OpenSession();
  Notify(RIL_NOTIFY_DEVSPC_EVDO_NETWORKTYPE, sptest::Dword(4));
  ASSERT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwEVDONetworkType == 4; }));
  const auto free = Export<BOOL (*)(HICON)>("FreeOemDataIcon");
  TestBar bar(Export<HICON (*)(BOOL)>("LoadOemDataIcon"));

  // A step: the bar hears a report (connected or not), or commonkit's record
  // takes a packet-data status (0 no session, 1 dormant, 2 active). The clock
  // stands until all steps are done.
  struct Step {
    enum { Hear, Take } kind;
    DWORD value;
  };
  constexpr auto H = Step::Hear;
  constexpr auto T = Step::Take;
  const struct {
    const char* name;
    DWORD before;  // the record's status at the bar's last answer
    std::vector<Step> steps;
    UINT icon;  // on an EV-DO Rev A network
  } cases[] = {
      {"active reported while dormant, then dormant again", 1, {{H, 1}, {T, 2}, {H, 1}, {T, 1}}, kIconDataDormant},
      {"the session goes dormant, then wakes again", 2, {{H, 1}, {T, 1}, {H, 1}, {T, 2}}, kIconDataRevA},
      {"a session starts active, then goes dormant", 0, {{H, 1}, {T, 2}, {H, 1}, {T, 1}}, kIconDataDormant},
      {"the session wakes, goes dormant and wakes again", 1,
       {{H, 1}, {T, 2}, {H, 1}, {T, 1}, {H, 1}, {T, 2}}, kIconDataRevA},
      {"the session wakes, then the call ends", 1, {{H, 1}, {T, 2}, {H, 0}, {T, 0}}, kIconDataRevA},
      {"active reported again, then the session goes dormant", 2, {{H, 1}, {T, 2}, {H, 1}, {T, 1}},
       kIconDataDormant},
      {"active reported while dormant, then reported again", 1, {{H, 1}, {T, 2}, {H, 1}, {T, 2}}, kIconDataRevA},
  };
  static DWORD s_status;
  auto take = [&](DWORD status) {
    s_status = status;
    Notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, sptest::Dword(status));
    return WaitStatus([](const RilStatus& s) { return s.m_dwPacketDataStatus == s_status; });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bar's last answer: the record held `before` and the bar heard it.
    ASSERT_TRUE(take(c.before));
    bar.Hear({c.before != 0 ? TRUE : FALSE});
    const std::vector<HICON> last = bar.Answered(1);
    ASSERT_EQ(last.size(), 1u);
    if (last[0] != nullptr) {
      EXPECT_TRUE(free(last[0]));
    }

    bar.Hear({});
    size_t asks = 0;
    for (const Step& step : c.steps) {
      if (step.kind == H) {
        // The bar asks; the ask waits for the record, or answers at once.
        const size_t rereads = Rereads();
        const size_t answers = TestBar::Answers().size();
        bar.HearAlso(step.value);
        ++asks;
        ASSERT_TRUE(sptest::WaitUntil([&] { return Rereads() > rereads || TestBar::Answers().size() > answers; }))
            << "the bar did not ask";
      } else {
        ASSERT_TRUE(take(step.value));
      }
    }
    const std::vector<HICON> answers = bar.Answered(asks);
    ASSERT_EQ(answers.size(), asks);
    ASSERT_NE(answers.back(), nullptr) << "no icon";
    EXPECT_EQ(host::window::ImageResourceId(answers.back()), c.icon) << "the bar's last answer";
    // Every icon handed out goes back (the hook keeps only the newest of a kind).
    std::vector<HICON> given;
    for (HICON icon : answers)
      if (icon != nullptr && std::find(given.begin(), given.end(), icon) == given.end()) given.push_back(icon);
    for (HICON icon : given)
      if (!free(icon)) DestroyIcon(icon);
  }
}

TEST_F(DataIconTest, OnlyTheNewestIconOfAKindIsTheHooks) {
  ScriptRadio(true);
  OpenSession();
  Notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, sptest::Dword(1));
  ASSERT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwPacketDataStatus == 1; }));
  const auto free = Export<BOOL (*)(HICON)>("FreeOemDataIcon");
  HICON first = Ask(TRUE);
  HICON second = Ask(TRUE);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(free(first)) << "the slot keeps only the newest";
  EXPECT_TRUE(free(second));
  DestroyIcon(first);
}

}  // namespace

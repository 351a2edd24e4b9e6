// The status bar's data icon by the radio status: no icon during a voice
// call, the dormant icon for a dormant session, the EV-DO Rev A icon for any
// other session status on an EV-DO Rev A network.
#include <atomic>
#include <thread>

#include "shellpanel_test_support.h"

namespace {

using namespace dialogpack::shellpanel;

class DataIconTest : public sptest::FakeRilTest {};

TEST_F(DataIconTest, TheIconFollowsTheCallThePacketStatusAndTheNetworkType) {
  ScriptRadio(true);
  OpenSession();
  const auto load = Export<HICON (*)(BOOL)>("LoadOemDataIcon");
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
    HICON icon = load(c.packet != 0 ? TRUE : FALSE);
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
// yet. The icon is the one of the status the bar heard.
TEST_F(DataIconTest, TheIconFollowsTheStatusTheBarHeardWhenTheRecordLagsBehind) {
  ScriptRadio(true);
  OpenSession();
  ASSERT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwPacketDataStatus == 0; }));
  const auto load = Export<HICON (*)(BOOL)>("LoadOemDataIcon");
  const auto free = Export<BOOL (*)(HICON)>("FreeOemDataIcon");
  // Asks on a thread of its own, as the bar does; the host's clock is moved
  // until the answer is in.
  auto ask = [&](BOOL connected, auto&& meanwhile) {
    std::atomic<bool> done{false};
    HICON icon = nullptr;
    std::thread bar([&] {
      icon = load(connected);
      done = true;
    });
    meanwhile();
    EXPECT_TRUE(sptest::WaitUntil([&] {
      host::clock::Advance(10);
      return done.load();
    }));
    bar.join();
    return icon;
  };
  const struct {
    const char* name;
    BOOL connected;     // what the bar heard
    DWORD arrives;      // the status commonkit's record takes after the bar asked
    UINT icon;          // 0: none
  } cases[] = {
      {"the call is up and dormant", TRUE, 1, kIconDataDormant},
      {"the call has ended", FALSE, 0, 0},
  };
  auto rereads = [] {
    size_t count = 0;
    for (const std::string& line : sptest::LogLines())
      if (line.find("; reading it again") != std::string::npos) ++count;
    return count;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = rereads();
    HICON icon = ask(c.connected, [&] {
      // The bar has asked; commonkit's record takes the notification later
      // (the host's clock stands still until it has).
      EXPECT_TRUE(sptest::WaitUntil([&] { return rereads() > before; }));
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
  HICON icon = ask(TRUE, [] {});
  EXPECT_EQ(icon, nullptr) << "no session, not Rev A";
}

TEST_F(DataIconTest, OnlyTheNewestIconOfAKindIsTheHooks) {
  ScriptRadio(true);
  OpenSession();
  Notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, sptest::Dword(1));
  ASSERT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwPacketDataStatus == 1; }));
  const auto load = Export<HICON (*)(BOOL)>("LoadOemDataIcon");
  const auto free = Export<BOOL (*)(HICON)>("FreeOemDataIcon");
  HICON first = load(TRUE);
  HICON second = load(TRUE);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(free(first)) << "the slot keeps only the newest";
  EXPECT_TRUE(free(second));
  DestroyIcon(first);
}

}  // namespace

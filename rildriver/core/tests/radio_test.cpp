// CRadio: start-up, the state gate and the dispatch over every API id, and the
// capabilities it answers, and the network preference its threads share.
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <commonkit.h>
#include <host/module.h>

#include "command.h"
#include "radio.h"
#include "radiocaps.h"
#include "rctest_util.h"
#include "response.h"

namespace rctest {
namespace {

// A device that is not started: CRadio on its own, commands made by hand.
class RadioTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    m_lock = std::make_unique<GlobalLockScope>();
    m_device = std::make_unique<CRilHandle>();
    m_radio = std::make_unique<CRadio>(m_device.get());
    ASSERT_EQ(m_radio->Init(), S_OK);
    m_instance = std::make_unique<CRilInstanceHandle>();
    ASSERT_TRUE(m_instance->Init(m_device.get()));
  }
  void TearDown() override {
    m_instance.reset();
    m_radio.reset();
    m_device.reset();
    m_lock.reset();
    CoreTest::TearDown();
  }
  void SetInited(bool on) {
    if (on) {
      m_device->SetSessionOpen(TRUE);
      m_device->FinishInit(TRUE);
    } else {
      m_device->ClearInited();
    }
  }

  // Runs one command; returns the executor result, the answer's code and error.
  struct Outcome {
    HRESULT hr;
    DWORD result;
    HRESULT error;  // the blob of an error answer, else 0
    DWORD blobSize;
  };
  Outcome Run(DWORD apiid, DWORD options, const void* data = nullptr, DWORD size = 0) {
    CCommand cmd;
    EXPECT_TRUE(cmd.Init(m_instance.get(), options, 0, 1000, data, apiid, size));
    CResponse rsp;
    Outcome out{};
    out.hr = m_radio->ExecuteCommand(&cmd, &rsp);
    out.result = rsp.GetResultCode();
    void* blob = nullptr;
    rsp.GetBlob(blob, out.blobSize);
    if (out.result == RIL_RESULT_ERROR && out.blobSize == 4) std::memcpy(&out.error, blob, 4);
    return out;
  }

  std::unique_ptr<GlobalLockScope> m_lock;
  std::unique_ptr<CRilHandle> m_device;
  std::unique_ptr<CRadio> m_radio;
  std::unique_ptr<CRilInstanceHandle> m_instance;
};

// The gate and the dispatch over every API id (and ids past the table), in
// each radio state. An id that passes the gate and has no executor is
// answered E_NOTIMPL with a result of 0.
TEST_F(RadioTest, EveryApiIdThroughTheGateInEveryState) {
  enum State { kBeforeInit, kReady, kOffline, kDMMode };
  const struct {
    State state;
    DWORD options;
    const char* name;
  } states[] = {
      {kBeforeInit, CMDOPT_NONE, "before initialisation"},
      {kBeforeInit, CMDOPT_ALWAYSALLOWED, "before initialisation, always allowed"},
      {kReady, CMDOPT_NONE, "ready"},
      {kReady, CMDOPT_REQUIRESONLINE, "ready, requires online"},
      {kOffline, CMDOPT_NONE, "offline"},
      {kOffline, CMDOPT_REQUIRESONLINE, "offline, requires online"},
      {kDMMode, CMDOPT_ALWAYSALLOWED, "diagnostic mode"},
  };
  const DWORD capsType = 1;
  for (const auto& s : states) {
    SetInited(s.state != kBeforeInit);
    m_radio->SetEquipmentState(s.state == kOffline ? RADIO_EQSTATE_OFFLINE : 1);
    m_radio->SetDMMode(s.state == kDMMode);
    for (DWORD apiid = 0; apiid <= 152; ++apiid) {
      SCOPED_TRACE(testing::Message() << s.name << ", API id " << apiid);
      const bool devcaps = apiid == APIID_GETDEVCAPS;
      const Outcome out = Run(apiid, s.options, devcaps ? &capsType : nullptr, devcaps ? 4 : 0);
      HRESULT refusal = S_OK;
      if (s.state == kDMMode) {
        if (apiid != 73 && apiid != 93) refusal = RIL_E_OPNOTALLOWED;
      } else if (s.state == kBeforeInit) {
        if (!(s.options & CMDOPT_ALWAYSALLOWED)) refusal = RIL_E_RADIOOFF;
      } else if (s.state == kOffline && (s.options & CMDOPT_REQUIRESONLINE)) {
        refusal = RIL_E_NOTREADY;
      }
      if (FAILED(refusal)) {
        EXPECT_EQ(out.hr, refusal);
        EXPECT_EQ(out.result, RIL_RESULT_ERROR);
        EXPECT_EQ(out.error, refusal);
      } else if (devcaps) {
        EXPECT_EQ(out.hr, S_OK);
        EXPECT_EQ(out.result, RIL_RESULT_OK);
        EXPECT_EQ(out.blobSize, 16u);
      } else if (RequestExecutor(apiid)) {
        // An executor of its own answers (its tests check how): the gate let it through.
        EXPECT_NE(out.error, RIL_E_OPNOTALLOWED);
        EXPECT_NE(out.error, RIL_E_RADIOOFF);
        EXPECT_NE(out.error, RIL_E_NOTREADY);
      } else {
        EXPECT_EQ(out.hr, S_OK);
        EXPECT_EQ(out.result, RIL_RESULT_ERROR);
        EXPECT_EQ(out.error, E_NOTIMPL);
      }
    }
  }
}

TEST_F(RadioTest, DiagnosticModeLetsOnlyItsDeviceSpecificActionsThrough) {
  SetInited(true);
  m_radio->SetDMMode(TRUE);
  const struct {
    DWORD action;
    bool passes;
  } cases[] = {{42, true}, {43, true}, {73, true}, {44, false}, {17, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "action " << c.action);
    // The DM actions that pass run and may change the mode: each case starts in it.
    m_radio->SetDMMode(TRUE);
    const DWORD data[3] = {12, c.action, 0};
    const Outcome out = Run(APIID_DEVSPECIFIC, 0, data, sizeof(data));
    if (c.passes) {
      EXPECT_NE(out.error, RIL_E_OPNOTALLOWED);
    } else {
      EXPECT_EQ(out.error, RIL_E_OPNOTALLOWED);
    }
  }
  // A device-specific request too short to carry an action is refused.
  m_radio->SetDMMode(TRUE);
  const DWORD headOnly = 12;
  EXPECT_EQ(Run(APIID_DEVSPECIFIC, 0, &headOnly, 4).error, RIL_E_OPNOTALLOWED);
  EXPECT_NE(Run(APIID_DEVSPECIFIC, 0).error, RIL_E_OPNOTALLOWED);
  EXPECT_EQ(Run(APIID_GETEQUIPMENTSTATE, 0).result, RIL_RESULT_OK);
  EXPECT_EQ(Run(APIID_SETEQUIPMENTSTATE, 0).error, RIL_E_OPNOTALLOWED);
}

TEST_F(RadioTest, ASecondDeviceHandleIsALoggedAssertionAndLeavesTheFirst) {
  const std::u16string text = u"ASSERTION FAILURE: ===>g_GlobalRILHandle == NULL";
  const size_t before = CountLogLines(text);
  {
    CRilHandle second;
    EXPECT_EQ(CountLogLines(text), before + 1);
    EXPECT_EQ(g_GlobalRILHandle.load(), m_device.get());
  }
  EXPECT_EQ(g_GlobalRILHandle.load(), m_device.get()) << "the second one's end leaves the first in place";
}

TEST_F(RadioTest, InitIsOnceOnly) {
  CRadioCaps* caps = m_radio->GetRadioCaps();
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(m_radio->Init(), S_OK);
  EXPECT_EQ(m_radio->GetRadioCaps(), caps);
}

TEST_F(RadioTest, DestroyingRadioLeavesTheDeviceBindingLoaded) {
  HMODULE orlo = GetModuleHandleW(u"OrloApi.dll");
  if (!orlo) GTEST_SKIP() << "OrloApi is not loaded";
  const unsigned before = host::loader::ModuleReferenceCount(orlo);
  auto second = std::make_unique<CRadio>(m_device.get());
  EXPECT_EQ(host::loader::ModuleReferenceCount(orlo), before + 1) << "the copy holds its own reference";
  second.reset();
  EXPECT_EQ(host::loader::ModuleReferenceCount(orlo), before);
  EXPECT_TRUE(m_device->GetVekOrloDll()->IsInitialized());
}

TEST_F(RadioTest, DevCapsRecords) {
  const struct {
    DWORD type;
    std::vector<DWORD> words;
  } cases[] = {
      {1, {16, 3, 3, 3}}, {6, {7}},  {7, {24}},  {8, {1, 150}}, {9, {16, 0, 0, 0}}, {16, {0}},
      {31, {1}},          {32, {1}}, {34, {2}},  {35, {1}},
  };
  SetInited(false);  // capabilities are answered before the modem is up
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    CCommand cmd;
    ASSERT_TRUE(cmd.Init(m_instance.get(), CMDOPT_ALWAYSALLOWED, 0, 1000, &c.type, APIID_GETDEVCAPS, 4));
    CResponse rsp;
    EXPECT_EQ(m_radio->ExecuteCommand(&cmd, &rsp), S_OK);
    EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_OK);
    void* blob = nullptr;
    DWORD size = 0;
    rsp.GetBlob(blob, size);
    ASSERT_EQ(size, c.words.size() * 4);
    EXPECT_EQ(std::memcmp(blob, c.words.data(), size), 0);
  }
  // Type 17 is 160 zero bytes on a CDMA device without R-UIM.
  const DWORD type17 = 17;
  Outcome out = Run(APIID_GETDEVCAPS, CMDOPT_ALWAYSALLOWED, &type17, 4);
  EXPECT_EQ(out.result, RIL_RESULT_OK);
  EXPECT_EQ(out.blobSize, 160u);
  // A valid type without an answer.
  const DWORD type2 = 2;
  out = Run(APIID_GETDEVCAPS, CMDOPT_ALWAYSALLOWED, &type2, 4);
  EXPECT_EQ(out.hr, E_NOTIMPL);
  EXPECT_EQ(out.error, E_NOTIMPL);
  // A command without its type is refused, not read past.
  out = Run(APIID_GETDEVCAPS, CMDOPT_ALWAYSALLOWED);
  EXPECT_EQ(out.error, E_INVALIDARG);
}

TEST_F(RadioTest, LockingCapsFollowTheTechnology) {
  CRadioCaps* caps = m_radio->GetRadioCaps();
  const void* record = nullptr;
  DWORD size = 0;
  caps->SetLockingCaps(2, FALSE);
  ASSERT_TRUE(caps->GetCaps(16, &record, &size));
  EXPECT_EQ(*static_cast<const DWORD*>(record), 0x3FCu);
  ASSERT_TRUE(caps->GetCaps(17, &record, &size));
  ASSERT_EQ(size, 160u);
  const auto* lengths = static_cast<const RILCAPSLOCKINGPWDLENGTH*>(record);
  for (DWORD i = 0; i < 10; ++i) {
    EXPECT_EQ(lengths[i].cbSize, 16u);
    EXPECT_EQ(lengths[i].dwParams, 3u);
    EXPECT_EQ(lengths[i].dwFacility, i + 1);
    EXPECT_EQ(lengths[i].dwPasswordLength, 4u);
  }
  caps->SetLockingCaps(1, TRUE);
  ASSERT_TRUE(caps->GetCaps(16, &record, &size));
  EXPECT_EQ(*static_cast<const DWORD*>(record), 0x3FCu);
  caps->SetLockingCaps(1, FALSE);
  ASSERT_TRUE(caps->GetCaps(16, &record, &size));
  EXPECT_EQ(*static_cast<const DWORD*>(record), 0u);
}

TEST_F(RadioTest, SignalPollingFollowsTheRegistry) {
  LoadRegistry("[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"PollingForRSSI\"=dword:5\n");
  CRadioCaps caps;
  ASSERT_EQ(caps.Init(), S_OK);
  EXPECT_EQ(*caps.GetSignalQualityImpl(), 2u);
  LoadRegistry("");
  CRadioCaps without;
  ASSERT_EQ(without.Init(), S_OK);
  EXPECT_EQ(*without.GetSignalQualityImpl(), 1u);
}

TEST_F(RadioTest, UnreadableProductFeaturesMeanDataOnly) {
  CRadioCaps* caps = m_radio->GetRadioCaps();
  DWORD features = 0;
  if (GetProductFeatures(features)) GTEST_SKIP() << "the handset has product features";
  EXPECT_EQ(caps->GetProductFeatures(), PRODUCT_FEATURES_DEFAULT);
  EXPECT_FALSE(caps->IsVoiceSupported());
  EXPECT_TRUE(caps->IsMODataAllowed());
  EXPECT_TRUE(caps->IsDataSupported());
}

TEST_F(RadioTest, AccessorsKeepTheirRanges) {
  EXPECT_EQ(m_radio->GetUserNetworkPreference(), 0xFFFFFFFFu);
  m_radio->UpdateUserNetworkPreference(2);
  EXPECT_EQ(m_radio->GetUserNetworkPreference(), 2u);
  m_radio->UpdateUserNetworkPreference(3);
  EXPECT_EQ(m_radio->GetUserNetworkPreference(), 2u);
  EXPECT_EQ(m_radio->GetEquipmentState(), 1u);
}

// A session's start-up writes the user's network preference on its own
// thread (the held-off watch's on the initialisation or the command thread)
// while the registration reads it on the response thread, the two sharing
// nothing else: each read gives a value that was written.
TEST_F(RadioTest, TheNetworkPreferenceReadAsASessionStartsWritingItIsAWrittenOne) {
  constexpr int kRounds = 2000;
  m_radio->UpdateUserNetworkPreference(0);
  // Both threads run before either begins, so that their rounds meet.
  std::atomic<int> ready{0};
  const auto meet = [&ready] {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
  };
  std::thread session([&] {
    meet();
    for (int i = 0; i < kRounds; ++i) m_radio->UpdateUserNetworkPreference(static_cast<DWORD>(i % 3));
  });
  int unwritten = 0;
  std::thread registration([&] {
    meet();
    for (int i = 0; i < kRounds; ++i) {
      if (m_radio->GetUserNetworkPreference() > 2) ++unwritten;
    }
  });
  session.join();
  registration.join();
  EXPECT_EQ(unwritten, 0) << "a read gave a preference that was never written";
  EXPECT_EQ(m_radio->GetUserNetworkPreference(), static_cast<DWORD>((kRounds - 1) % 3));
}

}  // namespace
}  // namespace rctest

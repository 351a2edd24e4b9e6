// The router and its provider without a radio driver: which modules it takes,
// the provider's life cycle, and a send that cannot reach a driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/module.h"
#include "host/registry.h"
#include "host/smsrouter.h"
#include "testprovider.h"
#include "windows.h"

namespace {

namespace router = host::smsrouter;

// Drives the router with a real provider module and judges it by what the router reports and by
// how often the provider's exports were called. The fixture keeps its own reference to the module,
// so the counters inside it outlive the router's Stop and can still be read. Each test begins with
// a reset registry and zeroed counters, and TearDown stops the router before that reference is
// given up.
class SmsRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    m_provider = LoadLibraryW(testprovider::kModule);
    ASSERT_NE(m_provider, nullptr) << GetLastError();
    reinterpret_cast<testprovider::ResetCallsProc>(GetProcAddressW(m_provider, u"TestProvider_ResetCalls"))();
  }
  void TearDown() override {
    // Also runs after a test that never got the router going; Stop without a run leaves the
    // provider alone.
    router::Stop();
    FreeLibrary(m_provider);
  }
  testprovider::Calls Calls() {
    testprovider::Calls calls;
    reinterpret_cast<testprovider::GetCallsProc>(GetProcAddressW(m_provider, u"TestProvider_GetCalls"))(&calls);
    return calls;
  }
  HMODULE m_provider = nullptr;
};

TEST_F(SmsRouterTest, AProviderIsTakenOnlyWithEveryExport) {
  struct Case {
    const char* name;
    const char16_t* module;
    const char* error;
  };
  const Case cases[] = {
      {"missing module", u"NoSuchProvider.dll", "cannot load the text provider NoSuchProvider.dll"},
      {"module without Text_Read", testprovider::kModuleWithoutRead, "the text provider has no Text_Read"},
      {"a path", u"\\Windows\\TestTextProvider.dll", "cannot load the text provider \\Windows\\TestTextProvider.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(router::Start(c.module, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(router::IsRunning());
  }
  // This module does load before the gap in its exports is noticed, so Start has to free it again
  // on that path.
  EXPECT_EQ(GetModuleHandleW(testprovider::kModuleWithoutRead), nullptr) << "nothing stays loaded";
  // The path case carries the file name of the module the fixture has loaded; 0 shows that the
  // refused start did not reach its Text_Initialize.
  EXPECT_EQ(Calls().initialize, 0);
}

TEST_F(SmsRouterTest, TheProviderIsInitialisedOnceForEachRun) {
  ASSERT_TRUE(router::Start(testprovider::kModule));
  EXPECT_TRUE(router::IsRunning());
  // One reference is the fixture's LoadLibraryW, the other the router's.
  EXPECT_EQ(host::loader::ModuleReferenceCount(m_provider), 2u);
  std::string error;
  // The refused second start must leave the first run as it is: no second Text_Initialize and no
  // Text_Deinitialize.
  EXPECT_FALSE(router::Start(testprovider::kModule, &error));
  EXPECT_EQ(error, "the SMS router already runs");
  EXPECT_EQ(Calls().initialize, 1);
  EXPECT_EQ(Calls().deinitialize, 0);

  router::Stop();
  EXPECT_FALSE(router::IsRunning());
  EXPECT_EQ(Calls().deinitialize, 1);
  EXPECT_EQ(host::loader::ModuleReferenceCount(m_provider), 1u) << "the router freed the provider";
  router::Stop();
  EXPECT_EQ(Calls().deinitialize, 1);
  EXPECT_EQ(router::SendText(u"5551234", u"Hi"), E_FAIL) << "the router does not run";
}

TEST_F(SmsRouterTest, WithoutADriverTheProvidersSendFails) {
  ASSERT_TRUE(router::Start(testprovider::kModule));
  // U+00E9 lies outside 7-bit ASCII, so the provider writes '_' for it and the three characters
  // become the bytes "Hi_". The send fails only after the message is filled in, so the record can
  // be checked in full.
  EXPECT_EQ(router::SendText(u"5551234", u"Hi\u00e9"), E_FAIL);
  const std::vector<router::SentMessage> sent = router::Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].result, E_FAIL);
  EXPECT_EQ(sent[0].protocol, u"Microsoft Text SMS Protocol");
  const RILMESSAGE& message = sent[0].message;
  EXPECT_EQ(message.dwType, RIL_MSGTYPE_OUT_IS637SUBMIT);
  EXPECT_EQ(std::u16string(message.msgIS637OutSubmit.raDestAddress.wszAddress), u"5551234");
  EXPECT_EQ(message.msgIS637OutSubmit.dwTeleservice, RIL_IS637_TELESERVICE_MESSAGING);
  ASSERT_EQ(message.msgIS637OutSubmit.cbMsgLength, 3u);
  EXPECT_EQ(std::memcmp(message.msgIS637OutSubmit.rgbMsg, "Hi_", 3), 0);
  EXPECT_EQ(Calls().send, 1);

  // A destination the address record cannot hold reaches no provider.
  EXPECT_EQ(router::SendText(u"", u"Hi"), E_INVALIDARG);
  EXPECT_EQ(router::SendText(std::u16string(256, u'5'), u"Hi"), E_INVALIDARG);
  EXPECT_EQ(Calls().send, 1);
}

}  // namespace

// The RIL-NDIS packet path through RIL_IOControl function 159 on a started GSM
// device: the activation's sequence (profile, modem, "KWD1", entry points, IP
// configuration) and answer, the deactivation, the error codes 1 to 4 with the
// IP configuration's retries on the hand-run clock, the three-context limit,
// the shared channel, the end of the packet session, and a stress run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include <host/clock.h>
#include <host/testing.h>
#include <rilndis.h>
#include <vekbridge.h>
#include <vekgsm.h>

#include "equipment/radio_fixture.h"
#include "ndis/fake_kwd.h"
#include "ndis/ndis.h"
#include "rilhandle.h"
#include "util.h"

namespace rctest {
namespace {

// ---- the modem's side, scripted ----
struct NdisModem {
  VEK_STRUCT_GsmProfileBasic profile = {};
  std::vector<VEK_STRUCT_GsmProfileBasic> written;
  DWORD getProfileRc = 0;
  std::vector<std::pair<DWORD, BYTE>> activations;
  DWORD activateRc = 0;
  DWORD blockActivationOf = 0;  // an activation of this context waits for the gate
  bool gateOpen = true;
  bool blocked = false;
  int ipFailures = 0;           // calls that fail before one succeeds (-1: all fail)
  int ipCalls = 0;
  DWORD ip[5] = {};             // address, DNS 1, DNS 2, gateway, mask words
};
std::mutex g_modemLock;
std::condition_variable g_modemChanged;
NdisModem& Modem() {
  static NdisModem modem;
  return modem;
}

// A word whose bytes in memory are a.b.c.d.
DWORD Ip(BYTE a, BYTE b, BYTE c, BYTE d) {
  const BYTE bytes[4] = {a, b, c, d};
  DWORD w;
  std::memcpy(&w, bytes, 4);
  return w;
}

namespace nfake {
VEK_RCODE GetProfile(VEK_STRUCT_GsmProfileBasic* p, DWORD) {
  std::lock_guard<std::mutex> guard(g_modemLock);
  if (Modem().getProfileRc) return (VEK_RCODE)Modem().getProfileRc;
  const BYTE id = p->bContextId;
  *p = Modem().profile;
  p->bContextId = id;
  return VEK_RCODE_OK;
}
VEK_RCODE SetProfile(VEK_STRUCT_GsmProfileBasic p, DWORD) {
  std::lock_guard<std::mutex> guard(g_modemLock);
  Modem().written.push_back(p);
  return VEK_RCODE_OK;
}
VEK_RCODE Activate(DWORD id, BYTE activate, DWORD) {
  std::unique_lock<std::mutex> lock(g_modemLock);
  Modem().activations.push_back({id, activate});
  if (activate && id == Modem().blockActivationOf) {
    Modem().blocked = true;
    g_modemChanged.notify_all();
    g_modemChanged.wait(lock, [] { return Modem().gateOpen; });
    Modem().blocked = false;
  }
  return activate ? (VEK_RCODE)Modem().activateRc : VEK_RCODE_OK;
}
VEK_RCODE IpConfig(VEK_STRUCT_IPConfig* p, DWORD) {
  std::lock_guard<std::mutex> guard(g_modemLock);
  ++Modem().ipCalls;
  if (Modem().ipFailures < 0) return VEK_RCODE_FAILED;
  if (Modem().ipFailures > 0) {
    --Modem().ipFailures;
    return VEK_RCODE_FAILED;
  }
  std::memcpy(p->adwValue, Modem().ip, sizeof(p->adwValue));
  return VEK_RCODE_OK;
}
}  // namespace nfake

// ---- the network stack's side ----
struct StackSide {
  std::mutex lock;
  std::vector<PRILNDISPACKET> completed;
  std::vector<std::vector<BYTE>> received;
  std::vector<PRILNDISPACKET> receivedPackets;
  int statusCalls = 0;
};
// The stack's side of each context: context 1's (and every test's) and a second one's.
StackSide g_stack;
StackSide g_other;
void StackReceive(PVOID context, PRILNDISPACKET packet) {
  StackSide& side = *static_cast<StackSide*>(context);
  std::lock_guard<std::mutex> guard(side.lock);
  side.received.emplace_back(packet->NDISBuffer[0].pbyBytes,
                             packet->NDISBuffer[0].pbyBytes + packet->NDISBuffer[0].cByteCount);
  side.receivedPackets.push_back(packet);
}
void StackTransmitComplete(PVOID context, PRILNDISPACKET packet) {
  StackSide& side = *static_cast<StackSide*>(context);
  std::lock_guard<std::mutex> guard(side.lock);
  side.completed.push_back(packet);
}
void StackStatus(PVOID, PRILNDISSTATUS) {
  std::lock_guard<std::mutex> guard(g_stack.lock);
  ++g_stack.statusCalls;
}

RILNDISGPRSCONTEXT ContextRequest(DWORD id, bool activate, StackSide* side = &g_stack) {
  RILNDISGPRSCONTEXT r = {};
  r.cbSize = sizeof(r);
  r.dwContextID = id;
  r.fContextActivation = activate ? 1 : 0;
  r.pfnNdisReceive = &StackReceive;
  r.pfnNdisTransmit = &StackTransmitComplete;
  r.pfnNdisStatus = &StackStatus;
  r.pCallbackContext = side;
  return r;
}
void SetText(WCHAR* field, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) field[i] = text[i];
}
std::vector<BYTE> Bytes(const RILNDISGPRSCONTEXT& r) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&r);
  return std::vector<BYTE>(p, p + sizeof(r));
}

class NdisTest : public RadioTest {
 protected:
  void SetUp() override {
    RadioTest::SetUp();
    {
      std::lock_guard<std::mutex> guard(g_modemLock);
      Modem() = NdisModem();
      Modem().profile.dwSize = 864;
      Modem().profile.dwPdpType = 0;
      SetText(Modem().profile.wszApn, u"internet");
      Modem().ip[0] = Ip(10, 0, 0, 5);
      Modem().ip[1] = Ip(8, 8, 8, 8);
      Modem().ip[2] = Ip(8, 8, 4, 4);
      Modem().ip[3] = Ip(10, 0, 0, 1);
      Modem().ip[4] = Ip(255, 255, 255, 252);
    }
    for (StackSide* side : {&g_stack, &g_other}) {
      std::lock_guard<std::mutex> guard(side->lock);
      side->completed.clear();
      side->received.clear();
      side->receivedPackets.clear();
      side->statusCalls = 0;
    }
    InstallFakeKwd();
  }
  void StartNdis() {
    ASSERT_NO_FATAL_FAILURE(StartDevice(RADIOTECH_GSM, false));
    ASSERT_NO_FATAL_FAILURE(BringUp());
    CModemApiTable& table = const_cast<CModemApiTable&>(m_radio->GetModemApi());
    table.mpFnVekGetGsmProfileBasic = Proc(&nfake::GetProfile);
    table.mpFnVekSetGsmProfileBasic = Proc(&nfake::SetProfile);
    table.mpFnVekActivateProfile = Proc(&nfake::Activate);
    table.mpFnVekGetIPConfigurationOrlo = Proc(&nfake::IpConfig);
  }
  CRilNdis* Ndis() { return Device()->GetNdis(); }
  HRESULT Ask(const RILNDISGPRSCONTEXT& r, DWORD_PTR open = 0) {
    BYTE out[4] = {};
    DWORD count = 0;
    const std::vector<BYTE> in = Bytes(r);
    EXPECT_TRUE(RIL_IOControl(open ? open : m_client.open, RIL_IOCTL_CODE(159), (PBYTE)in.data(), (DWORD)in.size(),
                              out, sizeof(out), &count));
    return (HRESULT)ReadLE32(out);
  }
  // The answer of an activation or deactivation.
  Record Answer(const RILNDISGPRSCONTEXT& r) {
    const HRESULT hr = Ask(r);
    EXPECT_GT(hr, 0) << "refused: 0x" << std::hex << (DWORD)hr;
    if (hr <= 0) return Record();
    return AnswerOf((DWORD)hr);
  }
  // The context-status notifications heard so far, as {reason, id, activated}.
  std::vector<std::vector<DWORD>> Statuses() {
    std::vector<std::vector<DWORD>> out;
    for (const Record& r : Heard(RIL_NOTIFY_GPRSCONNECTIONSTATUS)) {
      EXPECT_EQ(r.blob.size(), 16u);
      if (r.blob.size() != 16) continue;
      EXPECT_EQ(Word(r.blob, 0), 16u);
      out.push_back({Word(r.blob, 4), Word(r.blob, 8), Word(r.blob, 12)});
    }
    return out;
  }
  NdisModem ModemNow() {
    std::lock_guard<std::mutex> guard(g_modemLock);
    return Modem();
  }
  bool KwdOpen() {
    std::lock_guard<std::mutex> guard(Kwd().lock);
    return Kwd().open;
  }
  // The device's receive side: a packet from the module goes to the stack
  // side the device passes packets to, stamped with the context id it holds.
  // The side that got it (nullptr for none) and the id.
  std::pair<StackSide*, DWORD> ReceivedBy() {
    BYTE bytes[20] = {0x45, 0, 0, 20};
    RILNDISPACKET in = {0, sizeof(RILNDISPACKET), 1, {{bytes, sizeof(bytes)}}};
    if (!fakekwd::Receive(&in)) return {nullptr, in.dwContextId};
    for (StackSide* side : {&g_stack, &g_other}) {
      std::lock_guard<std::mutex> guard(side->lock);
      if (side->receivedPackets.empty() || side->receivedPackets.back() != &in) continue;
      side->receivedPackets.pop_back();
      side->received.pop_back();
      return {side, in.dwContextId};
    }
    return {nullptr, in.dwContextId};
  }
  std::vector<std::pair<DWORD, BYTE>> Activations() { return ModemNow().activations; }
  // The response of a successful activation.
  static RILNDISCONTEXTRESPONSE ResponseOf(const Record& answer) {
    RILNDISCONTEXTRESPONSE response = {};
    EXPECT_EQ(answer.blob.size(), sizeof(response));
    if (answer.blob.size() == sizeof(response)) std::memcpy(&response, answer.blob.data(), sizeof(response));
    return response;
  }
};

TEST(NdisIpConfig, TheAnswersConfigurationFromTheFiveItems) {
  RILNDISEVENT event = {};
  const BYTE address[4] = {192, 168, 7, 9};
  event.rgItems[RILNDIS_ITEM_ADDRESS].bLength = 4;
  std::memcpy(event.rgItems[RILNDIS_ITEM_ADDRESS].rgbAddress, address, 4);
  event.rgItems[RILNDIS_ITEM_GATEWAY].bLength = 4;
  event.rgItems[RILNDIS_ITEM_GATEWAY].rgbAddress[0] = 192;
  RILNDISIPCONFIG config;
  BuildRilNdisIpConfig(6, event, &config);
  EXPECT_EQ(config.cbSize, 104u);
  EXPECT_EQ(config.dwContextId, 6u);
  EXPECT_EQ(config.dwProtocol, RILNDIS_IPV4);
  EXPECT_EQ(config.dwParams, 0x19u) << "address, gateway, and the mask in any case";
  EXPECT_EQ(config.ipv4.dwIpAddress, 0xC0A80709u);
  EXPECT_EQ(config.ipv4.dwDefaultGateway, 0xC0000000u);
  EXPECT_EQ(config.ipv4.dwSubnetMask, 0xFFFFFF00u) << "no mask item";
  // A 16-byte address makes the configuration IPv6; a 4-byte DNS item stays zero.
  RILNDISEVENT six = {};
  six.rgItems[RILNDIS_ITEM_ADDRESS].bLength = 16;
  for (BYTE i = 0; i < 16; ++i) six.rgItems[RILNDIS_ITEM_ADDRESS].rgbAddress[i] = (BYTE)(0x20 + i);
  six.rgItems[RILNDIS_ITEM_DNS1].bLength = 4;
  six.rgItems[RILNDIS_ITEM_DNS1].rgbAddress[0] = 8;
  BuildRilNdisIpConfig(1, six, &config);
  EXPECT_EQ(config.dwProtocol, RILNDIS_IPV6);
  EXPECT_EQ(config.dwParams, 0x3u);
  EXPECT_EQ(config.ipv6.rgbyIpAddress[0], 0x20);
  EXPECT_EQ(config.ipv6.rgbyIpAddress[15], 0x2F);
  EXPECT_EQ(config.ipv6.rgbyPrimaryDNS[0], 0);
  // DNS texts.
  const struct {
    std::u16string text;
    BYTE length;
    std::vector<BYTE> bytes;
  } texts[] = {{u"", 0, {0, 0, 0, 0}}, {u"10.1.2.3", 4, {10, 1, 2, 3}}, {u"300.1", 4, {44, 1, 0, 0}},
               {u"1.2.3.4.5", 4, {1, 2, 3, 4}}};
  for (const auto& t : texts) {
    SCOPED_TRACE(std::string(t.text.begin(), t.text.end()));
    RILNDISADDRESS item;
    ParseDnsText(t.text.c_str(), t.text.size(), &item);
    EXPECT_EQ(item.bLength, t.length);
    EXPECT_EQ(std::vector<BYTE>(item.rgbAddress, item.rgbAddress + 4), t.bytes);
  }
}

TEST_F(NdisTest, AnActivationRunsItsSequenceAndAnswersWithTheEntryPoints) {
  StartNdis();
  RILNDISGPRSCONTEXT r = ContextRequest(1, true);
  r.dwParams = RILNDIS_PARAM_USERNAME | RILNDIS_PARAM_PASSWORD | RILNDIS_PARAM_AUTHTYPE | RILNDIS_PARAM_DNS1;
  SetText(r.tszUserName, u"alice");
  SetText(r.tszPassword, u"s3cret");
  SetText(r.tszDNS1, u"9.9.9.9");  // the modem's own DNS is used: it gave one
  r.dwAuthentication = 3;          // gives the profile's 1

  const Record answer = Answer(r);
  ASSERT_EQ(answer.code, RIL_RESULT_OK);
  const RILNDISCONTEXTRESPONSE response = ResponseOf(answer);
  EXPECT_EQ(response.cbSize, sizeof(RILNDISCONTEXTRESPONSE));
  EXPECT_EQ(response.dwParams, 3u);
  EXPECT_EQ(response.dwContextId, 1u);
  EXPECT_EQ(response.dwError, 0u);
  EXPECT_EQ(response.pfnNdisSendPacket, &fakekwd::SendPacket);
  EXPECT_EQ(response.pfnNdisReceivePacketDone, &fakekwd::ReceivePacketDone);
  const RILNDISIPCONFIG& ip = response.IPConfig;
  EXPECT_EQ(ip.cbSize, 104u);
  EXPECT_EQ(ip.dwContextId, 1u);
  EXPECT_EQ(ip.dwProtocol, RILNDIS_IPV4);
  EXPECT_EQ(ip.dwParams, 0x1Fu);
  EXPECT_EQ(ip.ipv4.dwIpAddress, 0x0A000005u);
  EXPECT_EQ(ip.ipv4.dwPrimaryDNS, 0x08080808u);
  EXPECT_EQ(ip.ipv4.dwSecondaryDNS, 0x08080404u);
  EXPECT_EQ(ip.ipv4.dwDefaultGateway, 0x0A000001u);
  EXPECT_EQ(ip.ipv4.dwSubnetMask, 0xFFFFFFFCu);

  // The profile of context 1 got the credentials; the modem was asked to activate it.
  NdisModem modem = ModemNow();
  ASSERT_EQ(modem.written.size(), 1u);
  EXPECT_EQ(modem.written[0].bContextId, 1);
  EXPECT_EQ(std::u16string(modem.written[0].wszUserName), u"alice");
  EXPECT_EQ(std::u16string(modem.written[0].wszPassword), u"s3cret");
  EXPECT_EQ(modem.written[0].dwAuthentication, 1u);
  EXPECT_EQ(std::u16string(modem.written[0].wszApn), u"internet");
  ASSERT_EQ(modem.activations.size(), 1u);
  EXPECT_EQ(modem.activations[0], (std::pair<DWORD, BYTE>{1, 1}));
  EXPECT_EQ(modem.ipCalls, 1);
  EXPECT_EQ(CountLogLines(u"s3cret"), 0u) << "the password is never logged";
  // The device: opened once, callbacks first, then the entry points for context 1.
  {
    std::lock_guard<std::mutex> guard(Kwd().lock);
    EXPECT_EQ(Kwd().opens, 1u);
    EXPECT_TRUE(Kwd().open);
    std::vector<DWORD> rilndis;
    for (DWORD code : Kwd().codes) {
      if (code == IOCTL_RILNDIS_SET_CB_FN_PTR || code == IOCTL_RILNDIS_GET_FN_PTR) rilndis.push_back(code);
    }
    EXPECT_EQ(rilndis, (std::vector<DWORD>{IOCTL_RILNDIS_SET_CB_FN_PTR, IOCTL_RILNDIS_GET_FN_PTR}));
    EXPECT_EQ(Kwd().callbacks.pfnNdisTransmitCompleteCB, &StackTransmitComplete);
    EXPECT_EQ(Kwd().callbacks.pfnNdisReceivingPacketCB, &StackReceive);
    EXPECT_EQ(Kwd().callbacks.pfnNdisStatusCB, &StackStatus);
    EXPECT_EQ(Kwd().callbacks.pRilCallbackContext, &g_stack);
    EXPECT_EQ(Kwd().contextId, 1u);
  }
  EXPECT_EQ(Statuses(), (std::vector<std::vector<DWORD>>{{5, 1, 1}}));

  // Packets pass between the stack and the device without the driver.
  BYTE ipPacket[20] = {0x45, 0, 0, 20};
  RILNDISPACKET out = {1, sizeof(RILNDISPACKET), 1, {{ipPacket, sizeof(ipPacket)}}};
  response.pfnNdisSendPacket(&out);
  BYTE reply[24] = {0x45, 0, 0, 24, 1, 2, 3};
  RILNDISPACKET in = {0, sizeof(RILNDISPACKET), 1, {{reply, sizeof(reply)}}};
  ASSERT_TRUE(fakekwd::Receive(&in));
  {
    std::lock_guard<std::mutex> guard(g_stack.lock);
    ASSERT_EQ(g_stack.completed.size(), 1u);
    EXPECT_EQ(g_stack.completed[0], &out);
    ASSERT_EQ(g_stack.received.size(), 1u);
    EXPECT_EQ(g_stack.received[0], std::vector<BYTE>(reply, reply + sizeof(reply)));
  }
  response.pfnNdisReceivePacketDone(&in);
  {
    std::lock_guard<std::mutex> guard(Kwd().lock);
    EXPECT_EQ(Kwd().sent, (std::vector<std::vector<BYTE>>{std::vector<BYTE>(ipPacket, ipPacket + 20)}));
    EXPECT_EQ(Kwd().returned, (std::vector<PRILNDISPACKET>{&in}));
  }

  // The deactivation: answered with the status 0, the context closes, the modem deactivates.
  const Record closed = Answer(ContextRequest(1, false));
  EXPECT_EQ(closed.code, RIL_RESULT_OK);
  EXPECT_EQ(closed.blob, Words({0}));
  EXPECT_EQ(Statuses(), (std::vector<std::vector<DWORD>>{{4, 1, 0}}));
  EXPECT_FALSE(KwdOpen());
  EXPECT_EQ(Ndis()->OpenContexts(), 0u);
  EXPECT_EQ(Ndis()->PendingAnswers(), 0u);
  modem = ModemNow();
  ASSERT_GE(modem.activations.size(), 2u);
  EXPECT_EQ(modem.activations[1], (std::pair<DWORD, BYTE>{1, 0}));
  EXPECT_EQ(modem.written.size(), 1u) << "a deactivation leaves the profile";
}

TEST_F(NdisTest, AMissingModemDnsTakesTheOverrideText) {
  StartNdis();
  const struct {
    const char* name;
    std::u16string dns1, dns2;
    DWORD params, primary, secondary;
  } cases[] = {
      {"both overrides", u"1.2.3.4", u"5.6.7.8", 0x1F, 0x01020304, 0x05060708},
      {"no secondary override", u"1.2.3.4", u"", 0x1B, 0x01020304, 0},
      {"no override at all", u"", u"", 0x19, 0, 0},
      {"parts taken to their low 8 bits", u"257.2.3", u"", 0x1B, 0x01020300, 0},
  };
  {
    std::lock_guard<std::mutex> guard(g_modemLock);
    Modem().ip[1] = 0xFFFFFFFF;
    Modem().ip[2] = 0xFFFFFFFF;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RILNDISGPRSCONTEXT r = ContextRequest(2, true);
    if (!c.dns1.empty()) r.dwParams |= RILNDIS_PARAM_DNS1, SetText(r.tszDNS1, c.dns1);
    if (!c.dns2.empty()) r.dwParams |= RILNDIS_PARAM_DNS2, SetText(r.tszDNS2, c.dns2);
    const Record answer = Answer(r);
    ASSERT_EQ(answer.code, RIL_RESULT_OK);
    const RILNDISCONTEXTRESPONSE response = ResponseOf(answer);
    EXPECT_EQ(response.IPConfig.dwParams, c.params);
    EXPECT_EQ(response.IPConfig.ipv4.dwPrimaryDNS, c.primary);
    EXPECT_EQ(response.IPConfig.ipv4.dwSecondaryDNS, c.secondary);
    EXPECT_EQ(response.IPConfig.ipv4.dwSubnetMask, 0xFFFFFFFCu);
    EXPECT_EQ(Answer(ContextRequest(2, false)).code, RIL_RESULT_OK);
  }
}

TEST_F(NdisTest, FailedActivationsAnswerTheirErrorCodes) {
  StartNdis();
  host::testing::ManualClock clock;
  const struct {
    const char* name;
    DWORD activateRc = 0;
    bool absent = false;
    bool refuseSetCb = false;
    DWORD getFnReturned = sizeof(RILNDISFUNCTIONS);
    int ipFailures = 0;
    DWORD address = 0x0500000A;  // 10.0.0.5
    DWORD error;
    int ipCalls;
    int pauses;  // 2-second pauses between failed IP configuration calls
  } cases[] = {
      {.name = "the modem refuses the context", .activateRc = 5, .error = 1, .ipCalls = 0, .pauses = 0},
      {.name = "no packet device", .absent = true, .error = 2, .ipCalls = 0, .pauses = 0},
      {.name = "no IP configuration", .ipFailures = -1, .error = 3, .ipCalls = 4, .pauses = 3},
      {.name = "address 0", .address = 0, .error = 3, .ipCalls = 1, .pauses = 0},
      {.name = "the device refuses the callbacks", .refuseSetCb = true, .error = 4, .ipCalls = 1, .pauses = 0},
      {.name = "a short entry-point answer", .getFnReturned = 4, .error = 4, .ipCalls = 1, .pauses = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> guard(g_modemLock);
      Modem().activateRc = c.activateRc;
      Modem().ipFailures = c.ipFailures;
      Modem().ipCalls = 0;
      Modem().ip[0] = c.address;
    }
    {
      std::lock_guard<std::mutex> guard(Kwd().lock);
      Kwd().absent = c.absent;
      Kwd().refuseSetCb = c.refuseSetCb;
      Kwd().getFnReturned = c.getFnReturned;
    }
    const uint64_t start = host::clock::NowMs();
    const HRESULT hr = Ask(ContextRequest(3, true));
    ASSERT_GT(hr, 0);
    for (int i = 0; i < c.pauses; ++i) {
      ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(2000)) << "pause " << i;
    }
    const Record answer = AnswerOf((DWORD)hr);
    EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
    EXPECT_EQ(answer.blob, Words({c.error}));
    EXPECT_EQ(host::clock::NowMs() - start, 2000u * c.pauses);
    EXPECT_EQ(ModemNow().ipCalls, c.ipCalls);
    EXPECT_EQ(Statuses(), (std::vector<std::vector<DWORD>>{{4, 3, 0}}));
    EXPECT_FALSE(KwdOpen());
    EXPECT_EQ(Ndis()->OpenContexts(), 0u);
    EXPECT_EQ(Ndis()->PendingAnswers(), 0u);
  }
}

TEST_F(NdisTest, AnIpConfigurationThatSucceedsOnTheFourthCallStillConnects) {
  StartNdis();
  host::testing::ManualClock clock;
  {
    std::lock_guard<std::mutex> guard(g_modemLock);
    Modem().ipFailures = 3;
  }
  const uint64_t start = host::clock::NowMs();
  const HRESULT hr = Ask(ContextRequest(1, true));
  ASSERT_GT(hr, 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(2000)) << i;
  const Record answer = AnswerOf((DWORD)hr);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(ResponseOf(answer).IPConfig.ipv4.dwIpAddress, 0x0A000005u);
  EXPECT_EQ(host::clock::NowMs() - start, 6000u) << "three pauses of 2 s";
  EXPECT_EQ(ModemNow().ipCalls, 4);
  EXPECT_EQ(Statuses(), (std::vector<std::vector<DWORD>>{{5, 1, 1}}));
}

TEST_F(NdisTest, AFourthContextIsRefusedAndTheChannelClosesWithTheLast) {
  StartNdis();
  for (DWORD id : {1u, 2u, 3u}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(Answer(ContextRequest(id, true)).code, RIL_RESULT_OK);
  }
  EXPECT_EQ(Ask(ContextRequest(4, true)), E_FAIL);
  EXPECT_EQ(Ndis()->OpenContexts(), 3u);
  {
    std::lock_guard<std::mutex> guard(Kwd().lock);
    EXPECT_EQ(Kwd().opens, 1u) << "one channel serves every context";
    EXPECT_EQ(Kwd().refusedOpens, 0u);
    EXPECT_EQ(Kwd().contextId, 3u) << "the device learnt the latest context";
  }
  // An activation of an active context is answered at once and changes nothing.
  const size_t activations = ModemNow().activations.size();
  const Record again = Answer(ContextRequest(2, true));
  EXPECT_EQ(again.code, RIL_RESULT_OK);
  EXPECT_EQ(again.blob, Words({0}));
  EXPECT_EQ(ModemNow().activations.size(), activations);
  Statuses();
  // Closing one context leaves the others' packet path open.
  EXPECT_EQ(Answer(ContextRequest(1, false)).code, RIL_RESULT_OK);
  EXPECT_TRUE(KwdOpen());
  EXPECT_EQ(Answer(ContextRequest(3, false)).code, RIL_RESULT_OK);
  EXPECT_TRUE(KwdOpen());
  EXPECT_EQ(Answer(ContextRequest(2, false)).code, RIL_RESULT_OK);
  EXPECT_FALSE(KwdOpen());
  EXPECT_EQ(Statuses(), (std::vector<std::vector<DWORD>>{{4, 1, 0}, {4, 3, 0}, {4, 2, 0}}));
  // A freed slot takes a new context.
  EXPECT_EQ(Answer(ContextRequest(4, true)).code, RIL_RESULT_OK);
}

// The module keeps one packet session: a second context is refused. Its
// clean-up leaves the first context's session alone, and the device goes on
// passing the first context's packets.
TEST_F(NdisTest, ASecondContextTheModemRefusesLeavesTheFirstItsSessionAndPackets) {
  StartNdis();
  ASSERT_EQ(Answer(ContextRequest(1, true)).code, RIL_RESULT_OK);
  Statuses();
  size_t codes = 0;
  {
    std::lock_guard<std::mutex> guard(Kwd().lock);
    codes = Kwd().codes.size();
  }
  {
    std::lock_guard<std::mutex> guard(g_modemLock);
    Modem().activateRc = VEK_RCODE_NO_EFFECT;
  }
  const Record refused = Answer(ContextRequest(2, true, &g_other));
  EXPECT_EQ(refused.code, RIL_RESULT_ERROR);
  EXPECT_EQ(refused.blob, Words({1}));
  EXPECT_EQ(Activations(), (std::vector<std::pair<DWORD, BYTE>>{{1, 1}, {2, 1}})) << "nothing deactivated";
  EXPECT_EQ(Statuses(), (std::vector<std::vector<DWORD>>{{4, 2, 0}}));
  EXPECT_TRUE(KwdOpen());
  {
    std::lock_guard<std::mutex> guard(Kwd().lock);
    EXPECT_EQ(Kwd().codes.size(), codes) << "the device was not touched";
  }
  EXPECT_EQ(ReceivedBy(), (std::pair<StackSide*, DWORD>{&g_stack, 1}));
  EXPECT_EQ(Ndis()->OpenContexts(), 1u);
  // The first context's own deactivation ends the session.
  EXPECT_EQ(Answer(ContextRequest(1, false)).code, RIL_RESULT_OK);
  EXPECT_EQ(Activations().back(), (std::pair<DWORD, BYTE>{1, 0}));
}

// The device passes packets to the context it was given last; when that one
// ends, however it ends, the device is given a connected context's callbacks
// and id again, and once the last connected context closes nobody's.
TEST_F(NdisTest, WhenTheContextTheDeviceServesEndsTheDeviceServesAConnectedOne) {
  StartNdis();
  ASSERT_EQ(Answer(ContextRequest(1, true)).code, RIL_RESULT_OK);
  const struct {
    const char* name;
    bool connects;  // context 2 connects and is deactivated; else its IP configuration fails
  } cases[] = {{"deactivated", true}, {"no IP address after the device took its callbacks", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> guard(g_modemLock);
      Modem().ip[0] = c.connects ? Ip(10, 0, 0, 5) : 0;
    }
    const Record second = Answer(ContextRequest(2, true, &g_other));
    if (c.connects) {
      ASSERT_EQ(second.code, RIL_RESULT_OK);
      EXPECT_EQ(ReceivedBy(), (std::pair<StackSide*, DWORD>{&g_other, 2}));
      ASSERT_EQ(Answer(ContextRequest(2, false)).code, RIL_RESULT_OK);
    } else {
      EXPECT_EQ(second.blob, Words({3}));
    }
    EXPECT_TRUE(KwdOpen());
    EXPECT_EQ(ReceivedBy(), (std::pair<StackSide*, DWORD>{&g_stack, 1}));
  }
  ASSERT_EQ(Answer(ContextRequest(1, false)).code, RIL_RESULT_OK);
  EXPECT_FALSE(KwdOpen());
  EXPECT_EQ(ReceivedBy().first, nullptr);
}

TEST_F(NdisTest, ADeactivationOfAnUnknownContextIsAnsweredAtOnce) {
  StartNdis();
  const Record answer = Answer(ContextRequest(9, false));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, Words({0}));
  EXPECT_EQ(Statuses(), (std::vector<std::vector<DWORD>>{{1, 9, 0}}));
  EXPECT_TRUE(ModemNow().activations.empty());
  EXPECT_EQ(Kwd().opens, 0u);
}

TEST_F(NdisTest, RequestsOfTheWrongSizeOrContextZero) {
  StartNdis();
  RILNDISGPRSCONTEXT r = ContextRequest(1, true);
  r.cbSize = 548;  // the input is whole, its size field is not
  EXPECT_EQ(Ask(r), E_INVALIDARG);
  // Context 0: the profile is updated, nothing else happens.
  EXPECT_EQ(Ask(ContextRequest(0, true)), 0);
  EXPECT_EQ(ModemNow().written.size(), 1u);
  EXPECT_TRUE(ModemNow().activations.empty());
  // A profile that cannot be read is not written over.
  {
    std::lock_guard<std::mutex> guard(g_modemLock);
    Modem().getProfileRc = 5;
  }
  EXPECT_EQ(Ask(ContextRequest(0, true)), 0);
  EXPECT_EQ(ModemNow().written.size(), 1u);
  // A short input is refused by the size rule.
  std::vector<BYTE> shortInput = Bytes(ContextRequest(1, true));
  shortInput.resize(548);
  BYTE out[4] = {};
  DWORD count = 0;
  EXPECT_FALSE(RIL_IOControl(m_client.open, RIL_IOCTL_CODE(159), shortInput.data(), (DWORD)shortInput.size(), out,
                             sizeof(out), &count));
}

TEST_F(NdisTest, TheEndOfThePacketSessionAnswersActivationsInFlight) {
  StartNdis();
  ASSERT_EQ(Answer(ContextRequest(1, true)).code, RIL_RESULT_OK);
  Statuses();
  {
    std::lock_guard<std::mutex> guard(g_modemLock);
    Modem().blockActivationOf = 2;
    Modem().gateOpen = false;
  }
  const HRESULT hr = Ask(ContextRequest(2, true));
  ASSERT_GT(hr, 0);
  {
    std::unique_lock<std::mutex> lock(g_modemLock);
    ASSERT_TRUE(g_modemChanged.wait_for(lock, std::chrono::seconds(10), [] { return Modem().blocked; }));
  }
  // The modem reports no packet session while context 2 is being activated.
  m_radio->BroadcastPacketDataStatus(0);
  {
    std::lock_guard<std::mutex> guard(g_modemLock);
    Modem().gateOpen = true;
  }
  g_modemChanged.notify_all();
  const Record answer = AnswerOf((DWORD)hr);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Words({1}));
  auto statuses = Statuses();
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::vector<DWORD>>{{1, 1, 0}, {1, 2, 0}}));
  EXPECT_FALSE(KwdOpen());
  EXPECT_EQ(Ndis()->OpenContexts(), 0u);
  EXPECT_EQ(Ndis()->PendingAnswers(), 0u);
}

TEST_F(NdisTest, AClosingClientLeavesNoAnswerBehind) {
  StartNdis();
  Client other = OpenClient();
  {
    std::lock_guard<std::mutex> guard(g_modemLock);
    Modem().blockActivationOf = 1;
    Modem().gateOpen = false;
  }
  ASSERT_GT(Ask(ContextRequest(1, true), other.open), 0);
  {
    std::unique_lock<std::mutex> lock(g_modemLock);
    ASSERT_TRUE(g_modemChanged.wait_for(lock, std::chrono::seconds(10), [] { return Modem().blocked; }));
  }
  EXPECT_EQ(Ndis()->PendingAnswers(), 1u);
  CloseClient(m_clients.back());
  EXPECT_EQ(Ndis()->PendingAnswers(), 0u);
  {
    std::lock_guard<std::mutex> guard(g_modemLock);
    Modem().gateOpen = true;
  }
  g_modemChanged.notify_all();
  // The context connects without anyone to answer; it closes on request.
  ASSERT_EQ(Answer(ContextRequest(1, false)).code, RIL_RESULT_OK);
  EXPECT_EQ(Ndis()->OpenContexts(), 0u);
}

// Two clients activate and close their contexts over and over while the
// modem's packet session keeps ending: every request is answered, and at the
// end nothing is left open (run under the thread sanitizer).
TEST_F(NdisTest, TwoContextsActivatedAndClosedWhileThePacketSessionEnds) {
  StartNdis();
  constexpr int kRounds = 40;
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::atomic<int> refused{0};
  const Client clients[2] = {OpenClient(), OpenClient()};
  auto client = [&](DWORD id) {
    const Client& c = clients[id - 1];
    auto answerOf = [&](DWORD cmd) {
      for (;;) {
        const Fetched f = Fetch(c.open, 4096);
        if (f.ok && Word(f.bytes, 12) == cmd) return Word(f.bytes, 8);
        if (!f.ok && WaitForSingleObject(c.queueEvent, 10000) != WAIT_OBJECT_0) return 0u;
      }
    };
    for (int i = 0; i < kRounds; ++i) {
      for (bool activate : {true, false}) {
        const HRESULT hr = Ask(ContextRequest(id, activate), c.open);
        if (hr <= 0) {
          ++refused;
          continue;
        }
        const DWORD code = answerOf((DWORD)hr);
        EXPECT_TRUE(code == RIL_RESULT_OK || code == RIL_RESULT_ERROR) << code;
        ++answered;
      }
    }
  };
  // The session ends again and again while the clients run (a bounded number
  // of times: every end is also a notification that the clients fetch).
  std::thread ender([&] {
    for (int i = 0; i < 4 * kRounds && !stop.load(); ++i) {
      m_radio->BroadcastPacketDataStatus(0);
      std::this_thread::yield();
    }
  });
  std::thread first(client, 1), second(client, 2);
  first.join();
  second.join();
  stop = true;
  ender.join();
  EXPECT_EQ(answered.load() + refused.load(), 4 * kRounds);
  EXPECT_EQ(refused.load(), 0);
  // Whatever is still open closes with the session (a real-time guard of 10 s).
  m_radio->BroadcastPacketDataStatus(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((Ndis()->OpenContexts() != 0 || Ndis()->PendingAnswers() != 0 || KwdOpen()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(Ndis()->OpenContexts(), 0u);
  EXPECT_EQ(Ndis()->PendingAnswers(), 0u);
  EXPECT_FALSE(KwdOpen());
}


// The driver unloads while a context is open and the dormancy poll runs: the
// poll, woken by the same stop, ends the packet session and so closes the
// contexts, while the unload takes the packet path down. Round after round
// nothing is touched after it is gone (run under the thread sanitizer).
TEST_F(NdisTest, UnloadWithTheDormancyPollAndAContextOpen) {
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(StartNdis());
    ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL", u"DataDormancyPollingInterval",
                                 60000));
    ASSERT_EQ(Answer(ContextRequest(1, true)).code, RIL_RESULT_OK);
    ASSERT_TRUE(m_radio->StartDataDormancyPoll());
    Stop();
    EXPECT_EQ(RilLiveDriverThreads(), 0);
    EXPECT_FALSE(KwdOpen());
  }
}

}  // namespace
}  // namespace rctest

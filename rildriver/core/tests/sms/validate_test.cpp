// The checks of an outgoing message and of the message requests' inputs.
#include <gtest/gtest.h>

#include <functional>

#include "rctest_util.h"
#include "sms/sms.h"
#include "sms_test_util.h"

namespace rctest {
namespace {

using smstest::Address;
using smstest::Bytes;
using smstest::CdmaSubmit;
using smstest::GsmSubmit;
using smstest::Request;
using smstest::SendInput;

// The smallest outgoing command the checks accept. Fields not set here stay zero from the memset,
// so the command's length is given as zero through bit 0x2000000, and that passes. Clearing that
// bit alone is refused.
RILMESSAGE Command() {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.cbSize = sizeof(msg);
  msg.dwType = RIL_MSGTYPE_OUT_COMMAND;
  msg.dwParams = 0x2 | 0x4 | 0x20 | 0x200 | 0x2000 | 0x10000 | 0x2000000;
  msg.msgOutCommand.dwCommandType = 1;
  // 255 is the highest reference that passes; the case with 256 is refused. Command type 1 above
  // likewise sits inside its range, since 0 and 5 are both refused.
  msg.msgOutCommand.dwTgtMsgReference = 255;
  msg.msgOutCommand.raDestAddress = Address(u"123");
  return msg;
}

// A received message that passes the checks. The send request test also relies on this: because
// the message is valid in itself, its refusal there comes from its not being outgoing.
RILMESSAGE Deliver() {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.cbSize = sizeof(msg);
  msg.dwType = RIL_MSGTYPE_IN_DELIVER;
  msg.dwParams = 0x2 | 0x4 | 0x8 | 0x40 | 0x200 | 0x800 | 0x1000000;
  msg.msgInDeliver.raOrigAddress = Address(u"123");
  // The coding is borrowed from the passing submit, so its mask 0x9 already names a type and an
  // alphabet. A change to GsmSubmit's coding therefore reaches the deliver cases too.
  msg.msgInDeliver.rmdDataCoding = GsmSubmit().msgOutSubmit.rmdDataCoding;
  return msg;
}

RILMESSAGE Status() {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.cbSize = sizeof(msg);
  msg.dwType = RIL_MSGTYPE_IN_STATUS;
  // Bit 0x200 is left out on purpose. Without it the protocol id does not count as given, and the
  // two cases with protocol id 39 differ only in that bit.
  msg.dwParams = 0x2 | 0x4 | 0x10 | 0x80 | 0x100 | 0x1000;
  msg.msgInStatus.raTgtRecipAddress = Address(u"123");
  // 24 is the highest delivery status that passes; the case with 25 is refused.
  msg.msgInStatus.dwTgtDlvStatus = 24;
  return msg;
}

// Each case: a message that passes, one change, and what the check answers.
TEST(SmsValidation, MessagesByTypeAndField) {
  // E_INVALIDARG answers a missing bit or a value out of range. E_FAIL is expected in just two
  // cases, the language type of data coding and the unknown message type, so the two codes must
  // not be merged.
  const struct {
    const char* name;
    // CdmaSubmit has default arguments, which are not part of a function's type, so it cannot be
    // stored here directly. Its cases wrap it in a lambda, while GsmSubmit, Command, Deliver and
    // Status take no arguments and fit as they are.
    std::function<RILMESSAGE()> make;
    std::function<void(RILMESSAGE&)> change;
    HRESULT expected;
  } cases[] = {
      {"submit as written", GsmSubmit, [](RILMESSAGE&) {}, S_OK},
      {"submit without flags", GsmSubmit, [](RILMESSAGE& m) { m.dwParams &= ~0x4u; }, E_INVALIDARG},
      {"submit without validity format", GsmSubmit, [](RILMESSAGE& m) { m.dwParams &= ~0x4000u; }, E_INVALIDARG},
      {"submit without length", GsmSubmit, [](RILMESSAGE& m) { m.dwParams &= ~0x1000000u; }, E_INVALIDARG},
      {"validity format 3", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.dwVPFormat = 3; }, S_OK},
      {"validity format 4", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.dwVPFormat = 4; }, E_INVALIDARG},
      {"destination without text", GsmSubmit,
       [](RILMESSAGE& m) { m.msgOutSubmit.raDestAddress.dwParams = 0x3; }, E_INVALIDARG},
      {"destination without type", GsmSubmit,
       [](RILMESSAGE& m) { m.msgOutSubmit.raDestAddress.dwParams = 0x6; }, E_INVALIDARG},
      {"destination type 7", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.raDestAddress.dwType = 7; },
       E_INVALIDARG},
      {"national destination without plan", GsmSubmit,
       [](RILMESSAGE& m) {
         // In an address mask 0x1 is the type, 0x2 the plan and 0x4 the text. 0x5 thus gives type
         // and text but no plan, which a national number (type 2) may not lack.
         m.msgOutSubmit.raDestAddress.dwType = 2;
         m.msgOutSubmit.raDestAddress.dwParams = 0x5;
       },
       E_INVALIDARG},
      {"network-specific destination without plan", GsmSubmit,
       [](RILMESSAGE& m) {
         // The same mask 0x5 as in the national case, but type 3 passes without a plan. Together
         // the two cases show that the need for a plan depends on the address type.
         m.msgOutSubmit.raDestAddress.dwType = 3;
         m.msgOutSubmit.raDestAddress.dwParams = 0x5;
       },
       S_OK},
      {"numbering plan 7", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.raDestAddress.dwNumPlan = 7; },
       E_INVALIDARG},
      {"protocol id 38", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.dwProtocolID = 38; }, S_OK},
      {"protocol id 39", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.dwProtocolID = 39; }, E_INVALIDARG},
      {"data coding without type", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.rmdDataCoding.dwParams = 0x8; },
       E_INVALIDARG},
      {"class 4 (message class 3)", GsmSubmit,
       [](RILMESSAGE& m) {
         // The submit's coding mask starts as 0x9, so adding the class bit makes it 0xD. The class
         // field counts from one: 4 stands for message class 3 and is the highest that passes.
         m.msgOutSubmit.rmdDataCoding.dwParams |= 0x4;
         m.msgOutSubmit.rmdDataCoding.dwMsgClass = 4;
       },
       S_OK},
      {"class 5", GsmSubmit,
       [](RILMESSAGE& m) {
         m.msgOutSubmit.rmdDataCoding.dwParams |= 0x4;
         m.msgOutSubmit.rmdDataCoding.dwMsgClass = 5;
       },
       E_INVALIDARG},
      {"general coding without alphabet", GsmSubmit,
       [](RILMESSAGE& m) { m.msgOutSubmit.rmdDataCoding.dwParams = 0x1; }, E_INVALIDARG},
      {"alphabet 4", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.rmdDataCoding.dwAlphabet = 4; }, E_INVALIDARG},
      {"message waiting, UCS2, with flags", GsmSubmit,
       [](RILMESSAGE& m) {
         // The values follow the structure's order: size, mask, type, flags, class, alphabet,
         // indication, language. Mask 0xB is 0x1 for the type, 0x2 for the flags and 0x8 for the
         // alphabet; type 2 is message waiting and alphabet 3 is UCS2.
         m.msgOutSubmit.rmdDataCoding = {32, 0xB, 2, 0, 0, 3, 0, 0};
       },
       S_OK},
      {"message waiting, 8-bit", GsmSubmit,
       [](RILMESSAGE& m) {
         // Differs from the passing case above only in the alphabet, 2 instead of 3. Alphabet 2 is
         // valid in general, so the refusal belongs to the message waiting type.
         m.msgOutSubmit.rmdDataCoding = {32, 0xB, 2, 0, 0, 2, 0, 0};
       },
       E_INVALIDARG},
      {"message waiting without flags", GsmSubmit,
       [](RILMESSAGE& m) {
         // Mask 0x9 drops the flags bit 0x2. A zero flags field is accepted when the bit is set,
         // so what is refused here is the missing bit and not the zero.
         m.msgOutSubmit.rmdDataCoding = {32, 0x9, 2, 0, 0, 1, 0, 0};
       },
       E_INVALIDARG},
      {"message waiting, active indication 5", GsmSubmit,
       [](RILMESSAGE& m) {
         // Mask 0x1B adds 0x10 for the indication, and flag 0x2 marks it as active. Indication 5
         // is refused in this state.
         m.msgOutSubmit.rmdDataCoding = {32, 0x1B, 2, 0x2, 0, 1, 5, 0};
       },
       E_INVALIDARG},
      {"message waiting, inactive indication 5", GsmSubmit,
       [](RILMESSAGE& m) {
         // The same indication 5 with the active flag clear passes, so its range matters only for
         // an active indication.
         m.msgOutSubmit.rmdDataCoding = {32, 0x1B, 2, 0x0, 0, 1, 5, 0};
       },
       S_OK},
      {"data-coding class type", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.rmdDataCoding.dwType = 3; },
       E_INVALIDARG},
      {"data-coding language type", GsmSubmit, [](RILMESSAGE& m) { m.msgOutSubmit.rmdDataCoding.dwType = 4; },
       E_FAIL},
      {"service centre without text", GsmSubmit,
       [](RILMESSAGE& m) {
         // GsmSubmit leaves bit 0x1 clear and its service centre zeroed, and still passes. Once
         // the bit is set, the address is checked: mask 0x3 lacks the text bit 0x4, so it is
         // refused even though "123" is in the buffer.
         m.dwParams |= 0x1;
         m.raSvcCtrAddress = Address(u"123", 1, 1, 0x3);
       },
       E_INVALIDARG},
      {"service centre that passes", GsmSubmit,
       [](RILMESSAGE& m) {
         m.dwParams |= 0x1;
         m.raSvcCtrAddress = Address(u"123");
       },
       S_OK},
      {"IS-637 submit", [] { return CdmaSubmit(); }, [](RILMESSAGE&) {}, S_OK},
      {"IS-637 submit without message id", [] { return CdmaSubmit(); },
       [](RILMESSAGE& m) { m.dwParams &= ~0x20000000u; }, E_INVALIDARG},
      {"IS-637 submit without teleservice", [] { return CdmaSubmit(); }, [](RILMESSAGE& m) { m.dwParams &= ~0x400u; },
       E_INVALIDARG},
      {"command", Command, [](RILMESSAGE&) {}, S_OK},
      {"command type 5", Command, [](RILMESSAGE& m) { m.msgOutCommand.dwCommandType = 5; }, E_INVALIDARG},
      {"command type 0", Command, [](RILMESSAGE& m) { m.msgOutCommand.dwCommandType = 0; }, E_INVALIDARG},
      {"command reference 256", Command, [](RILMESSAGE& m) { m.msgOutCommand.dwTgtMsgReference = 256; },
       E_INVALIDARG},
      {"command without its length", Command, [](RILMESSAGE& m) { m.dwParams &= ~0x2000000u; }, E_INVALIDARG},
      {"deliver", Deliver, [](RILMESSAGE&) {}, S_OK},
      {"deliver without time stamp", Deliver, [](RILMESSAGE& m) { m.dwParams &= ~0x40u; }, E_INVALIDARG},
      {"status report", Status, [](RILMESSAGE&) {}, S_OK},
      {"status report, delivery status 25", Status, [](RILMESSAGE& m) { m.msgInStatus.dwTgtDlvStatus = 25; },
       E_INVALIDARG},
      {"status report, protocol id 39 given", Status,
       [](RILMESSAGE& m) {
         // Both steps are needed for a refusal. With the value 39 alone, as in the next case, the
         // report passes.
         m.dwParams |= 0x200;
         m.msgInStatus.dwProtocolID = 39;
       },
       E_INVALIDARG},
      {"status report, protocol id 39 not given", Status, [](RILMESSAGE& m) { m.msgInStatus.dwProtocolID = 39; },
       S_OK},
      {"raw", GsmSubmit,
       [](RILMESSAGE& m) {
         // The submit's contents stay in place and only the type and mask change. A raw message
         // therefore passes without the flags, validity format and other bits a submit must have,
         // but still needs its length bit 0x1000000.
         m.dwType = RIL_MSGTYPE_OUT_RAW;
         m.dwParams = 0x2 | 0x1000000;
       },
       S_OK},
      {"raw without length", GsmSubmit,
       [](RILMESSAGE& m) {
         m.dwType = RIL_MSGTYPE_OUT_RAW;
         m.dwParams = 0x2;
       },
       E_INVALIDARG},
      {"unknown outgoing type", GsmSubmit, [](RILMESSAGE& m) { m.dwType = 0x00020010; }, E_FAIL},
  };
  // Each case builds a fresh message, so one change cannot leak into the next. EXPECT lets the
  // loop go on after a mismatch, and the trace names the case that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RILMESSAGE msg = c.make();
    c.change(msg);
    EXPECT_EQ(ValidateMessage(&msg), c.expected);
  }
}

// Runs requests through RIL_IOControl on a started driver, without bringing up a modem session.
// The tests look at the immediate answer to a request and not at the outcome of the queued
// command.
class SmsRequestTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_NE(Start(), 0u);
    // The network type is GSM for all request cases, yet an IS-637 submit is still expected to be
    // queued: the request's checks do not tie the message type to the network.
    g_dwNetworkType = NETWORKTYPE_GSM;
    g_dwDriverFeatures = RIL_FEATURE_SMSSEND;
    m_client = OpenClient();
  }
  Client m_client;
};

// The send request's own checks: the outgoing class, the message's checks,
// then the types it queues. A queued request answers its command id.
TEST_F(SmsRequestTest, SendRequestChecks) {
  // The cases separate the stages. A deliver is valid to ValidateMessage, so its E_INVALIDARG
  // comes from the outgoing check; the unknown type passes that check and gets the E_FAIL that
  // ValidateMessage gives it.
  const struct {
    const char* name;
    std::function<void(RILMESSAGE&)> change;
    HRESULT expected;  // 1: a command id
  } cases[] = {
      {"GSM submit", [](RILMESSAGE&) {}, 1},
      {"IS-637 submit", [](RILMESSAGE& m) { m = CdmaSubmit(); }, 1},
      {"IS-637 submit without message id", [](RILMESSAGE& m) {
         m = CdmaSubmit();
         m.dwParams &= ~0x20000000u;
       }, E_INVALIDARG},
      {"command", [](RILMESSAGE& m) { m = Command(); }, 1},
      {"raw", [](RILMESSAGE& m) {
         m.dwType = RIL_MSGTYPE_OUT_RAW;
         m.dwParams = 0x2 | 0x1000000;
       }, 1},
      {"a deliver (not outgoing)", [](RILMESSAGE& m) { m = Deliver(); }, E_INVALIDARG},
      {"a broadcast (not outgoing)", [](RILMESSAGE& m) { m.dwType = RIL_MSGTYPE_BC_GENERAL; }, E_INVALIDARG},
      {"a submit that fails its checks", [](RILMESSAGE& m) { m.msgOutSubmit.dwVPFormat = 9; }, E_INVALIDARG},
      {"an unknown outgoing type", [](RILMESSAGE& m) { m.dwType = 0x00020010; }, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RILMESSAGE msg = GsmSubmit();
    c.change(msg);
    const HRESULT hr = Request(m_client, IOCTL_RIL_SENDMSG, SendInput(msg));
    // Command ids are not fixed numbers, so 1 in the table is only a marker and any positive
    // answer fits. Errors must match exactly.
    if (c.expected == 1) {
      EXPECT_GT(hr, 0) << "a command id";
    } else {
      EXPECT_EQ(hr, c.expected);
    }
  }
}

TEST_F(SmsRequestTest, ServiceOptionsAndConfigurationChecks) {
  // The mask bits are 0x1 service, 0x4 read, 0x20 write and 0x100 store, so 0x125 gives all four.
  // A case with one location bit, such as 0x20 with write location 0, pins the refusal on that
  // field.
  auto options = [](DWORD params, DWORD read, DWORD write, DWORD store, DWORD service = 1) {
    RILMSGSERVICEINFO info = {};
    info.cbSize = sizeof(info);
    info.dwParams = params;
    info.dwService = service;
    info.dwReadLocation = read;
    info.dwWriteLocation = write;
    info.dwStoreLocation = store;
    return Bytes(info);
  };
  // Bit 0x1 of the configuration's mask says a centre is given. With mask 0 even an address of
  // type 9 with an empty mask of its own is accepted, because it is not examined.
  auto config = [](DWORD params, const RILADDRESS& address) {
    RILMSGCONFIG cfg = {};
    cfg.cbSize = sizeof(cfg);
    cfg.dwParams = params;
    cfg.raSvcCtrAddress = address;
    return Bytes(cfg);
  };
  // Sixteen bytes are the shortest input accepted. The mask lies at offset 4 and the rest, the
  // size word included, stays zero. The 15-byte case drops only the last byte, so its length alone
  // causes the refusal.
  std::vector<BYTE> cbHead(16, 0);
  WriteLE32(cbHead.data() + 4, 0x4);
  std::vector<BYTE> cbNoRanges(16, 0);
  WriteLE32(cbNoRanges.data() + 4, 0x3);
  const struct {
    const char* name;
    DWORD code;
    std::vector<BYTE> in;
    HRESULT expected;  // 1: a command id
  } cases[] = {
      {"options, all locations 1", IOCTL_RIL_SETMSGSERVICEOPTIONS, options(0x125, 1, 1, 1), 1},
      {"options, read location 0", IOCTL_RIL_SETMSGSERVICEOPTIONS, options(0x4, 0, 1, 1), E_INVALIDARG},
      {"options, write location 0", IOCTL_RIL_SETMSGSERVICEOPTIONS, options(0x20, 1, 0, 1), E_INVALIDARG},
      {"options, store location 0", IOCTL_RIL_SETMSGSERVICEOPTIONS, options(0x100, 1, 1, 0), E_INVALIDARG},
      {"options, location 0 not given", IOCTL_RIL_SETMSGSERVICEOPTIONS, options(0x1, 0, 0, 0), 1},
      {"options, location 4 only logged", IOCTL_RIL_SETMSGSERVICEOPTIONS, options(0x124, 4, 4, 4), 1},
      {"options, service 7 only logged", IOCTL_RIL_SETMSGSERVICEOPTIONS, options(0x1, 0, 0, 0, 7), 1},
      {"centre as given", IOCTL_RIL_SETMSGCONFIG, config(0x1, Address(u"12063130004")), 1},
      {"centre type 6", IOCTL_RIL_SETMSGCONFIG, config(0x1, Address(u"1", 6)), 1},
      {"centre type 7", IOCTL_RIL_SETMSGCONFIG, config(0x1, Address(u"1", 7)), E_INVALIDARG},
      {"centre without text bit", IOCTL_RIL_SETMSGCONFIG, config(0x1, Address(u"1", 1, 1, 0x3)), E_INVALIDARG},
      {"centre without type bit", IOCTL_RIL_SETMSGCONFIG, config(0x1, Address(u"1", 1, 1, 0x6)), E_INVALIDARG},
      {"no centre: nothing to check", IOCTL_RIL_SETMSGCONFIG, config(0x0, Address(u"1", 9, 1, 0)), 1},
      {"broadcast configuration", IOCTL_RIL_SETCELLBROADCASTMSGCONFIG, cbHead, 1},
      {"broadcast configuration without ranges", IOCTL_RIL_SETCELLBROADCASTMSGCONFIG, cbNoRanges, E_INVALIDARG},
      {"broadcast configuration of 15 bytes", IOCTL_RIL_SETCELLBROADCASTMSGCONFIG,
       std::vector<BYTE>(cbHead.begin(), cbHead.end() - 1), E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HRESULT hr = Request(m_client, c.code, c.in);
    if (c.expected == 1) {
      EXPECT_GT(hr, 0) << "a command id";
    } else {
      EXPECT_EQ(hr, c.expected);
    }
  }
}

}  // namespace
}  // namespace rctest

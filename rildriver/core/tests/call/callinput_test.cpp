// The call requests' inputs at RIL_IOControl: what the dispatcher refuses
// outright, what the handlers answer E_INVALIDARG without queueing, and what
// they queue (a command id), for the dial, DTMF and flash requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "byteorder.h"
#include "call/call.h"
#include "radio.h"
#include "rctest_util.h"
#include "rildrv.h"

namespace rctest {
namespace {

// Voice and data, placed and received.
const char kRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"FeaturesSupported\"=dword:8383\n";

// The dial input: char address[256], DWORD call type, DWORD options.
std::vector<BYTE> DialInput(const std::string& number, DWORD type, DWORD options, size_t size = 264) {
  std::vector<BYTE> in(size, 0);
  std::memcpy(in.data(), number.data(), std::min(number.size(), size));
  if (size >= 264) {
    WriteLE32(in.data() + 256, type);
    WriteLE32(in.data() + 260, options);
  }
  return in;
}
// The DTMF input: char digits[256], DWORD duration; `size` bytes of it.
std::vector<BYTE> DtmfInput(const std::string& digits, size_t size = 260) {
  std::vector<BYTE> in(std::max<size_t>(size, 260), 0);
  std::memcpy(in.data(), digits.data(), std::min<size_t>(digits.size(), 256));
  WriteLE32(in.data() + 256, 150);
  in.resize(size);
  return in;
}
// A flash input of `size` bytes: a 528-byte address record with the text "*2".
std::vector<BYTE> FlashInput(size_t size) {
  std::vector<BYTE> in(std::max<size_t>(size, 528), 0);
  WriteLE32(in.data(), 528);
  WriteLE32(in.data() + 4, 7);
  in[16] = '*';
  in[18] = '2';
  in.resize(size);
  return in;
}

enum Outcome {
  kRefused,     // RIL_IOControl fails, nothing queued
  kInvalidArg,  // the request's result is E_INVALIDARG, nothing queued
  kQueued,      // the request's result is a command id
};

class CallInputTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    LoadRegistry(kRegistry);
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    m_networkType = g_dwNetworkType.load();
    // The flash request exists on CDMA only.
    g_dwNetworkType = 2;
  }
  void TearDown() override {
    g_dwNetworkType = m_networkType;
    CoreTest::TearDown();
  }
  CRadio* Radio() { return Device()->GetRadio(); }

  Client m_client;
  DWORD m_networkType = 0;
};

TEST_F(CallInputTest, TheCallRequestsTakeOnlyInputsTheModemCanCarry) {
  const std::string digits80(80, '5');
  const std::string digits81(81, '5');
  std::string unterminated(256, '1');
  struct Case {
    const char* name;
    DWORD code;
    std::vector<BYTE> input;  // empty with noInput: no input at all
    bool noInput = false;
    Outcome outcome;
  };
  Case cases[] = {
      // The modem's dial field holds 80 digits; only dialling characters count.
      {.name = "voice dial of 80 digits", .code = IOCTL_RIL_DIAL,
       .input = DialInput(digits80, RIL_CALLTYPE_VOICE, 0), .outcome = kQueued},
      {.name = "voice dial of 81 digits", .code = IOCTL_RIL_DIAL,
       .input = DialInput(digits81, RIL_CALLTYPE_VOICE, 0), .outcome = kInvalidArg},
      {.name = "voice dial of 80 digits among separators", .code = IOCTL_RIL_DIAL,
       .input = DialInput("+" + digits80.substr(0, 40) + "-" + digits80.substr(40) + " ", RIL_CALLTYPE_VOICE, 0),
       .outcome = kQueued},
      {.name = "unknown call type of 81 digits", .code = IOCTL_RIL_DIAL, .input = DialInput(digits81, 0, 0),
       .outcome = kInvalidArg},
      // A data dial goes out as an AT command on the dial-up port instead.
      {.name = "data dial of 81 digits", .code = IOCTL_RIL_DIAL, .input = DialInput(digits81, RIL_CALLTYPE_DATA, 0),
       .outcome = kQueued},
      {.name = "caller id restricted and presented", .code = IOCTL_RIL_DIAL,
       .input = DialInput("5551234", RIL_CALLTYPE_VOICE, 0x3), .outcome = kInvalidArg},
      {.name = "closed user group", .code = IOCTL_RIL_DIAL, .input = DialInput("5551234", RIL_CALLTYPE_VOICE, 0x4),
       .outcome = kQueued},
      {.name = "dial input a byte short", .code = IOCTL_RIL_DIAL,
       .input = DialInput("5551234", RIL_CALLTYPE_VOICE, 0, 263), .outcome = kRefused},
      {.name = "dial input a byte long", .code = IOCTL_RIL_DIAL,
       .input = DialInput("5551234", RIL_CALLTYPE_VOICE, 0, 265), .outcome = kRefused},
      // DTMF: the 256-byte digit field and the duration.
      {.name = "DTMF digits and duration", .code = IOCTL_RIL_SENDDTMF, .input = DtmfInput("12#"),
       .outcome = kQueued},
      {.name = "DTMF without the duration's last byte", .code = IOCTL_RIL_SENDDTMF, .input = DtmfInput("12#", 259),
       .outcome = kInvalidArg},
      {.name = "DTMF digits only", .code = IOCTL_RIL_SENDDTMF, .input = DtmfInput("12#", 256),
       .outcome = kInvalidArg},
      {.name = "DTMF digits unterminated in their field", .code = IOCTL_RIL_SENDDTMF,
       .input = DtmfInput(unterminated), .outcome = kInvalidArg},
      {.name = "DTMF without input", .code = IOCTL_RIL_SENDDTMF, .noInput = true, .outcome = kRefused},
      // Flash: no address, or one whole address record.
      {.name = "flash without an address", .code = IOCTL_RIL_SENDFLASH, .noInput = true, .outcome = kQueued},
      {.name = "flash with an address", .code = IOCTL_RIL_SENDFLASH, .input = FlashInput(528), .outcome = kQueued},
      {.name = "flash address a byte short", .code = IOCTL_RIL_SENDFLASH, .input = FlashInput(527),
       .outcome = kInvalidArg},
      {.name = "flash address a byte long", .code = IOCTL_RIL_SENDFLASH, .input = FlashInput(529),
       .outcome = kInvalidArg},
      {.name = "flash with the size word only", .code = IOCTL_RIL_SENDFLASH, .input = FlashInput(4),
       .outcome = kInvalidArg},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    DWORD count = 0;
    const BOOL ok = RIL_IOControl(m_client.open, c.code, c.noInput ? NULL : c.input.data(),
                                  c.noInput ? 0 : (DWORD)c.input.size(), out, sizeof(out), &count);
    const HRESULT result = (HRESULT)ReadLE32(out);
    switch (c.outcome) {
      case kRefused:
        EXPECT_FALSE(ok);
        EXPECT_EQ(ReadLE32(out), 0xAAAAAAAAu) << "nothing written";
        break;
      case kInvalidArg:
        EXPECT_TRUE(ok);
        EXPECT_EQ(result, E_INVALIDARG);
        break;
      case kQueued:
        EXPECT_TRUE(ok);
        EXPECT_GT(result, 0) << "a command id";
        break;
    }
    // A refused data dial enters no data call.
    if (c.outcome != kQueued) {
      EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID), 0u);
    }
    if (Radio()->CallExists(RIL_DATA_CALLID)) Radio()->RemCall(RIL_DATA_CALLID);
  }
}

}  // namespace
}  // namespace rctest

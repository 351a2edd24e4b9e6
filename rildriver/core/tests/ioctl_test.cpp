// RIL_IOControl: every request function number with its gate and size rule,
// the codes the core serves itself, the power codes and the private codes.
#include <cstring>
#include <set>

#include <rilndis.h>

#include "byteorder.h"
#include "ioctl_table.h"
#include "radio.h"
#include "rctest_util.h"

namespace rctest {
namespace {

std::set<DWORD> Range(std::initializer_list<std::pair<DWORD, DWORD>> spans) {
  std::set<DWORD> out;
  for (const auto& span : spans) {
    for (DWORD f = span.first; f <= span.second; ++f) out.insert(f);
  }
  return out;
}

// The size rules of the request functions, written out independently of the
// driver's table.
enum Rule { kNotServed, kNone, kOutput16, kInput, kExact, kAtLeast };
struct Expect {
  Rule rule;
  DWORD size;
  DWORD minInput;  // shorter input answered E_INVALIDARG (0: no such check)
};
Expect ExpectFor(DWORD f) {
  static const std::set<DWORD> none = {7,   8,   14,  15,  17,  19,  21,  32,  34,  35,  40,  43,  44,  46,
                                       48,  52,  53,  55,  57,  59,  61,  63,  74,  75,  83,  84,  86,  103,
                                       104, 107, 115, 116, 119, 122, 126, 128, 132, 133, 135, 138, 139,
                                       143, 144, 146, 147, 148, 150, 152, 154, 160, 161, 168};
  static const std::set<DWORD> input = {31, 36, 92, 93, 105, 153};
  static const std::map<DWORD, DWORD> exact = {
      {9, 4},     {11, 4},    {12, 4},    {18, 4},   {20, 4},   {22, 4},   {29, 4},   {49, 4},   {68, 4},
      {69, 4},    {73, 4},    {85, 4},    {90, 4},   {94, 4},   {106, 4},  {108, 4},  {118, 4},  {121, 4},
      {124, 4},   {125, 4},   {130, 4},   {134, 4},  {136, 4},  {149, 4},  {151, 4},  {25, 8},   {27, 8},
      {30, 8},    {41, 8},    {72, 8},    {88, 8},   {127, 8},  {28, 12},  {45, 16},  {47, 16},  {56, 20},
      {58, 20},   {87, 20},   {54, 24},   {60, 32},  {120, 32}, {123, 32}, {62, 52},  {10, 84},  {13, 84},
      {33, 264},  {77, 264},  {78, 268},  {80, 268}, {81, 272}, {76, 516}, {82, 516}, {79, 520}, {64, 536},
      {89, 1052}, {26, 1076}, {70, 2760}, {71, 2760}};
  if (f == 6) return {kOutput16, 16, 0};
  if (f == 131) return {kAtLeast, 16, 0};
  if (f == 159) return {kExact, (DWORD)sizeof(RILNDISGPRSCONTEXT), 0};
  if (f == 129) return {kAtLeast, 12, 0};
  if (f == 117) return {kAtLeast, 284, 0};
  if (f == 36) return {kInput, 0, 260};
  if (f == 93) return {kInput, 0, 28};
  if (none.count(f)) return {kNone, 0, 0};
  if (input.count(f)) return {kInput, 0, 0};
  auto it = exact.find(f);
  if (it != exact.end()) return {kExact, it->second, 0};
  return {kNotServed, 0, 0};
}

class IoctlTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    gLastDeviceDx = 0;
  }
  void TearDown() override {
    gLastDeviceDx = 0;
    g_bVerboseCmdTrace = FALSE;
    CoreTest::TearDown();
  }
  struct Call {
    BOOL ok;
    DWORD count;
    std::vector<BYTE> out;
  };
  // Input of `in` bytes (NULL for kNoInput); output room `outRoom`, prefilled 0xAA.
  static constexpr DWORD kNoInput = 0xFFFFFFFF;
  Call Io(DWORD code, DWORD in, DWORD outRoom = 16, BYTE fill = 0x41) {
    std::vector<BYTE> input(in == kNoInput ? 0 : in, fill);
    if (in != kNoInput && in > 0) input.back() = 0;  // texts end within the input
    Call call;
    call.out.assign(outRoom, 0xAA);
    call.count = 0xDEADBEEF;
    call.ok = RIL_IOControl(m_client.open, code, in == kNoInput ? nullptr : input.data(),
                            in == kNoInput ? 0 : in, outRoom ? call.out.data() : nullptr, outRoom, &call.count);
    return call;
  }
  static HRESULT Result(const Call& call) { return (HRESULT)Word(call.out, 0); }
  // The output buffer holds nothing the driver wrote.
  static bool Untouched(const Call& call) {
    for (BYTE b : call.out) {
      if (b != 0xAA) return false;
    }
    return true;
  }
  Client m_client;
};

TEST_F(IoctlTest, EveryRequestFunctionWithItsSizeRule) {
  g_dwNetworkType = 1;
  g_dwDriverFeatures = 0xFFFFFFFF;
  const std::set<DWORD> tableA = {1, 4, 5, 137, 142};
  const std::set<DWORD> special = {6, 140, 141, 167};
  // Functions whose handlers queue whatever passed the size rule (the
  // executor tests check their inputs).
  const std::set<DWORD> queuing = {7,   8,   9,   10,  11,  12,  13,  15,  17,  19,  21,  29,  31,  32,  33,
                                   34,  35,  40,  41,  43,  44,  45,  47,  48,  49,  52,  53,  55,  57,  58,
                                   59,  60,  61,  62,  63,  68,  69,  70,  72,  73,  74,  75,  76,  77,  78,
                                   83,  84,  85,  86,  87,  88,  89,  90,  103, 104, 105, 107, 115, 138, 143,
                                   144, 146, 148, 149, 150, 151, 152, 153, 154, 160, 161, 168,
                                   92,  93,  94,  116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
                                   128, 130, 132, 133, 135};
  // Functions whose handlers refuse a status, reason, kind or type of 0x41414141.
  const std::set<DWORD> refusedByValue = {18, 20, 22, 25, 26, 27, 28, 30, 79, 80, 81, 82, 131, 134, 136, 159};
  for (DWORD f = 2; f <= 170; ++f) {
    if (tableA.count(f) || special.count(f)) continue;
    SCOPED_TRACE(testing::Message() << "function " << f);
    // A client of its own for each function: the answers are never read, and
    // unread answers count toward a client's bound.
    m_client = OpenClient();
    const DWORD code = RIL_IOCTL_CODE(f);
    const Expect e = ExpectFor(f);
    // The value an accepted request answers: a command id (positive) for the
    // handlers that queue, else E_NOTIMPL until its handler is built.
    auto expectAccepted = [&](const Call& call) {
      EXPECT_TRUE(call.ok);
      EXPECT_EQ(call.count, 4u);
      if (f == 106) {
        EXPECT_EQ(Result(call), E_INVALIDARG);  // capability type 0x41414100 is out of range
      } else if (f == 36) {
        EXPECT_EQ(Result(call), E_INVALIDARG);  // DTMF digits not terminated within their 256 bytes
      } else if (f == 64) {
        EXPECT_EQ(Result(call), E_INVALIDARG);  // a service-centre address (0x41414141) without its text bit
      } else if (f == 71) {
        EXPECT_EQ(Result(call), E_INVALIDARG);  // message type 0x41414141 is not an outgoing one
      } else if (f == 139) {
        EXPECT_EQ(Result(call), E_INVALIDARG);  // no input, or less than the 16-byte head of the configuration
      } else if (f == 54 || f == 56) {
        EXPECT_EQ(Result(call), E_INVALIDARG);  // compression direction, error correction 0x41414141
      } else if (f == 129) {
        EXPECT_EQ(Result(call), E_FAIL);  // a data-mode entry is never queued
      } else if (refusedByValue.count(f)) {
        EXPECT_EQ(Result(call), E_INVALIDARG);
      } else if (queuing.count(f)) {
        EXPECT_GT(Result(call), 0) << "a command id";
      } else {
        EXPECT_EQ(Result(call), E_NOTIMPL);
      }
    };
    auto expectRefused = [&](const Call& call) {
      EXPECT_FALSE(call.ok);
      EXPECT_TRUE(Untouched(call)) << "a refused request writes nothing";
      EXPECT_EQ(call.count, 0u);
    };
    switch (e.rule) {
      case kNotServed:
      case kNone:
        expectAccepted(Io(code, kNoInput));
        expectAccepted(Io(code, 7));
        break;
      case kOutput16:
        break;
      case kInput:
        expectRefused(Io(code, kNoInput));
        if (e.minInput) {
          const Call shortCall = Io(code, e.minInput - 1);
          EXPECT_TRUE(shortCall.ok);
          EXPECT_EQ(Result(shortCall), E_INVALIDARG);
          expectAccepted(Io(code, e.minInput));
        } else {
          expectAccepted(Io(code, 64));
        }
        break;
      case kExact:
        expectRefused(Io(code, kNoInput));
        expectRefused(Io(code, e.size - 1));
        expectRefused(Io(code, e.size + 1));
        expectAccepted(Io(code, e.size));
        break;
      case kAtLeast:
        expectRefused(Io(code, kNoInput));
        expectRefused(Io(code, e.size - 1));
        expectAccepted(Io(code, e.size));
        expectAccepted(Io(code, e.size + 100));
        break;
    }
    // Every request needs a 4-byte output; without one nothing is written.
    Call noRoom = Io(code, e.rule == kExact || e.rule == kAtLeast ? e.size : 300, 3);
    EXPECT_FALSE(noRoom.ok);
    EXPECT_TRUE(Untouched(noRoom));
    EXPECT_EQ(noRoom.count, 0xDEADBEEFu) << "without an output the count is not written";
  }
}

// The gates of the request functions, written out independently of the
// driver's table: a network type (1 GSM, 2 CDMA) or a driver feature bit.
struct Gate {
  DWORD networkType;
  DWORD feature;
};
Gate GateOf(DWORD f) {
  static const std::set<DWORD> gsm = Range({{9, 11}, {14, 14}, {17, 22}, {25, 32}, {52, 57}, {59, 64}, {68, 70},
                                            {72, 73}, {80, 82}, {107, 108}, {138, 139}, {154, 154}});
  static const struct {
    DWORD bit;
    std::set<DWORD> functions;
  } features[] = {
      {0x8, Range({{75, 79}})},         {0x10, Range({{86, 90}, {92, 94}})}, {0x800, Range({{150, 152}})},
      {0x1000, Range({{153, 153}})},    {0x4000, Range({{116, 116}, {118, 136}})},
      {0x8000, Range({{71, 71}})},
  };
  if (gsm.count(f)) return {1, 0};
  if (f == 147) return {2, 0};
  for (const auto& feature : features) {
    if (feature.functions.count(f)) return {0, feature.bit};
  }
  return {0, 0};
}

TEST_F(IoctlTest, EachRowIsOpenExactlyWhileItsOwnGateIs) {
  // Each condition alone: one network type without features, or one feature
  // bit without a network type. A row gated by the wrong bit is open under
  // the wrong condition or closed under its own.
  const struct {
    const char* name;
    DWORD networkType;
    DWORD features;
  } conditions[] = {
      {"nothing", 0, 0},        {"GSM", 1, 0},         {"CDMA", 2, 0},         {"locking bit", 0, 0x8},
      {"SIM bit", 0, 0x10},     {"privacy bit", 0, 0x800}, {"A-key bit", 0, 0x1000}, {"packet bit", 0, 0x4000},
      {"SMS-send bit", 0, 0x8000}, {"every other bit", 0, ~0x9818u & ~0x4000u},
  };
  for (const auto& c : conditions) {
    g_dwNetworkType = c.networkType;
    g_dwDriverFeatures = c.features;
    for (DWORD f = 2; f <= 168; ++f) {
      const Expect e = ExpectFor(f);
      if (e.rule == kNotServed) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", function " << f);
      const Gate gate = GateOf(f);
      const bool open = (gate.networkType == 0 || gate.networkType == c.networkType) &&
                        (gate.feature == 0 || (gate.feature & c.features) != 0);
      const RILREQUEST* row = FindRequestRow(f);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(IsRequestRowOpen(row) != FALSE, open);
      // Where a wrong size tells a served row from an unserved one, the
      // dispatcher shows it too: refused when served, E_NOTIMPL when not.
      if (e.rule == kExact) {
        const Call call = Io(RIL_IOCTL_CODE(f), e.size - 1);
        EXPECT_EQ(call.ok != FALSE, !open);
        if (!open) {
          EXPECT_EQ(Result(call), E_NOTIMPL);
        }
      }
    }
  }
  // Function 147 exists on CDMA only; its address is absent or whole.
  g_dwNetworkType = 2;
  g_dwDriverFeatures = 0;
  Call flash = Io(RIL_IOCTL_CODE(147), kNoInput);
  EXPECT_TRUE(flash.ok);
  EXPECT_GT(Result(flash), 0) << "a command id";
  flash = Io(RIL_IOCTL_CODE(147), 527);
  EXPECT_TRUE(flash.ok);
  EXPECT_EQ(Result(flash), E_INVALIDARG);
}

TEST_F(IoctlTest, RowsCarryTheCommandEachRequestQueues) {
  // From the handler Parts' tables: function, API id, options, time-out, name.
  const struct {
    DWORD function;
    DWORD apiid;
    DWORD options;
    DWORD timeout;
    const char16_t* name;
  } rows[] = {
      {8, 1, 0x8, 0, u"GetOperatorList"},         {12, 5, 0x20, 0, u"GetCurrentOperator"},
      {33, 25, 0x208, 0, u"Dial"},                {35, 27, 0x8, 0, u"Hangup"},
      {40, 30, 0x20, 0, u"GetCallList"},          {47, 37, 0x4, 0, u"SetAudioDevices"},
      {58, 144, 0x4, 0, u"SetCachedSettings"},    {70, 59, 0x8, 0, u"WriteMsg"},
      {71, 60, 0x8, 20000, u"SendMsg"},           {72, 61, 0x10, 0, u"SendStoredMsg"},
      {84, 73, 0x20, 0, u"GetEquipmentState"},    {85, 74, 0x20, 0, u"SetEquipmentState"},
      {105, 93, 0, 0, u"DevSpecific"},            {106, 94, 0x20, 0, u"GetDevCaps"},
      {117, 101, 0, 0, u"SetGPRSContext"},        {148, 145, 0, 0, u"GetRoamingMode"},
      {151, 147, 0, 0, u"SetPreferredPrivacyMode"}, {154, 129, 0x4, 0, u"GetAllOperatorsList"},
      {160, 93, 0, 0, u"DevSpecific"},            {161, 93, 0, 0, u"DevSpecific"},
      {168, 141, 0, 0, u"DataDormant"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "function " << r.function);
    const RILREQUEST* row = FindRequestRow(r.function);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dwAPIID, r.apiid);
    EXPECT_EQ(row->dwOptions, r.options);
    EXPECT_EQ(row->dwTimeout, r.timeout);
    EXPECT_EQ(std::u16string(row->pszName), r.name);
    EXPECT_EQ(std::u16string(RequestName(r.function)), r.name);
  }
  // Requests that queue nothing, and names for what the table lacks.
  for (DWORD f : {6u, 46u, 108u, 129u, 140u, 141u, 159u, 167u}) {
    EXPECT_EQ(FindRequestRow(f)->dwAPIID, RIL_APIID_NONE) << f;
  }
  EXPECT_EQ(FindRequestRow(16), nullptr);
  EXPECT_EQ(std::u16string(RequestName(16)), u"Unknown");
  EXPECT_EQ(std::u16string(ApiName(145)), u"GetRoamingMode");
  EXPECT_EQ(std::u16string(ApiName(15)), u"Unknown");
}

TEST_F(IoctlTest, AnAKeyWithoutItsTerminatorIsRefused) {
  g_dwDriverFeatures = 0x1000;
  std::vector<BYTE> key(8, '1');
  BYTE out[4];
  DWORD count = 0;
  ASSERT_TRUE(RIL_IOControl(m_client.open, RIL_IOCTL_CODE(153), key.data(), 8, out, 4, &count));
  EXPECT_EQ((HRESULT)ReadLE32(out), E_INVALIDARG);
  key.back() = 0;
  ASSERT_TRUE(RIL_IOControl(m_client.open, RIL_IOCTL_CODE(153), key.data(), 8, out, 4, &count));
  EXPECT_GT((HRESULT)ReadLE32(out), 0) << "a command id";
}

// The A-key goes to the modem as at most 255 characters: its terminator must
// come within 256 bytes, and no more of the input than that is read.
TEST_F(IoctlTest, AnAKeyLongerThanTheModemTakesIsRefused) {
  g_dwDriverFeatures = 0x1000;
  const struct {
    const char* name;
    DWORD terminatorAt;  // index of the zero byte in the input
    DWORD claimed;       // input length the IOCTL states
    bool queued;
  } cases[] = {
      {"255 characters", 255, 256, true},
      {"256 characters", 256, 257, false},
      {"a 2 GB input terminated at its end", 0xFFFFFFFEu, 0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The real buffer holds 300 bytes; a terminator past them is never there.
    std::vector<BYTE> key(300, '1');
    if (c.terminatorAt < key.size()) key[c.terminatorAt] = 0;
    BYTE out[4];
    DWORD count = 0;
    ASSERT_TRUE(RIL_IOControl(m_client.open, RIL_IOCTL_CODE(153), key.data(), c.claimed, out, 4, &count));
    if (c.queued) {
      EXPECT_GT((HRESULT)ReadLE32(out), 0) << "a command id";
    } else {
      EXPECT_EQ((HRESULT)ReadLE32(out), E_INVALIDARG);
    }
  }
}

TEST_F(IoctlTest, DevCapsQueuesOnlyValidTypes) {
  const struct {
    DWORD type;
    bool queued;
  } cases[] = {{0, false}, {1, true}, {35, true}, {36, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    BYTE in[4];
    WriteLE32(in, c.type);
    BYTE out[4];
    DWORD count = 0;
    ASSERT_TRUE(RIL_IOControl(m_client.open, RIL_IOCTL_CODE(106), in, 4, out, 4, &count));
    const HRESULT hr = (HRESULT)ReadLE32(out);
    if (c.queued) {
      EXPECT_GT(hr, 0) << "a command id";
    } else {
      EXPECT_EQ(hr, E_INVALIDARG);
    }
  }
}

TEST_F(IoctlTest, CodesServedBeforeTheRequestPath) {
  Call version = Io(IOCTL_RIL_GETDRIVERVERSION, kNoInput, 4);
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(Word(version.out, 0), 0x02001B0Du);
  EXPECT_EQ(version.count, 4u);
  EXPECT_FALSE(Io(IOCTL_RIL_GETDRIVERVERSION, kNoInput, 3).ok);

  g_dwLastModemError = 0x1234;
  Call lastError = Io(IOCTL_RIL_GETLASTMODEMERROR, kNoInput, 4);
  EXPECT_TRUE(lastError.ok);
  EXPECT_EQ(Word(lastError.out, 0), 0x1234u);

  // Function 6 turns the verbose trace on and is not served.
  g_bVerboseCmdTrace = FALSE;
  Call stats = Io(RIL_IOCTL_CODE(6), kNoInput, 16);
  EXPECT_TRUE(stats.ok);
  EXPECT_EQ(Result(stats), E_NOTIMPL);
  EXPECT_TRUE(g_bVerboseCmdTrace.load());

  for (DWORD f : {140u, 141u}) {
    Call call = Io(RIL_IOCTL_CODE(f), kNoInput, 4);
    EXPECT_TRUE(call.ok);
    EXPECT_EQ(Result(call), E_NOTIMPL);
  }
}

TEST_F(IoctlTest, DriverVersionRecord) {
  Call small = Io(IOCTL_RIL_GETDRIVERVERSIONEX, kNoInput, 4219);
  EXPECT_TRUE(small.ok);
  EXPECT_EQ(Result(small), E_NOTIMPL);
  Call full = Io(IOCTL_RIL_GETDRIVERVERSIONEX, kNoInput, 4220);
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.count, 4220u);
  EXPECT_EQ(Word(full.out, 0), 4220u);
  const char16_t prefix[] = u"Microsoft Windows CE: Major version (0x0005)";
  for (size_t i = 0; prefix[i]; ++i) EXPECT_EQ(ReadLE16(&full.out[4 + 2 * i]), prefix[i]);
  const struct {
    const char16_t* name;
    DWORD first;
  } entries[] = {{u"VersioningEx", 1}, {u"API Routines", 4}, {u"Notification Classes", 1}, {u"Result Codes", 1},
                 {u"Notification Codes", 2}, {u"Error Classes", 1}, {u"Error Codes", 3}};
  for (size_t n = 0; n < 7; ++n) {
    SCOPED_TRACE(n);
    const size_t at = 524 + 528 * n;
    for (size_t i = 0; entries[n].name[i]; ++i) EXPECT_EQ(ReadLE16(&full.out[at + 2 * i]), entries[n].name[i]);
    EXPECT_EQ(Word(full.out, at + 520), entries[n].first);
    EXPECT_EQ(Word(full.out, at + 524), 1u);
  }
}

TEST_F(IoctlTest, PowerCapabilities) {
  Call small = Io(IOCTL_POWER_CAPABILITIES_CODE, kNoInput, 40);
  EXPECT_TRUE(small.ok);
  EXPECT_EQ(small.count, 0u);
  Call caps = Io(IOCTL_POWER_CAPABILITIES_CODE, kNoInput, 48);
  EXPECT_TRUE(caps.ok);
  EXPECT_EQ(caps.count, 48u);
  EXPECT_EQ(caps.out[0], 0x1D);
  EXPECT_EQ(caps.out[1], 0x0C);
  EXPECT_EQ(caps.out[2], 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Word(caps.out, 4 + 4 * i), 0xFFFFFFFFu);
  EXPECT_EQ(Word(caps.out, 44), 0u);
}

TEST_F(IoctlTest, PowerStatesSuspendAndResume) {
  auto setState = [&](BYTE dx) {
    BYTE out[4] = {dx, 0, 0, 0};
    DWORD count = 0;
    EXPECT_TRUE(RIL_IOControl(m_client.open, IOCTL_POWER_SET_CODE, nullptr, 0, out, 4, &count));
    EXPECT_EQ(count, 4u);
  };
  ResetEvent(g_hDeviceJustResumedEvent);
  setState(3);
  EXPECT_EQ(gLastDeviceDx.load(), 3);
  EXPECT_TRUE(Device()->IsSuspended());
  setState(2);  // after D3: the device has just resumed, nothing is suspended anew
  EXPECT_TRUE(IsSignalled(g_hDeviceJustResumedEvent));
  ResetEvent(g_hDeviceJustResumedEvent);
  setState(3);
  setState(0);
  EXPECT_FALSE(Device()->IsSuspended());
  EXPECT_TRUE(IsSignalled(g_hDeviceJustResumedEvent));
  EXPECT_EQ(gLastDeviceDx.load(), 0);

  Call get = Io(IOCTL_POWER_GET_CODE, kNoInput, 4);
  EXPECT_TRUE(get.ok);
  EXPECT_EQ(get.count, 4u);
  EXPECT_EQ(Word(get.out, 0), 0u);
  // Too small an output: TRUE, nothing handled.
  BYTE one = 4;
  DWORD count = 0xFF;
  EXPECT_TRUE(RIL_IOControl(m_client.open, IOCTL_POWER_SET_CODE, nullptr, 0, &one, 1, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(gLastDeviceDx.load(), 0);
}

TEST_F(IoctlTest, PrivateCodesReportTheirTrueOutcome) {
  const struct {
    DWORD code;
    DWORD size;
    DWORD count;  // the output count each reports
  } cases[] = {{0x8000, 4, 12345678}, {0x8001, 4, 0}, {0x8002, 16, 0}, {0x8003, 8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    // Without a firmware key or a modem session each request fails; nothing is written.
    Call call = Io(c.code, c.size, 16);
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.count, c.count);
    EXPECT_TRUE(Untouched(call));
    call = Io(c.code, c.size + 1, 16);
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.count, c.count);
  }
  // The sentence mask of 0x8003 is a value: an input that looks like an
  // address is never followed.
  BYTE nmea[8] = {1, 2, 3, 0};
  WriteLE32(nmea + 4, 0xDEAD0000u);
  DWORD count = 7;
  EXPECT_FALSE(RIL_IOControl(m_client.open, 0x8003, nmea, 8, nullptr, 0, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(IoctlTest, HandlersWithoutACodeAnswerNotImplemented) {
  // No request code reaches these; each logs its name and its answer.
  LogEveryLevel();
  const struct {
    const char16_t* name;
    HRESULT (*call)(DWORD_PTR);
  } cases[] = {
      {u"RILDrv_SetDTMFMonitoring", [](DWORD_PTR open) { return RILDrv_SetDTMFMonitoring(open, TRUE); }},
      {u"RILDrv_FetchSimToolkitCmd", [](DWORD_PTR open) { return RILDrv_FetchSimToolkitCmd(open); }},
      {u"RILDrv_GetCCBSStatus", [](DWORD_PTR open) { return RILDrv_GetCCBSStatus(open, 1); }},
      {u"RILDrv_ClearCCBSRegistration", [](DWORD_PTR open) { return RILDrv_ClearCCBSRegistration(open, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    const std::u16string answered = std::u16string(c.name) + u" : E_NOTIMPL";
    const size_t before = CountLogLines(answered);
    EXPECT_EQ(c.call(m_client.open), E_NOTIMPL);
    EXPECT_EQ(CountLogLines(answered), before + 1);
  }
}

TEST_F(IoctlTest, ProcessExitNoticeWakesTheClient) {
  ResetEvent(m_client.clientEvent);
  ASSERT_FALSE(IsSignalled(m_client.clientEvent));
  const size_t forgot = CountLogLines(u"Forgot to update dwOutUsed as part of the handling for IOCTL = 255.");
  DWORD count = 7;
  EXPECT_TRUE(RIL_IOControl(m_client.open, 0x010303FF, nullptr, 0, nullptr, 0, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(IsSignalled(m_client.clientEvent)) << "a client thread blocked on its event wakes";
  // A success with nothing written is reported as for every other code.
  EXPECT_EQ(CountLogLines(u"Forgot to update dwOutUsed as part of the handling for IOCTL = 255."), forgot + 1);
}

TEST_F(IoctlTest, EveryFailedCallIsLoggedButFourFunctions) {
  // Lines that end with the text: "IOCTL = 5" is no line of function 54.
  auto linesEndingWith = [](const std::u16string& text) {
    size_t n = 0;
    for (const std::u16string& line : LogLines()) {
      n += line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    }
    return n;
  };
  while (Fetch(m_client.open, 1024).ok) {
  }
  const struct {
    const char* name;
    DWORD function;
    DWORD outRoom;
    bool logged;
  } cases[] = {
      // A client's fetch from its empty queue, the end of every drain, fails
      // like any other call.
      {"empty notification queue", 5, 64, true},
      {"request without output", 54, 0, true},
      {"function 53", 53, 0, false},
      {"function 57", 57, 0, false},
      {"function 59", 59, 0, false},
      {"function 116", 116, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string line = u"RIL_IOControl! IOCTL = ";
    for (char ch : std::to_string(c.function)) line.push_back((char16_t)ch);
    const size_t before = linesEndingWith(line);
    EXPECT_FALSE(Io(RIL_IOCTL_CODE(c.function), kNoInput, c.outRoom).ok);
    EXPECT_EQ(linesEndingWith(line), before + (c.logged ? 1 : 0));
  }
}

}  // namespace
}  // namespace rctest

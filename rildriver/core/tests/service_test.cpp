// Service-status rules: the 1x/EV-DO combination, the serving system type,
// GSM registration and system type, the carrier key and numeric name.
#include <gtest/gtest.h>

#include <string>

#include "service.h"

namespace {

const DWORD kNoEri = SERVICE_NO_ERI;

// Each row follows one choice between the 1x and HDR inputs. 1x state 1 with HDR state 2 and ERIs
// 7 and 9 gives {2, 64, 9}, all from HDR. Serving type 4 brings the ERI back to the 1x one, 7, and
// so does a voice call: states 3 and 2 then give {3, 4, 7} although HDR has service.
TEST(ServiceTest, CombinationOfOneXAndEvdo) {
  const struct {
    const char* name;
    // Filled by position, so the rows depend on the member order of SERVICECOMBINE.
    SERVICECOMBINE in;
    SERVICERESULT out;
  } cases[] = {
      // {1x, HDR, 1x ERI, HDR ERI, voice call, serving type} -> {state, type, ERI}
      {"nothing", {0, 0, kNoEri, kNoEri, FALSE, 64}, {0, 0, kNoEri}},
      {"1x home only", {2, 1, kNoEri, kNoEri, FALSE, 64}, {2, 4, kNoEri}},
      {"EV-DO home wins", {2, 2, kNoEri, kNoEri, FALSE, 64}, {2, 64, kNoEri}},
      {"EV-DO home, 1x roaming", {5, 2, kNoEri, kNoEri, FALSE, 64}, {5, 64, kNoEri}},
      {"other roaming value counts as roaming", {16, 1, 20, kNoEri, FALSE, 64}, {5, 4, kNoEri}},
      {"EV-DO service capped by the base station", {2, 2, 7, 9, FALSE, 4}, {2, 4, 7}},
      {"old base station", {2, 2, 7, 9, FALSE, 1}, {2, 1, 7}},
      {"EV-DO ERI used on EV-DO", {1, 2, 7, 9, FALSE, 64}, {2, 64, 9}},
      {"voice call keeps 1x state", {3, 2, 7, 9, TRUE, 64}, {3, 4, 7}},
      {"voice call on an old base station", {2, 2, kNoEri, kNoEri, TRUE, 2}, {2, 2, kNoEri}},
      {"voice call while roaming keeps the ERI", {5, 1, 30, kNoEri, TRUE, 64}, {5, 4, 30}},
      {"searching both", {3, 3, kNoEri, kNoEri, FALSE, 64}, {3, 0, kNoEri}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SERVICERESULT out = CombineServiceStatus(c.in);
    EXPECT_EQ(out.dwState, c.out.dwState);
    EXPECT_EQ(out.dwSystemType, c.out.dwSystemType);
    EXPECT_EQ(out.dwERIId, c.out.dwERIId);
  }
}

// Bases 0 to 5 fix the type whatever the mask holds; 6 and 0xFFFFFFFF leave it to the query. There
// 0x40 or 0x80 gives 64 and wins over 0x20, which alone gives 4. Without a query base 6 counts as
// 64, with a failed one as 0.
TEST(ServiceTest, ServingSystemType) {
  const struct {
    DWORD base;
    BOOL haveQuery;
    BOOL queryOK;
    DWORD mask;
    DWORD type;
  } cases[] = {
      {0, TRUE, TRUE, 0x40, 1},   {3, TRUE, TRUE, 0x40, 1},  {4, TRUE, TRUE, 0x40, 2},   {5, FALSE, FALSE, 0, 2},
      {6, FALSE, FALSE, 0, 64},   {6, TRUE, FALSE, 0x40, 0}, {6, TRUE, TRUE, 0x40, 64},  {6, TRUE, TRUE, 0x80, 64},
      {6, TRUE, TRUE, 0x20, 4},   {6, TRUE, TRUE, 0x60, 64}, {6, TRUE, TRUE, 0x1F, 0},   {0xFFFFFFFF, TRUE, TRUE, 0x20, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << " mask " << c.mask);
    EXPECT_EQ(ServingSystemType(c.base, c.haveQuery, c.queryOK, c.mask), c.type);
  }
}

// The roaming flag decides only for status 0, giving 2 or 5; status 4 stays 4 while roaming. The
// unlisted status 77 gives 1, not 0.
TEST(ServiceTest, GsmRegistrationAndSystemType) {
  const struct {
    DWORD status;
    BOOL roaming;
    DWORD reg;
  } regs[] = {{0, FALSE, 2}, {0, TRUE, 5}, {2, FALSE, 1}, {4, TRUE, 4}, {9, FALSE, 0}, {1, FALSE, 1}, {77, TRUE, 1}};
  for (const auto& c : regs) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " roaming " << c.roaming);
    EXPECT_EQ(GsmRegStatus(c.status, c.roaming), c.reg);
  }
  const DWORD types[][2] = {{0, 0}, {1, 16}, {2, 32}, {3, 256}, {4, 512}, {5, 512}, {6, 512}, {7, 512}, {8, 0}};
  for (const auto& t : types) {
    SCOPED_TRACE(testing::Message() << "mode " << t[0]);
    EXPECT_EQ(GsmSystemType(t[0]), t[1]);
  }
}

// The MCC is shifted by as many decimal digits as the MNC has: 310 and 12 give 310 * 100 + 12 =
// 31012. An MNC of 0 still takes one digit. Five digits after 65535 would make 6553565535, more
// than a DWORD holds.
TEST(ServiceTest, CarrierKeyPlacesTheMncDigitsAfterTheMcc) {
  const DWORD cases[][3] = {
      {310, 4, 3104}, {310, 0, 3100}, {310, 12, 31012}, {310, 410, 310410}, {999, 999, 999999},
      // Not a carrier (the pair after a reset): 0 instead of an overflowed key.
      {65535, 65535, 0}, {1000, 1, 0}, {310, 1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << "/" << c[1]);
    EXPECT_EQ(CarrierKey(c[0], c[1]), c[2]);
  }
}

// The digit count has to be passed in because the number 12 alone cannot tell "012" from "12". The
// MCC is padded to three digits as well.
TEST(ServiceTest, NumericNameKeepsTheLeadingZeroOfAThreeDigitMnc) {
  const struct {
    DWORD mcc, mnc, digits;
    const char* text;
  } cases[] = {
      {310, 12, 3, "310012"}, {310, 12, 2, "31012"}, {310, 410, 3, "310410"}, {1, 1, 3, "001001"}, {234, 5, 2, "23405"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char sz[8] = {};
    ASSERT_TRUE(FormatOperatorNumeric(c.mcc, c.mnc, c.digits, sz, sizeof(sz)));
    EXPECT_EQ(std::string(sz), c.text);
  }
  // "310012" needs seven characters with its terminator, so six must be refused.
  char small[6] = {};
  EXPECT_FALSE(FormatOperatorNumeric(310, 12, 3, small, sizeof(small)));
  // Room enough here: the refusal comes from the numbers, not the size.
  char sz[8] = {};
  EXPECT_FALSE(FormatOperatorNumeric(65535, 65535, 3, sz, sizeof(sz)));
}

// The steps share one tracker, so their order matters: each old key is the key of the carrier
// before it.
TEST(ServiceTest, CarrierChangeReportedWithOldAndNewKeys) {
  CCarrierTracker tracker;
  const struct {
    const char* name;
    DWORD mcc, mnc;
    bool changed;
    DWORD oldKey, newKey;
  } steps[] = {
      {"first after reset", 310, 410, true, 0, 310410},
      {"same carrier", 310, 410, false, 0, 0},
      {"MNC changes", 310, 12, true, 310410, 31012},
      {"MCC changes", 311, 12, true, 31012, 31112},
      {"back to the first", 310, 410, true, 31112, 310410},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // A pattern no carrier key can equal, so a key left unwritten shows up.
    DWORD keys[2] = {0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_EQ(tracker.Update(s.mcc, s.mnc, keys) != FALSE, s.changed);
    if (s.changed) {
      EXPECT_EQ(keys[0], s.oldKey);
      EXPECT_EQ(keys[1], s.newKey);
    }
    EXPECT_EQ(tracker.GetMCC(), s.mcc);
    EXPECT_EQ(tracker.GetMNC(), s.mnc);
  }
  // The last step left 310/410 in place; only the reset makes the same pair count as a change
  // again, with old key 0.
  tracker.Reset();
  DWORD keys[2] = {};
  EXPECT_TRUE(tracker.Update(310, 410, keys));
  EXPECT_EQ(keys[0], 0u);
}

}  // namespace

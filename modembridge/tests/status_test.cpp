// The status map and the enumeration converters, as tables.
#include <gtest/gtest.h>

#include <string>

#include "vekstatus.h"

namespace {

// The rows sit on both edges of each table and one step outside: 29 and 30, 1000, 1001, 1083 and
// 1084, 62440, 62441, 62445 and 62446. A status outside the tables gives 5, which is also the
// ordinary entry inside them, so 5 alone does not tell whether a status was known.
TEST(StatusMap, MapsOutsideStatuses) {
  const struct {
    ULONG status;
    DWORD expected;
  } cases[] = {
      {0, 0},        {1, 5},       {5, 2},       {15, 7},          {29, 5},       {30, 5},
      {1000, 5},     {1001, 5},    {1025, 1},    {1026, 600},      {1083, 5},     {1084, 5},
      {62440, 5},    {62441, 5},   {62445, 5},   {62446, 5},       {0xFFFFFFFF, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(static_cast<DWORD>(MapOrloStatus(c.status)), c.expected);
  }
}

// The first and count of each table fix its range: 1001 with 83 entries covers 1001 to 1083. These
// are asserts because the loop below takes its bounds from the same counts.
TEST(StatusMap, TablesHoldFiveExceptTheNamedEntries) {
  ASSERT_EQ(OrloStatusMap[0].first, 62441u);
  ASSERT_EQ(OrloStatusMap[0].count, 5u);
  ASSERT_EQ(OrloStatusMap[1].first, 1001u);
  ASSERT_EQ(OrloStatusMap[1].count, 83u);
  ASSERT_EQ(OrloStatusMap[2].first, 0u);
  ASSERT_EQ(OrloStatusMap[2].count, 30u);
  size_t notFive = 0;
  for (const OrloStatusTable& table : OrloStatusMap) {
    for (ULONG i = 0; i < table.count; ++i) {
      // Counting the exceptions catches a stray entry in the middle of a table, which the spot
      // checks of the previous test would miss.
      if (table.entries[i] != 5) ++notFive;
    }
  }
  EXPECT_EQ(notFive, 5u);  // 0, 5, 15, 1025, 1026
}

TEST(Converters, OperatingModesBothWays) {
  // The index is the outside mode. Modes 0 and 2 both give 0, so this direction loses information
  // and cannot be undone in general.
  const DWORD toVek[] = {0, 5, 0, 1, 2, 3, 4};
  for (ULONG mode = 0; mode < 7; ++mode) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(ConvertOrlo2VekOperatingMode(mode), toVek[mode]);
  }
  // Modes past the last row fall back to 2 instead of failing.
  EXPECT_EQ(ConvertOrlo2VekOperatingMode(7), 2u);
  EXPECT_EQ(ConvertOrlo2VekOperatingMode(0xFFFFFFFF), 2u);

  // Values above 5 give 4, the same as Vek mode 2, which matches the fallback of the other
  // direction.
  const struct {
    DWORD vek;
    ULONG orlo;
  } toOrlo[] = {{0, 0}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 1}, {6, 4}, {100, 4}};
  for (const auto& c : toOrlo) {
    SCOPED_TRACE(c.vek);
    EXPECT_EQ(ConvertVek2OrloOperatingMode(c.vek), c.orlo);
  }
  // Every Vek mode the table holds reads back as itself: a reset stays a reset.
  for (DWORD vek : {0u, 1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(vek);
    // Holds only starting from the Vek side: 5 goes to 1 and back to 5, but outside mode 2 would
    // go to 0 and come back as 0.
    EXPECT_EQ(ConvertOrlo2VekOperatingMode(ConvertVek2OrloOperatingMode(vek)), vek);
  }
}

// One outside type splits into two outputs. The same bit recurs in several groups (bit 4 for types
// 2 and 3), so a caller needs both values to tell the types apart.
TEST(Converters, OmaDmSessionTypes) {
  const struct {
    ULONG type;
    DWORD bit;
    DWORD group;
  } cases[] = {{0, 1, 1}, {1, 2, 1}, {2, 4, 1}, {3, 4, 2}, {4, 2, 3}, {5, 1, 3}, {6, 0, 0}, {200, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // 99 is no expected value, so an output left unwritten fails the row, including the unknown
    // types that must give 0 and 0.
    DWORD bit = 99, group = 99;
    ConvertOrlo2VekOMADMSessionType(c.type, &bit, &group);
    EXPECT_EQ(bit, c.bit);
    EXPECT_EQ(group, c.group);
  }
}

// The group matters only for state 5: groups 1 to 3 give 256 to 258 and other groups 0. A state
// outside 1 to 5 gives 1 whatever the group, as 2/0, 9/0 and 1/6 show.
TEST(Converters, OmaDmSessionStates) {
  const struct {
    DWORD group;
    ULONG state;
    DWORD expected;
  } cases[] = {{1, 1, 1282}, {1, 2, 1283}, {1, 3, 1025}, {1, 4, 1284}, {1, 5, 256}, {2, 5, 257},
               {3, 5, 258},  {4, 5, 0},    {0, 5, 0},    {2, 0, 1},    {9, 0, 1},    {1, 6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.state));
    EXPECT_EQ(ConvertOrlo2VekOMADMSessionState(c.group, c.state), c.expected);
  }
}

TEST(Converters, GsmServiceStatusDomainAttachAndBearer) {
  const struct {
    ULONG state;
    DWORD expected;
  } service[] = {{0, 2}, {1, 0}, {2, 2}, {3, 4}, {4, 9}, {5, 2}, {1000, 2}};
  for (const auto& c : service) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(ConvertOrlo2VekGSMServiceStatus(c.state), c.expected);
  }

  // Non-zero counts as set, hence the row with 2 and 7. Both set gives 2, the first alone 0, the
  // second alone 1 and neither 3, so 0 does not mean detached here.
  const struct {
    ULONG first, second;
    DWORD expected;
  } attach[] = {{1, 1, 2}, {2, 7, 2}, {1, 0, 0}, {0, 1, 1}, {0, 0, 3}};
  for (const auto& c : attach) {
    SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
    EXPECT_EQ(ConvertOrlo2VekDomainAttach(c.first, c.second), c.expected);
  }

  const struct {
    ULONG tech;
    DWORD expected;
  } bearer[] = {{3, 1}, {4, 3}, {6, 2}, {7, 4}, {8, 5}, {9, 6}, {0, 0}, {5, 0}, {10, 0}};
  for (const auto& c : bearer) {
    SCOPED_TRACE(c.tech);
    EXPECT_EQ(ConvertOrlo2VekDataBearerTech(c.tech), c.expected);
  }
}

TEST(Converters, EndReasonsAreFixed) {
  for (ULONG reason : {0u, 1u, 77u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(ConvertOrlo2VekCallEndReason(reason), 0u);
    EXPECT_EQ(ConvertOrlo2VekPktSessionEndReason(reason), 30u);
  }
}

// The preference is matched as a whole value, not bit by bit: 0x05, 0x09 and 0x0C are supported
// while 0x01 and 0x0D are not.
TEST(Converters, NvPreferredModeBothWays) {
  const struct {
    ULONG pref;
    BYTE expected;
    BOOL notSupported;
  } toVek[] = {{0x11, 10, FALSE}, {0x05, 3, FALSE}, {0x09, 9, FALSE}, {0x00, 4, FALSE}, {0x0C, 4, FALSE},
               {0x0D, 0, TRUE},   {0x02, 0, TRUE},  {0x03, 0, TRUE},  {0x01, 0, TRUE}};
  for (const auto& c : toVek) {
    SCOPED_TRACE(c.pref);
    // 7 is neither TRUE nor FALSE, so the check below also proves that the converter writes the
    // flag on success.
    BOOL flag = 7;
    EXPECT_EQ(ConvertOrlo2VekNvPrefOpMode(c.pref, &flag), c.expected);
    EXPECT_EQ(flag, c.notSupported);
  }

  // A result of 0 is ambiguous: mode 4 gives 0 as a supported value, modes 0 and 5 give 0 with the
  // flag set. Callers have to read the flag.
  const struct {
    DWORD mode;
    ULONG expected;
    BOOL notSupported;
  } toOrlo[] = {{3, 5, FALSE}, {4, 0, FALSE}, {9, 9, FALSE}, {10, 17, FALSE}, {0, 0, TRUE}, {5, 0, TRUE}};
  for (const auto& c : toOrlo) {
    SCOPED_TRACE(c.mode);
    BOOL flag = 7;
    EXPECT_EQ(ConvertVek2OrloNvPrefOpMode(c.mode, &flag), c.expected);
    EXPECT_EQ(flag, c.notSupported);
  }

  // Inverse on the supported values.
  for (DWORD vek : {3u, 4u, 9u, 10u}) {
    SCOPED_TRACE(vek);
    BOOL flag = FALSE;
    // The inner call runs first and the outer one writes the same flag last, so the check below
    // speaks for the outer conversion.
    EXPECT_EQ(ConvertOrlo2VekNvPrefOpMode(ConvertVek2OrloNvPrefOpMode(vek, &flag), &flag), vek);
    EXPECT_FALSE(flag);
  }
}

}  // namespace

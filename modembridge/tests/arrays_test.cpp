// Searches of the arrays OrloApi returns.
#include <gtest/gtest.h>

#include "vekarrays.h"

namespace {

TEST(Arrays, RadioInterfaceSearch) {
  // The 2 stands twice, at 1 and 3, and the search must give the lower index.
  const BYTE list[] = {1, 2, 5, 2};
  // 5 with count 2 must fail because it sits at index 2, and 0x101 must not match 1 through its
  // low byte.
  const struct {
    ULONG value;
    BYTE count;
    bool found;
    BYTE index;
  } cases[] = {{1, 4, true, 0}, {2, 4, true, 1}, {5, 4, true, 2}, {5, 2, false, 0}, {4, 4, false, 0},
               {1, 0, false, 0}, {0x101, 4, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << int(c.count));
    // No case expects index 0xEE, so a failed search that writes the output shows up.
    BYTE index = 0xEE;
    EXPECT_EQ(FindRadioInterfaceIndex(c.value, c.count, list, &index), c.found);
    EXPECT_EQ(index, c.found ? c.index : 0xEE);
  }
  BYTE index = 0xEE;
  EXPECT_FALSE(FindRadioInterfaceIndex(1, 4, nullptr, &index));
}

TEST(Arrays, RfInformationSearch) {
  const rfInfoElement records[] = {{1, 0, 283}, {2, 0, 450}, {1, 1, 600}};
  BYTE index = 0xEE;
  EXPECT_TRUE(FindRFInfoIndex(1, 3, records, &index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(FindRFInfoIndex(2, 3, records, &index));
  EXPECT_EQ(index, 1);
  // Reset, since the successful search above left 1 here.
  index = 0xEE;
  EXPECT_FALSE(FindRFInfoIndex(5, 3, records, &index));
  EXPECT_FALSE(FindRFInfoIndex(1, 0, records, &index));
  EXPECT_EQ(index, 0xEE);
}

TEST(Arrays, SearchesLookAtMost255Elements) {
  std::vector<BYTE> list(300, 0);
  // 254 is the last index a BYTE count of 255 reaches.
  list[254] = 9;
  list[280] = 7;
  BYTE index = 0;
  EXPECT_TRUE(FindRadioInterfaceIndex(9, 255, list.data(), &index));
  EXPECT_EQ(index, 254);
  EXPECT_FALSE(FindRadioInterfaceIndex(7, 255, list.data(), &index));
}

TEST(Arrays, DataCapabilityMask) {
  // Capability n from 1 to 32 sets bit n - 1, others add nothing: 1, 2, 5 give 1 + 2 + 16 = 0x13.
  const struct {
    std::vector<BYTE> caps;
    ULONG mask;
  } cases[] = {{{}, 0}, {{1, 2, 5}, 0x13}, {{0, 33}, 0}, {{32}, 0x80000000u}, {{1, 1}, 1}, {{255, 3}, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.caps));
    EXPECT_EQ(DataCapsToMask(static_cast<BYTE>(c.caps.size()), c.caps.data()), c.mask);
  }
  EXPECT_EQ(DataCapsToMask(3, nullptr), 0u);
}

}  // namespace

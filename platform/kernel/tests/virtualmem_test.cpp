// Reserved and committed address space.
#include <gtest/gtest.h>

#include <cstring>

#include "windows.h"

namespace {

TEST(VirtualMemoryTest, ReserveCommitDecommitRelease) {
  const SIZE_T reserve = 0x200000;
  BYTE* base = static_cast<BYTE*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(VirtualAlloc(base, 5000, MEM_COMMIT, PAGE_READWRITE), base);
  EXPECT_EQ(base[4999], 0);  // committed pages come zero-filled
  std::memset(base, 0xA5, 5000);
  EXPECT_TRUE(VirtualFree(base, 5000, MEM_DECOMMIT));
  ASSERT_EQ(VirtualAlloc(base, 100, MEM_COMMIT, PAGE_READWRITE), base);
  EXPECT_EQ(base[0], 0);  // decommitted and committed again: fresh pages
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemoryTest, BadRequestsAreRefused) {
  BYTE* base = static_cast<BYTE*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(VirtualAlloc(base + 4096, 10, MEM_COMMIT, PAGE_READWRITE), nullptr);  // outside the reservation
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_FALSE(VirtualFree(base, 4096, MEM_RELEASE));  // a release names no size
  EXPECT_FALSE(VirtualFree(base + 1, 0, MEM_RELEASE));  // nor a place inside
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_RESERVE, PAGE_NOACCESS), nullptr);
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));  // already gone
}

}  // namespace

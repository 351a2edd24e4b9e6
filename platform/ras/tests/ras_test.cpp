// The remote-access calls refuse what they cannot take, and without a radio
// driver no connection runs.
#include <gtest/gtest.h>

#include "host/ras.h"
#include "host/registry.h"
#include "ras.h"

namespace {

// Checks the remote-access calls in two situations: bad arguments, and good arguments with no
// radio driver behind them. The fixture clears the registry and the host's remote-access state
// before a test and the latter again afterwards, so nothing set by one test reaches the next.
// Output variables start with values that make an unwanted write, or a missing one, visible.
class RasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    host::ras::Reset();
  }
  void TearDown() override { host::ras::Reset(); }
};

TEST_F(RasTest, BadCallsAreRefused) {
  RASCONN entry{};
  entry.dwSize = sizeof(RASCONN);
  DWORD bytes = sizeof(entry);
  // Seven is a marker: the refused calls must leave it alone, which the last check on count
  // confirms.
  DWORD count = 7;
  EXPECT_EQ(RasEnumConnections(nullptr, &bytes, &count), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RasEnumConnections(&entry, nullptr, &count), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RasEnumConnections(&entry, &bytes, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  entry.dwSize = 52;  // the size of the record on a 32-bit handset
  EXPECT_EQ(RasEnumConnections(&entry, &bytes, &count), static_cast<DWORD>(ERROR_INVALID_SIZE));
  EXPECT_EQ(count, 7u) << "nothing written";

  RASCONNSTATUS status{};
  // Two bytes short, and the handle belongs to no connection either; the expected size error shows
  // that the size is judged before the handle.
  status.dwSize = sizeof(status) - 2;
  const HRASCONN someHandle = reinterpret_cast<HRASCONN>(0x52410001);
  EXPECT_EQ(RasGetConnectStatus(someHandle, &status), static_cast<DWORD>(ERROR_INVALID_SIZE));
  EXPECT_EQ(RasGetConnectStatus(someHandle, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  status.dwSize = sizeof(status);
  EXPECT_EQ(RasGetConnectStatus(nullptr, &status), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RasHangUp(nullptr), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(RasTest, WithoutTheRadioDriverNoConnectionRuns) {
  RASCONN entry{};
  entry.dwSize = sizeof(RASCONN);
  DWORD bytes = sizeof(entry);
  DWORD count = 7;
  EXPECT_EQ(RasEnumConnections(&entry, &bytes, &count), 0u);
  EXPECT_EQ(count, 0u);
  // An empty list needs no bytes, so the size passed in is replaced by zero.
  EXPECT_EQ(bytes, 0u);
  RASCONNSTATUS status{};
  status.dwSize = sizeof(status);
  const HRASCONN someHandle = reinterpret_cast<HRASCONN>(0x52410001);
  EXPECT_EQ(RasGetConnectStatus(someHandle, &status), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RasHangUp(someHandle), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace

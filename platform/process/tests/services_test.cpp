// Memory and store figures, reboot requests, the permission check and the
// state publication.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "aygshell.h"
#include "host/process.h"
#include "windows.h"

namespace {

// The figures, refusals and records these tests set up belong to host::process and not to the
// fixture. Resetting on both sides keeps a refusal switched on in one test from reaching the next.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { host::process::Reset(); }
  void TearDown() override { host::process::Reset(); }
};

TEST_F(ServicesTest, MemoryAndStoreFiguresAreConfigurable) {
  MEMORYSTATUS status{};
  GlobalMemoryStatus(&status);
  EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_GT(status.dwTotalPhys, status.dwAvailPhys);
  EXPECT_GT(status.dwAvailPhys, 0u);
  EXPECT_LE(status.dwMemoryLoad, 100u);

  // The values follow the order of the members, so the leading 0 stands for dwLength. The call
  // still reports the real size there, which shows that it fills that member itself. The 90 is the
  // load, 1000 and 100 the total and available physical memory, and the last value dwAvailVirtual.
  host::process::SetMemoryStatus({0, 90, 1000, 100, 0, 0, 5000, 4000});
  GlobalMemoryStatus(&status);
  EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_EQ(status.dwMemoryLoad, 90u);
  EXPECT_EQ(status.dwTotalPhys, 1000u);
  EXPECT_EQ(status.dwAvailPhys, 100u);
  EXPECT_EQ(status.dwAvailVirtual, 4000u);
  GlobalMemoryStatus(nullptr);  // nothing to fill, no harm

  STORE_INFORMATION store{};
  ASSERT_TRUE(GetStoreInformation(&store));
  EXPECT_GT(store.dwStoreSize, store.dwFreeSize);
  host::process::SetStoreInformation({2048, 1024});
  ASSERT_TRUE(GetStoreInformation(&store));
  EXPECT_EQ(store.dwStoreSize, 2048u);
  EXPECT_EQ(store.dwFreeSize, 1024u);
  EXPECT_FALSE(GetStoreInformation(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ServicesTest, RebootRequestIsRecorded) {
  EXPECT_EQ(IOCTL_HAL_REBOOT, 0x0101003Cu);
  ASSERT_TRUE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
  const auto reboots = host::process::RebootRequests();
  ASSERT_EQ(reboots.size(), 1u);
  EXPECT_EQ(reboots[0].source, host::process::RebootSource::KernelIoControl);
  EXPECT_EQ(reboots[0].processId, GetCurrentProcessId());
  EXPECT_EQ(reboots[0].threadId, GetCurrentThreadId());

  // A control code holds its function number shifted left by two bits: 0x3C is function 15 and
  // 0x40 is 16. This is the reboot code's neighbour, and it must neither succeed nor be recorded.
  EXPECT_FALSE(KernelIoControl(0x01010040, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(host::process::RebootRequests().size(), 1u);

  // Returns an error code and not a BOOL, so success is zero here.
  EXPECT_EQ(SetSystemPowerState(u"reboot", 0, 0), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(host::process::RebootRequests().size(), 2u);
  EXPECT_EQ(host::process::RebootRequests()[1].source, host::process::RebootSource::SetSystemPowerState);

  // The shell's restart call: flag 2 restarts, 1 shuts down; flags asking neither are refused.
  ASSERT_TRUE(ExitWindowsEx(2, 0));
  // Flags are recorded as passed, 1 | 4 = 5, so the extra bit neither prevents the request nor
  // gets lost. A shutdown lands in the same list as the restarts.
  ASSERT_TRUE(ExitWindowsEx(1 | 4, 0));
  EXPECT_FALSE(ExitWindowsEx(0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const auto shell = host::process::RebootRequests();
  ASSERT_EQ(shell.size(), 4u);
  EXPECT_EQ(shell[2].source, host::process::RebootSource::ExitWindowsEx);
  EXPECT_EQ(shell[2].flags, 2u);
  EXPECT_EQ(shell[3].flags, 5u);
}

TEST_F(ServicesTest, PermissionCheckGrantsUntilRefused) {
  EXPECT_EQ(ValidateAPIPermission(u"CDMARADIO", u"IOControl", 2, 0x1234), S_OK);
  host::process::SetPermissionRefused(true);
  const HRESULT refused = ValidateAPIPermission(u"CDMARADIO", u"IOControl", 2, 0x5678);
  EXPECT_LT(refused, 0);
  EXPECT_EQ(refused, E_ACCESSDENIED);
  // Turned down for its missing group before it counts as a check, so the list and both counters
  // below stay at two.
  EXPECT_EQ(ValidateAPIPermission(nullptr, u"IOControl", 2, 0), E_INVALIDARG);

  const auto checks = host::process::PermissionChecks();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].group, u"CDMARADIO");
  EXPECT_EQ(checks[0].api, u"IOControl");
  EXPECT_EQ(checks[0].access, 2u);
  EXPECT_EQ(checks[0].context, 0x1234u);
  EXPECT_TRUE(checks[0].granted);
  EXPECT_EQ(checks[1].context, 0x5678u);
  EXPECT_FALSE(checks[1].granted);

  EXPECT_EQ(host::process::PermissionCheckCount(), 2u);
  EXPECT_EQ(host::process::PermissionRefusedCount(), 1u);

  host::process::Reset();
  EXPECT_EQ(host::process::PermissionCheckCount(), 0u);
  EXPECT_TRUE(host::process::PermissionChecks().empty());
  // Granted again without a call to SetPermissionRefused(false): Reset clears the refusal along
  // with the records.
  EXPECT_EQ(ValidateAPIPermission(u"CDMARADIO", u"IOControl", 2, 0), S_OK);
}

// Resident memory of the process in bytes.
size_t ResidentBytes() {
  // The first two numbers in statm are the total and the resident size, both in pages, hence the
  // factor of the page size. If they cannot be read the result is 0.
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The driver asks on every call: a million calls keep the last few checks and
// counters, not a record each (that was some 150 MB).
TEST_F(ServicesTest, PermissionChecksStayBoundedOverAMillionCalls) {
  const size_t before = ResidentBytes();
  const DWORD kCalls = 1000000;
  for (DWORD i = 1; i <= kCalls; ++i) {
    // Switched on just before call 999,999, so exactly the last two calls are refused. The context
    // carries the call's number, which lets the kept checks be identified afterwards.
    if (i == kCalls - 1) host::process::SetPermissionRefused(true);
    ValidateAPIPermission(u"CDMARADIO", u"IOControl", 2, i);
  }
  host::process::SetPermissionRefused(false);
  EXPECT_LT(ResidentBytes(), before + 16 * 1024 * 1024);

  EXPECT_EQ(host::process::PermissionCheckCount(), 1000000u);
  EXPECT_EQ(host::process::PermissionRefusedCount(), 2u);
  const auto checks = host::process::PermissionChecks();
  ASSERT_EQ(checks.size(), 64u);
  // The latest calls, oldest first.
  for (size_t i = 0; i < checks.size(); ++i) {
    SCOPED_TRACE(i);
    // The 64 kept checks run from call 999,937 at index 0 to 1,000,000 at index 63. Index 62 is
    // call 999,999, the first one refused.
    EXPECT_EQ(checks[i].context, 1000000u - 63 + i);
    EXPECT_EQ(checks[i].group, u"CDMARADIO");
    EXPECT_EQ(checks[i].api, u"IOControl");
    EXPECT_EQ(checks[i].granted, i < 62);
  }
}

TEST_F(ServicesTest, AKeptPermissionCheckCutsAnOverlongName) {
  const std::u16string longName(300, u'G');
  EXPECT_EQ(ValidateAPIPermission(longName.c_str(), u"IOControl", 2, 7), S_OK);
  const auto checks = host::process::PermissionChecks();
  ASSERT_EQ(checks.size(), 1u);
  // The name is kept as its first 31 characters, while the call is granted as usual and the
  // context after it stays intact. Cutting names limits what a single kept check can take up.
  EXPECT_EQ(checks[0].group, std::u16string(31, u'G'));
  EXPECT_EQ(checks[0].context, 7u);
}

TEST_F(ServicesTest, PublishedStateChangesOnlyTheMaskedBits) {
  DWORD value = 0;
  // Returns false for a state nobody has published, which tells it from one published as 0.
  EXPECT_FALSE(host::process::PublishedState(0x70013, &value));

  IStatePublisher* publisher = nullptr;
  ASSERT_EQ(GetStatePublisher(&publisher), S_OK);
  ASSERT_NE(publisher, nullptr);
  EXPECT_EQ(publisher->SetState(0x70013, 0, 0xFFFFFFFF, 0x0000FF00), S_OK);
  // Only the bits under the mask change: 0x2B & 0x1F = 0x0B goes into the low five bits, and
  // 0xFF00 from the call before stays, giving 0xFF0B.
  EXPECT_EQ(publisher->SetState(0x70013, 0, 0x2B, 0x1F), S_OK);
  // GetStatePublisher hands over one reference, so AddRef makes it two and the two releases bring
  // it to zero. The publisher is not used after that, but what it published can still be read.
  EXPECT_EQ(publisher->AddRef(), 2u);
  EXPECT_EQ(publisher->Release(), 1u);
  EXPECT_EQ(publisher->Release(), 0u);

  ASSERT_TRUE(host::process::PublishedState(0x70013, &value));
  EXPECT_EQ(value, 0x0000FF0Bu);
  const auto history = host::process::StatePublications();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].stateId, 0x70013u);
  // The history keeps value and mask as they were passed, 0x2B and not the 0x0B that took effect.
  EXPECT_EQ(history[1].value, 0x2Bu);
  EXPECT_EQ(history[1].mask, 0x1Fu);

  host::process::SetStatePublisherUnavailable(true);
  // Starts from a non-null pointer that is never followed, so the null found afterwards must have
  // been written by the failing call.
  publisher = reinterpret_cast<IStatePublisher*>(0x1);
  EXPECT_EQ(GetStatePublisher(&publisher), E_FAIL);
  EXPECT_EQ(publisher, nullptr);
  EXPECT_EQ(GetStatePublisher(nullptr), E_POINTER);
}

TEST_F(ServicesTest, PowerPolicyNoticesAndIdleResetsAreRecorded) {
  EXPECT_TRUE(PowerPolicyNotify(PPN_UNATTENDEDMODE, TRUE));
  host::process::SetPowerPolicyRefused(true);
  // A refused notice is recorded like an accepted one, so two are expected below, with TRUE and
  // FALSE kept as 1 and 0.
  EXPECT_FALSE(PowerPolicyNotify(PPN_UNATTENDEDMODE, FALSE));
  EXPECT_NE(GetLastError(), 0u);
  const auto notices = host::process::PowerPolicyNotices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].message, PPN_UNATTENDEDMODE);
  EXPECT_EQ(notices[0].data, 1u);
  EXPECT_EQ(notices[1].data, 0u);

  SystemIdleTimerReset();
  SystemIdleTimerReset();
  EXPECT_EQ(host::process::IdleTimerResets(), 2u);
}

}  // namespace

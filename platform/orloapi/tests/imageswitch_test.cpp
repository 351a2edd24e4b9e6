// The module's image switch on the USB bus, as imagepicker drives it by name:
// a preference naming images the module lacks, then offline and reset, brings
// the module back in download mode, where it stays until the download's close
// request; with nothing to fetch the reset leaves it in its normal mode. A
// test holds the module in its restart, or has it restart after a call.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "host/orloapi.h"
#include "host/orloapi_tools.h"
#include "host/registry.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "orlotools.h"
#include "windows.h"

namespace orlo = host::orloapi;
namespace mod = host::usbmodule;

namespace {

struct {
  std::mutex lock;
  std::vector<DWORD> states;
} g_seen;

void OnStateChange(DWORD state) {
  std::lock_guard guard(g_seen.lock);
  g_seen.states.push_back(state);
}

// A preference of one modem image whose id starts with `first`.
std::vector<BYTE> Preference(BYTE first) {
  std::vector<BYTE> list = {1, ORLO_IMAGE_MODEM};
  for (BYTE i = 0; i < ORLO_IMAGE_ID_BYTES; ++i) list.push_back(static_cast<BYTE>(first + i));
  list.insert(list.end(), {3, 'B', '0', '1'});
  return list;
}

class ImageSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    {
      std::lock_guard guard(g_seen.lock);
      g_seen.states.clear();
    }
    host::usb::Start();
    mod::ResetUsb();
    mod::ResetDownload();
    ASSERT_TRUE(mod::Attach());
    ASSERT_TRUE(host::usb::WaitIdle());
    m_module = LoadLibraryW(u"OrloApi.dll");
    ASSERT_NE(m_module, nullptr);
    m_setPreference = reinterpret_cast<PFN_ORLO_BYNAME_SetImagesPreference>(
        GetProcAddressW(m_module, u"SetImagesPreference"));
    m_setPower = reinterpret_cast<PFN_ORLO_BYNAME_SetPower>(GetProcAddressW(m_module, u"SetPower"));
    auto connect = reinterpret_cast<PFN_ORLO_BYNAME_QCWWANConnect>(GetProcAddressW(m_module, u"QCWWANConnect"));
    auto registerState =
        reinterpret_cast<PFN_ORLO_SetDeviceStateCallback>(GetProcAddressW(m_module, MAKEINTRESOURCEW(151)));
    ASSERT_TRUE(m_setPreference && m_setPower && connect && registerState);
    ASSERT_EQ(connect(), 0u);
    ASSERT_EQ(registerState(OnStateChange), 0u);
  }
  void TearDown() override {
    mod::Remove();
    host::usb::WaitIdle();
    host::usb::Stop();
    if (m_module != nullptr) FreeLibrary(m_module);
    mod::ResetUsb();
    mod::ResetDownload();
    orlo::Reset();
    host::registry::Reset();
  }

  // SetImagesPreference; the number of images the module said it lacks.
  ULONG SetPreference(std::vector<BYTE> list) {
    ULONG count = 2;
    BYTE types[256] = {};
    EXPECT_EQ(m_setPreference(static_cast<ULONG>(list.size()), list.data(), 0, 3, &count, types), 0u);
    return count;
  }
  void OfflineAndReset() {
    ASSERT_EQ(m_setPower(ORLO_POWER_OFFLINE), 0u);
    ASSERT_EQ(m_setPower(ORLO_POWER_RESET), 0u);
    orlo::WaitIdle();
    ASSERT_TRUE(host::usb::WaitIdle());
  }

  HMODULE m_module = nullptr;
  PFN_ORLO_BYNAME_SetImagesPreference m_setPreference = nullptr;
  PFN_ORLO_BYNAME_SetPower m_setPower = nullptr;
};

TEST_F(ImageSwitch, AResetWithImagesToFetchComesBackInDownloadModeUntilTheDownloadCloses) {
  ASSERT_EQ(SetPreference(Preference(0x10)), 1u);
  EXPECT_TRUE(orlo::ImagesPending());
  OfflineAndReset();
  EXPECT_TRUE(mod::IsAttached());
  EXPECT_TRUE(mod::Usb().download);
  EXPECT_EQ(mod::Usb().productId, mod::kDownloadProductIdSecondGen);
  EXPECT_FALSE(orlo::IsPresent()) << "no OrloApi session in download mode";
  {
    std::lock_guard guard(g_seen.lock);
    EXPECT_EQ(g_seen.states, std::vector<DWORD>{ORLO_DEVICE_STATE_DISCONNECTED});
  }

  // The download's close request (0x2D, FCS 0x0A9F sent low byte first).
  mod::Device().Received(mod::kDownloadBulkOut, {0x7E, 0x2D, 0x9F, 0x0A, 0x7E});
  orlo::WaitIdle();
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_TRUE(mod::Download().closed);
  EXPECT_FALSE(orlo::ImagesPending());
  EXPECT_TRUE(mod::IsAttached());
  EXPECT_FALSE(mod::Usb().download);
  EXPECT_TRUE(orlo::IsPresent());
}

TEST_F(ImageSwitch, AResetWithNothingToFetchRestartsTheModuleInItsNormalMode) {
  ASSERT_EQ(SetPreference(Preference(0x10)), 1u);
  ASSERT_EQ(SetPreference(Preference(0x10)), 0u) << "the module's preference names that image already";
  EXPECT_FALSE(orlo::ImagesPending());
  OfflineAndReset();
  // The module restarts: it leaves the bus and comes back booted, online.
  EXPECT_TRUE(mod::IsAttached());
  EXPECT_FALSE(mod::Usb().download);
  EXPECT_TRUE(orlo::IsPresent());
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
  std::lock_guard guard(g_seen.lock);
  EXPECT_EQ(g_seen.states, std::vector<DWORD>{ORLO_DEVICE_STATE_DISCONNECTED});
}

// Held, a reset takes the module off the bus and leaves it there: it answers
// no call until the hold is released, which brings it back booted.
TEST_F(ImageSwitch, AHeldRestartKeepsTheModuleAwayUntilReleased) {
  orlo::HoldRestarts(true);
  OfflineAndReset();
  EXPECT_FALSE(mod::IsAttached());
  EXPECT_FALSE(orlo::IsPresent());
  EXPECT_EQ(m_setPower(ORLO_POWER_ONLINE), orlo::kStatusNoDevice);

  orlo::HoldRestarts(false);
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_TRUE(mod::IsAttached());
  EXPECT_FALSE(mod::Usb().download);
  EXPECT_TRUE(orlo::IsPresent());
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
}

// Asked to restart after a call, the module answers that call, then no other
// (whatever thread asks next) until it is back; it comes back by itself.
TEST_F(ImageSwitch, ARestartAfterACallBeginsWithItsAnswer) {
  EXPECT_FALSE(orlo::RestartAfterNext("NoSuchFunction"));
  ASSERT_TRUE(orlo::RestartAfterNext("SetPower"));
  orlo::HoldRestarts(true);
  EXPECT_EQ(m_setPower(ORLO_POWER_OFFLINE), orlo::kStatusOk);
  EXPECT_EQ(m_setPower(ORLO_POWER_ONLINE), orlo::kStatusNoDevice);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOffline);
  orlo::WaitIdle();
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_FALSE(mod::IsAttached());

  orlo::HoldRestarts(false);
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_TRUE(mod::IsAttached());
  EXPECT_TRUE(orlo::IsPresent());
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
  // Once only: the next call of the function is answered as any other.
  auto connect = reinterpret_cast<PFN_ORLO_BYNAME_QCWWANConnect>(GetProcAddressW(m_module, u"QCWWANConnect"));
  ASSERT_EQ(connect(), 0u);
  EXPECT_EQ(m_setPower(ORLO_POWER_ONLINE), orlo::kStatusOk);
  EXPECT_TRUE(orlo::IsPresent());
}

}  // namespace

// The Version information page: its rows per carrier, the values of the
// driver's version record, and a failed read that shows no earlier values.
#include "kw_rildevspec.h"
#include "shellpanel_test_support.h"

namespace {

using namespace dialogpack::shared;

// Record supplies the bytes the scripted driver returns for the version request, and Rows reads
// back what the page made of them, so the tests compare the two ends.
class VersionPageTest : public sptest::FakeRilTest {
 protected:
  static std::vector<BYTE> Record() {
    MODEMVERSIONINFO info{};
    // copy writes no terminator; the zeroed structure provides it.
    auto put = [](WCHAR* field, const char16_t* text) { std::u16string(text).copy(field, 127); };
    put(info.szDriverVersion, u"radiocore 3.1");
    put(info.szFirmwareVersion, u"FW-7");
    put(info.szBootVersion, u"BOOT-2");
    info.wPrlVersion = 20123;
    put(info.szHardwareVersion, u"HW-4");
    info.wEriVersion = 45;
    // One field serves two rows: it is expected as the ESN on the CDMA carriers and as the IMSI on
    // GSM.
    put(info.szIdentity, u"A1B2C3D4");
    put(info.szSdkVersion, u"SDK-9");
    put(info.szUsbDriverVersion, u"usbmodem 1.0");
    put(info.szPriVersion, u"PRI-3");
    put(info.szBoardLibVersion, u"boardlink 1.0");
    put(info.szImei, u"490154203237518");
    put(info.szMeid, u"A1000012345678");
    const auto* p = reinterpret_cast<const BYTE*>(&info);
    return std::vector<BYTE>(p, p + sizeof(info));
  }
  // {label, value} of every row of list 821.
  static std::vector<std::pair<std::u16string, std::u16string>> Rows(HWND page) {
    HWND list = GetDlgItem(page, kCtlVersionList);
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      WCHAR label[128] = {}, value[128] = {};
      LVITEMW item{};
      item.pszText = label;
      item.cchTextMax = 128;
      SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
      // The same item is used again for the second column, with its own buffer so that the label
      // is kept.
      item.iSubItem = 1;
      item.pszText = value;
      SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
      rows.emplace_back(label, value);
    }
    return rows;
  }
};

// The rows are compared in order as well as by content: 11 for the generic carrier, 12 with the
// ERI version, 9 for GSM.
TEST_F(VersionPageTest, TheRowsFollowTheCarrierAndShowTheRecordsValues) {
  using Row = std::pair<UINT, const char16_t*>;
  const Row driver{kStrVersionDriver, u"radiocore 3.1"}, sdk{kStrVersionSdk, u"SDK-9"},
      usb{kStrVersionUsbDriver, u"usbmodem 1.0"}, board{kStrVersionBoardLibrary, u"boardlink 1.0"},
      hardware{kStrVersionHardware, u"HW-4"}, boot{kStrVersionBoot, u"BOOT-2"},
      firmware{kStrVersionFirmware, u"FW-7"}, prl{kStrVersionPrl, u"20123"}, eri{kStrVersionEri, u"45"},
      pri{kStrVersionPri, u"PRI-3"}, esn{kStrVersionEsn, u"A1B2C3D4"}, imei{kStrVersionImei, u"490154203237518"},
      imsi{kStrVersionImsi, u"A1B2C3D4"}, meid{kStrVersionMeid, u"A1000012345678"};
  const struct {
    const char* name;
    const char16_t* carrier;
    std::vector<Row> rows;
  } cases[] = {
      {"generic", u"KW", {driver, sdk, usb, board, hardware, boot, firmware, prl, pri, esn, meid}},
      {"Brindle: the ERI version between PRL and PRI", u"BDL",
       {driver, sdk, usb, board, hardware, boot, firmware, prl, eri, pri, esn, meid}},
      {"GSM", u"GSM", {driver, sdk, usb, board, hardware, boot, firmware, imei, imsi}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The session of the previous case would otherwise still be open; closing it makes this case
    // open its own under the new carrier.
    ResetSession();
    sptest::SetCarrier(c.carrier);
    ScriptRadio(true);
    Answer(IOCTL_RIL_DEVSPECIFIC, RIL_RESULT_OK, Record(), 45);
    ASSERT_NE(OpenPanel(), nullptr);
    HWND page = ShowPage(kStrVersionTitle);
    ASSERT_NE(page, nullptr);
    std::vector<std::pair<std::u16string, std::u16string>> expected;
    // Labels come from the resource library, so a changed wording does not break the test.
    for (const Row& row : c.rows) expected.emplace_back(sptest::ResString(row.first), row.second);
    EXPECT_EQ(Rows(page), expected);
    // The next case needs a newly opened panel to see its carrier.
    ASSERT_TRUE(host::shellhost::controlpanel::Close(false));
  }
  // The log is reset per test and not per case, so lines from all three carriers are still there
  // after the loop.
  EXPECT_TRUE(sptest::LogHas("Do not load anything....this version info tab is not for GSM"));
  EXPECT_TRUE(sptest::LogHas("Do not load anything....this version info tab is not for CDMA"));
}

TEST_F(VersionPageTest, AFailedReadShowsTheLabelsWithoutEarlierValues) {
  ScriptRadio(true);
  Answer(IOCTL_RIL_DEVSPECIFIC, RIL_RESULT_OK, Record(), 45);
  ASSERT_NE(OpenPanel(), nullptr);
  HWND page = ShowPage(kStrVersionTitle);
  ASSERT_NE(page, nullptr);
  // Proves that values were on show before; without this, empty values later would say nothing
  // about leftovers.
  ASSERT_EQ(Rows(page).front().second, u"radiocore 3.1");
  // The page comes on show again and the driver does not answer this time.
  Answer(IOCTL_RIL_DEVSPECIFIC, RIL_RESULT_ERROR, {}, 45);
  // Going to another page first is what brings the version page on show anew; ShowPage on the
  // current page would also succeed without a change.
  ShowPage(dialogpack::shellpanel::kStrRuimPinTitle);
  page = ShowPage(kStrVersionTitle);
  const auto rows = Rows(page);
  // The carrier is still the generic one from SetUp, hence its 11 rows.
  ASSERT_EQ(rows.size(), 11u);
  for (const auto& row : rows) {
    EXPECT_FALSE(row.first.empty());
    // Text fields come out empty, while the PRL version is a number and may appear as 0.
    EXPECT_TRUE(row.second.empty() || row.second == u"0") << host::Narrow(row.first) << ": " << host::Narrow(row.second);
  }
}

}  // namespace

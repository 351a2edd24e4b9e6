/*
 * Builds a clean handset around each test and gives the tests ways to drive and observe it.
 * Module-level helpers write the registry settings, decode the log and count linkwarden starts,
 * while the two fixtures use them to set up and undo a whole environment. ShellpanelTest::SetUp
 * resets the host's state, writes the settings, registers the module and only then loads it;
 * TearDown undoes this with the mutex released last. FakeRilTest adds a scripted RIL driver on
 * top, so its SetUp runs after the base one and its TearDown before it. Answers have to be
 * scripted before the session opens, because opening it already reads the radio.
 */
#include "shellpanel_test_support.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/devmgr.h"
#include "host/files.h"
#include "host/process.h"
#include "host/shell.h"
#include "kw_log_control.h"
#include "kw_ril_control.h"
#include "kw_rilapi.h"

namespace sptest {
namespace {

// The cast checks nothing, so T has to match the export's real signature. The name must be one the
// module exports, since callers here invoke the result at once.
template <typename T>
T Bind(HMODULE module, const char16_t* name) {
  return reinterpret_cast<T>(GetProcAddressW(module, name));
}

// Creates the key if it is not there yet. The size is in bytes. A failed ASSERT leaves only this
// function, so a caller that must stop has to check HasFatalFailure.
void SetValue(HKEY root, const char16_t* key, const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(handle);
}

void SetText(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& text) {
  // REG_SZ data includes the terminating null: "KW" is stored as (2 + 1) * 2 = 6 bytes.
  SetValue(root, key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

}  // namespace

std::u16string ResString(UINT id) {
  HMODULE pack = LoadLibraryW(u"dialogpack.dll");
  // Zeroed so that an unknown id gives an empty string. The text is copied here and therefore
  // outlives the FreeLibrary below.
  WCHAR text[600] = {};
  LoadStringW(pack, id, text, 600);
  FreeLibrary(pack);
  return text;
}

std::vector<std::string> LogLines() {
  commonkit::logcontrol::FlushLog();
  // A full log goes on in a new file; the lines before are in the old one.
  std::string raw;
  // Old file first, so the joined lines stay in the order they were written. A file that does not
  // exist adds nothing.
  for (const char16_t* file : {u"\\QL_LogOld.log", u"\\QL_Log.log"}) {
    std::ifstream in(host::files::HostPath(file), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    raw += bytes.str();
  }
  std::vector<std::string> lines;
  std::string line;
  // UTF-16LE text; the log's own characters are ASCII.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    // Low byte first: 0x41 0x00 gives 0x0041, 'A'. The unsigned casts keep a byte such as 0xFF
    // from being sign-extended and setting the high bits.
    const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8);
    if (c == u'\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != u'\r' && c != 0xFEFF) {
      // Byte order marks are dropped wherever they stand, since the second file's mark ends up in
      // the middle of the joined text. A character outside ASCII becomes one '?' per UTF-16 unit.
      line += c < 0x80 ? static_cast<char>(c) : '?';
    }
  }
  // Keeps a last line that has no newline yet.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Searches the whole line, columns included, and reads the log anew on each call.
bool LogHas(const std::string& part) {
  for (const std::string& line : LogLines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

bool LogHasCode(const std::string& code) {
  // An empty string is found at position 0 of every message and would match wrongly.
  if (code.empty()) return false;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (const std::string& line : LogLines()) {
    // time, memory, source file, line, level, message
    size_t start = 0;
    // Steps past five tabs, leaving start at the message. A line with fewer tabs ends with npos
    // and is searched whole.
    for (int column = 0; column < 5 && start != std::string::npos; ++column) {
      start = line.find('\t', start);
      if (start != std::string::npos) ++start;
    }
    const std::string message = start == std::string::npos ? line : line.substr(start);
    // Every occurrence is tried, not just the first. For "1234" in "51234 1234", the hit at 1 is
    // rejected because a 5 precedes it, and the hit at 6 counts.
    for (size_t at = message.find(code); at != std::string::npos; at = message.find(code, at + 1)) {
      const bool before = at > 0 && isDigit(message[at - 1]);
      const bool after = at + code.size() < message.size() && isDigit(message[at + code.size()]);
      if (!before && !after) return true;
    }
  }
  return false;
}

void SetMakerDword(const char16_t* name, DWORD value) {
  SetValue(HKEY_CURRENT_USER, kMakerRoot, name, REG_DWORD, &value, sizeof(value));
}

void SetMakerDword(const char16_t* subKey, const char16_t* name, DWORD value) {
  const std::u16string key = std::u16string(kMakerRoot) + u"\\" + subKey;
  SetValue(HKEY_CURRENT_USER, key.c_str(), name, REG_DWORD, &value, sizeof(value));
}

void DeleteMakerValue(const char16_t* name) {
  HKEY handle = nullptr;
  // Without the key there is no value to delete, so this is not a failure; a missing value is
  // ignored as well.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kMakerRoot, 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS) return;
  RegDeleteValueW(handle, name);
  RegCloseKey(handle);
}

void SetCarrier(const char16_t* suffix) { SetText(HKEY_CURRENT_USER, kMakerRoot, u"CarrierSuffix", suffix); }

std::vector<BYTE> Dword(DWORD value) {
  // For example, 0x01020304 becomes 04 03 02 01.
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
          static_cast<BYTE>(value >> 24)};
}

// The list holds one active call; fields not set here stay zero. ScriptRadio uses an empty vector
// for a list without calls.
std::vector<BYTE> VoiceCallList() {
  RILCALLINFO info{};
  info.cbSize = sizeof(info);
  info.dwType = RIL_CALLTYPE_VOICE;
  info.dwStatus = RIL_CALLSTAT_ACTIVE;
  const auto* p = reinterpret_cast<const BYTE*>(&info);
  return std::vector<BYTE>(p, p + sizeof(info));
}

// TRUE asks for ownership at creation. The caller owns the handle and has to keep it open as long
// as a linkwarden may start.
HANDLE HoldLinkwardenMutex() { return CreateMutexW(nullptr, TRUE, u"LINKWARDENMutex of VEK"); }

int LinkwardenStarts() {
  int starts = 0;
  for (const auto& record : host::process::Started())
    if (record.exeName == u"linkwarden.exe") ++starts;
  return starts;
}

bool LinkwardenRuns() {
  for (const auto& process : host::process::Running())
    if (process.exeName == u"linkwarden.exe") return true;
  return false;
}

// ---- ShellpanelTest ----

void ShellpanelTest::SetUp() {
  // Taken before anything can load the module, because a load starts linkwarden.
  m_linkwarden = HoldLinkwardenMutex();
  host::registry::Reset();
  commonkit::logcontrol::ResetLog();
  host::window::SetScreenSize(240, 320);
  host::window::ResetMessageBoxes();
  host::shell::TakeMakeCallRequests();
  host::process::Reset();
  orlo::Reset();
  // The handset's settings: the control panel names the class, the carrier is the generic one.
  SetText(HKEY_LOCAL_MACHINE, host::shellhost::kControlPanelKey, host::shellhost::kControlPanelValue, kClassText);
  SetText(HKEY_LOCAL_MACHINE, host::shellhost::kDialerKey, host::shellhost::kDialerValue, kClassText);
  SetText(HKEY_LOCAL_MACHINE, host::shellhost::kStatusBarKey, host::shellhost::kStatusBarValue, kModule);
  SetCarrier(u"KW");
  // Each load that is not only a reference (the registration's, then the
  // test's) starts linkwarden, which ends at once while the mutex is held.
  int loads = GetModuleHandleW(kModule) == nullptr ? 1 : 0;
  ASSERT_EQ(host::com::RegisterServer(kModule), S_OK);
  // If registration loaded the module and let it go again, the LoadLibraryW below is a second real
  // load and loads is 2. If the module stayed in memory, that call only adds a reference and loads
  // remains 1.
  if (GetModuleHandleW(kModule) == nullptr) ++loads;
  m_module = LoadLibraryW(kModule);
  ASSERT_NE(m_module, nullptr) << "shellpanel.dll not loaded, error " << GetLastError();
  // The count is checked too: before a start is recorded, nothing runs, and the wait would end too
  // early.
  ASSERT_TRUE(WaitUntil([&] { return LinkwardenStarts() >= loads && !LinkwardenRuns(); }));
}

// Runs even when SetUp stopped half-way, hence the null checks. The hosts are stopped before the
// module they use is freed.
void ShellpanelTest::TearDown() {
  host::shellhost::controlpanel::Close(false);
  host::shellhost::controlpanel::SetPageLimit(host::shellhost::controlpanel::kDefaultPageLimit);
  host::shellhost::dialer::Stop();
  host::shellhost::statusbar::Stop();
  if (m_module != nullptr) FreeLibrary(m_module);
  m_module = nullptr;
  // A linkwarden a load in the test started has ended as well.
  EXPECT_TRUE(WaitUntil([] { return !LinkwardenRuns(); }));
  host::window::ResetMessageBoxes();
  orlo::Reset();
  commonkit::logcontrol::ResetLog();
  host::registry::Reset();
  // Released only after the wait above, so that no linkwarden still starting finds the mutex free.
  if (m_linkwarden != nullptr) CloseHandle(m_linkwarden);
  m_linkwarden = nullptr;
}

HWND ShellpanelTest::OpenPanel() {
  std::string error;
  HWND sheet = host::shellhost::controlpanel::Open(&error);
  EXPECT_NE(sheet, nullptr) << error;
  // Lets the first page finish its work before the test reads its controls.
  if (sheet != nullptr) Settle(host::shellhost::controlpanel::CurrentPage());
  return sheet;
}

HWND ShellpanelTest::ShowPage(UINT titleId) {
  const std::u16string title = ResString(titleId);
  const auto titles = host::shellhost::controlpanel::PageTitles();
  for (size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] != title) continue;
    // The host may report false for a page that is already showing; the index check accepts that
    // case.
    if (!host::shellhost::controlpanel::ShowPage(static_cast<int>(i)) &&
        host::shellhost::controlpanel::CurrentPageIndex() != static_cast<int>(i))
      return nullptr;
    HWND page = host::shellhost::controlpanel::CurrentPage();
    Settle(page);
    return page;
  }
  ADD_FAILURE() << "no page titled " << host::Narrow(title);
  return nullptr;
}

std::u16string ShellpanelTest::Text(HWND page, int id) {
  WCHAR text[600] = {};
  GetDlgItemTextW(page, id, text, 600);
  return text;
}

// A third, indeterminate state counts as not checked.
bool ShellpanelTest::Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
// Visibility includes the parents: a control on a hidden page counts as not shown.
bool ShellpanelTest::Shown(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }
bool ShellpanelTest::Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

void ShellpanelTest::Click(HWND page, int id) {
  ASSERT_TRUE(host::window::Click(GetDlgItem(page, id)));
  Settle(page);
}

void ShellpanelTest::Settle(HWND page) {
  // A round trip through the page's thread: what was sent to it is done.
  if (page != nullptr && IsWindow(page)) SendMessageW(page, WM_NULL, 0, 0);
}

// ---- FakeRilTest ----

void FakeRilTest::SetUp() {
  ShellpanelTest::SetUp();
  // A fatal failure in the base SetUp returns only from that function, so it has to be checked
  // here.
  if (HasFatalFailure()) return;
  m_fake = LoadLibraryW(rilfake::kModule);
  ASSERT_NE(m_fake, nullptr) << "KwRilFake module missing, error " << GetLastError();
  Bind<rilfake::ResetProc>(m_fake, u"KwRilFake_Reset")();
  // Written after the base SetUp, which resets the registry, and before ActivateDeviceEx, which
  // reads the driver's settings from this key.
  SetText(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\RIL", u"Dll", u"KwRilFake.dll");
  SetText(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\RIL", u"Prefix", u"RIL");
  DWORD index = 1;
  SetValue(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\RIL", u"Index", REG_DWORD, &index, sizeof(index));
  m_device = ActivateDeviceEx(u"Drivers\\Builtin\\RIL", nullptr, 0, nullptr);
  ASSERT_NE(m_device, nullptr) << "activation failed, error " << GetLastError();
  // Drops any session from before the driver was active, so the next call opens one against it.
  commonkit::rilcontrol::ResetClients();
}

// Goes from users to provider: hosts, client sessions, devices, then the driver module. The base
// part comes last.
void FakeRilTest::TearDown() {
  host::shellhost::controlpanel::Close(false);
  host::shellhost::statusbar::Stop();
  commonkit::rilcontrol::ResetClients();
  host::devmgr::StopAll();
  if (m_fake != nullptr) FreeLibrary(m_fake);
  ShellpanelTest::TearDown();
}

void FakeRilTest::Answer(DWORD ioctl, DWORD result, const std::vector<BYTE>& data, DWORD cid, int uses) {
  rilfake::Rule rule;
  rule.code = ioctl;
  rule.cid = cid;
  rule.result = result;
  rule.data = data;
  rule.uses = uses;
  Bind<rilfake::AddRuleProc>(m_fake, u"KwRilFake_AddRule")(&rule);
}

void FakeRilTest::ScriptRadio(bool on) {
  std::vector<BYTE> equipment;
  // Five DWORDs make 5 * 4 = 20 bytes, the value of the first word. Only the fourth word depends
  // on `on`.
  for (DWORD word : {20u, 7u, static_cast<DWORD>(RIL_RADIOSUPPORT_ON), on ? 2u : 1u, 0u}) {
    const auto bytes = Dword(word);
    equipment.insert(equipment.end(), bytes.begin(), bytes.end());
  }
  Answer(IOCTL_RIL_GETEQUIPMENTSTATE, RIL_RESULT_OK, equipment);
  Answer(IOCTL_RIL_GETREGISTRATIONSTATUS, RIL_RESULT_OK, Dword(RIL_REGSTAT_HOME));
  Answer(IOCTL_RIL_GETCALLLIST, RIL_RESULT_OK, {});
  // Limited to cid 41, so a test can script other device-specific requests itself, such as 45 for
  // the version record.
  Answer(IOCTL_RIL_DEVSPECIFIC, RIL_RESULT_OK, Dword(0), 41);
  Answer(IOCTL_RIL_GETCURRENTSYSTEMTYPE, RIL_RESULT_OK, Dword(RIL_SYSTEMTYPE_1XRTTPACKET));
}

void FakeRilTest::Notify(DWORD code, const std::vector<BYTE>& data) {
  // Empty data is passed as a null pointer with size 0.
  Bind<rilfake::NotifyProc>(m_fake, u"KwRilFake_Notify")(code, data.empty() ? nullptr : data.data(),
                                                         static_cast<DWORD>(data.size()));
}

std::vector<rilfake::Request> FakeRilTest::Requests() {
  std::vector<rilfake::Request> requests;
  Bind<rilfake::GetRequestsProc>(m_fake, u"KwRilFake_GetRequests")(&requests);
  return requests;
}

void FakeRilTest::ClearRequests() { Bind<rilfake::ClearRequestsProc>(m_fake, u"KwRilFake_ClearRequests")(); }

bool FakeRilTest::WaitStatus(bool (*holds)(const RilStatus&)) {
  // Each poll starts from zeroed structures, so nothing from an earlier read remains. A failed
  // read does not end the wait. As `holds` is a plain function pointer, a lambda passed for it
  // cannot capture.
  return WaitUntil([&] {
    RilStatus status{};
    RilApiStatus api{};
    GetRilStatus(&status, &api);
    return holds(status);
  });
}

void FakeRilTest::OpenSession() {
  RilStatus status{};
  RilApiStatus api{};
  // The status read is what opens the session; the next line confirms that it stayed open.
  ASSERT_TRUE(GetRilStatus(&status, &api)) << host::Narrow(api.text);
  ASSERT_TRUE(commonkit::rilcontrol::HasSession());
}

void FakeRilTest::ResetSession() { commonkit::rilcontrol::ResetClients(); }

}  // namespace sptest

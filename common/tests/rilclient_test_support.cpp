/*
 * Brings up a scriptable driver behind the device manager and lets a test steer it and watch what
 * the C API posts. Scripting calls go straight into the driver module through function pointers
 * bound in SetUp, while requests reach it through the activated device. Posts come back through
 * Observe, which stores them under m_postLock and wakes the waiting helpers. SetUp has to load,
 * bind and reset the module before it activates the device, and TearDown stops the device before
 * it frees the module.
 */
#include "rilclient_test_support.h"

#include <chrono>

#include "host/devmgr.h"

namespace riltest {
namespace {

// T must be the exported function's exact pointer type, as the cast checks nothing. A missing
// export gives null, which SetUp asserts against.
template <typename T>
T Bind(HMODULE module, const char16_t* name) {
  return reinterpret_cast<T>(GetProcAddressW(module, name));
}

constexpr DWORD kMarker = 0x80000046u;  // download begun: posts RIL_PDSM_PD_DLD_BEGIN, changes nothing

}  // namespace

std::vector<BYTE> CallList(const std::vector<Call>& calls) {
  std::vector<BYTE> bytes;
  for (const Call& call : calls) {
    // Zeroed first, so fields other than size, status and type are 0 in the bytes. The records
    // follow each other without a head or a count.
    RILCALLINFO info = {};
    info.cbSize = sizeof(info);
    info.dwStatus = call.status;
    info.dwType = call.type;
    const auto* p = reinterpret_cast<const BYTE*>(&info);
    bytes.insert(bytes.end(), p, p + sizeof(info));
  }
  return bytes;
}

std::string Narrow(const std::u16string& text) { return host::Narrow(text); }

void RilClientTest::SetUp() {
  kwtest::CommonkitTest::SetUp();
  m_module = LoadLibraryW(rilfake::kModule);
  ASSERT_NE(m_module, nullptr) << "KwRilFake module missing, error " << GetLastError();
  m_reset = Bind<rilfake::ResetProc>(m_module, u"KwRilFake_Reset");
  m_addRule = Bind<rilfake::AddRuleProc>(m_module, u"KwRilFake_AddRule");
  m_getRequests = Bind<rilfake::GetRequestsProc>(m_module, u"KwRilFake_GetRequests");
  m_clearRequests = Bind<rilfake::ClearRequestsProc>(m_module, u"KwRilFake_ClearRequests");
  m_notify = Bind<rilfake::NotifyProc>(m_module, u"KwRilFake_Notify");
  m_answer = Bind<rilfake::AnswerProc>(m_module, u"KwRilFake_Answer");
  m_blockOpen = Bind<rilfake::BlockOpenProc>(m_module, u"KwRilFake_BlockOpen");
  m_opensWaiting = Bind<rilfake::OpensWaitingProc>(m_module, u"KwRilFake_OpensWaiting");
  m_getCounters = Bind<rilfake::GetCountersProc>(m_module, u"KwRilFake_GetCounters");
  ASSERT_TRUE(m_reset && m_addRule && m_getRequests && m_clearRequests && m_notify && m_answer && m_blockOpen &&
              m_opensWaiting && m_getCounters);
  // Clears rules and requests that an earlier test left if the module stayed loaded.
  m_reset();

  std::string error;
  // Must come before the activation, which finds the driver's DLL, prefix and index under this
  // key.
  ASSERT_TRUE(host::registry::LoadText(
      "HandsetRegistry 1\n"
      "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
      "\"Dll\"=\"KwRilFake.dll\"\n"
      "\"Prefix\"=\"RIL\"\n"
      "\"Index\"=dword:1\n"
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
      "\"CarrierSuffix\"=\"KW\"\n",
      &error))
      << error;
  m_device = ActivateDeviceEx(u"Drivers\\Builtin\\RIL", nullptr, 0, nullptr);
  ASSERT_NE(m_device, nullptr) << "activation failed, error " << GetLastError();
  commonkit::rilcontrol::ResetClients();
  commonkit::rilcontrol::SetPostObserver(&RilClientTest::Observe, this);
}

void RilClientTest::TearDown() {
  // Comes first, because an open still held at the gate would not return. The pointer is null if
  // SetUp stopped early.
  if (m_blockOpen != nullptr) m_blockOpen(FALSE);
  commonkit::rilcontrol::ResetClients();
  // The observer's context is this fixture, which is about to be destroyed.
  commonkit::rilcontrol::SetPostObserver(nullptr, nullptr);
  // The devices must stop before FreeLibrary, or driver code could be unloaded while in use.
  host::devmgr::StopAll();
  if (m_module != nullptr) FreeLibrary(m_module);
  kwtest::CommonkitTest::TearDown();
}

void RilClientTest::AddRule(const rilfake::Rule& rule) { m_addRule(&rule); }

// The newest matching rule wins, so a test can override ScriptRadioOn. With uses 1 the new rule
// serves one request and the older one then applies again; -1 does not run out.
void RilClientTest::Answer(DWORD code, const std::vector<BYTE>& data, DWORD ioctl, DWORD cid, int uses) {
  rilfake::Rule rule;
  rule.code = ioctl;
  rule.cid = cid;
  rule.result = code;
  rule.data = data;
  rule.uses = uses;
  AddRule(rule);
}

void RilClientTest::Refuse(DWORD ioctl, HRESULT hr, DWORD cid) {
  rilfake::Rule rule;
  rule.code = ioctl;
  rule.cid = cid;
  rule.action = rilfake::kRefuse;
  rule.refuse = hr;
  AddRule(rule);
}

// The request still gets a command id, which a test can read from Requests() and answer later with
// AnswerId.
void RilClientTest::NoAnswer(DWORD ioctl, DWORD cid) {
  rilfake::Rule rule;
  rule.code = ioctl;
  rule.cid = cid;
  rule.action = rilfake::kNoAnswer;
  AddRule(rule);
}

void RilClientTest::ScriptRadioOn() {
  Answer(RIL_RESULT_OK, EquipmentState(RIL_EQSTATE_FULL, RIL_RADIOSUPPORT_ON), IOCTL_RIL_GETEQUIPMENTSTATE);
  Answer(RIL_RESULT_OK, Bytes().Dword(RIL_REGSTAT_HOME), IOCTL_RIL_GETREGISTRATIONSTATUS);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_GETCALLLIST);
  // Covers command 41 only. Other device-specific commands get the driver's default, an OK without
  // data.
  Answer(RIL_RESULT_OK, Bytes().Dword(0), IOCTL_RIL_DEVSPECIFIC, 41);
  Answer(RIL_RESULT_OK, Bytes().Dword(RIL_SYSTEMTYPE_1XRTTPACKET), IOCTL_RIL_GETCURRENTSYSTEMTYPE);
}

std::vector<rilfake::Request> RilClientTest::Requests() const {
  std::vector<rilfake::Request> requests;
  m_getRequests(&requests);
  return requests;
}

void RilClientTest::ClearRequests() { m_clearRequests(); }

void RilClientTest::Notify(DWORD code, const std::vector<BYTE>& data) {
  m_notify(code, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
}

void RilClientTest::AnswerId(DWORD id, DWORD result, const std::vector<BYTE>& data) {
  m_answer(result, id, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
}

rilfake::Counters RilClientTest::Counters() const {
  rilfake::Counters counters;
  m_getCounters(&counters);
  return counters;
}

void RilClientTest::OpenSession() {
  ScriptRadioOn();
  RilStatus status;
  RilApiStatus api;
  ASSERT_TRUE(GetRilStatus(&status, &api));
  ASSERT_TRUE(commonkit::rilcontrol::HasSession());
  // Drops the reads made while opening, so a test sees only the requests it causes itself.
  ClearRequests();
}

// Static because it is registered as a plain callback; the fixture arrives through context. The
// lock is needed as posts can come from another thread.
void RilClientTest::Observe(LPCWSTR name, UINT msg, WPARAM wParam, LPARAM, void* context) {
  auto* self = static_cast<RilClientTest*>(context);
  std::lock_guard<std::mutex> guard(self->m_postLock);
  self->m_posts.push_back({name, msg, wParam});
  self->m_postChanged.notify_all();
}

std::vector<Posted> RilClientTest::Posts() {
  std::lock_guard<std::mutex> guard(m_postLock);
  return m_posts;
}

// Counts all posts since SetUp, not just those after the call.
bool RilClientTest::WaitPosts(size_t count) {
  std::unique_lock<std::mutex> lock(m_postLock);
  return m_postChanged.wait_for(lock, std::chrono::seconds(10), [&] { return m_posts.size() >= count; });
}

// Notifications are queued in order, so once the marker's message is seen, the posts of the first
// one are complete, even if there are none. With 3 earlier posts and 2 new ones, before is 3,
// entries 3 and 4 are returned and entry 5 is the marker's. It cannot collect the marker's own
// message, since collecting stops there.
std::vector<Posted> RilClientTest::NotifyAndCollect(DWORD code, const std::vector<BYTE>& data) {
  const size_t before = Posts().size();
  Notify(code, data);
  Notify(kMarker, {});
  std::vector<Posted> posted;
  std::unique_lock<std::mutex> lock(m_postLock);
  const bool seen = m_postChanged.wait_for(lock, std::chrono::seconds(10), [&] {
    for (size_t i = before; i < m_posts.size(); ++i)
      if (m_posts[i].name == RIL_MSG_PDSM_PD_DLD_BEGIN) return true;
    return false;
  });
  EXPECT_TRUE(seen) << "the marker notification was not posted";
  for (size_t i = before; i < m_posts.size() && m_posts[i].name != RIL_MSG_PDSM_PD_DLD_BEGIN; ++i)
    posted.push_back(m_posts[i]);
  return posted;
}

}  // namespace riltest

// End to end on the whole handset of the repository's configuration: the
// emergency numbers 911 and 112 are dialled as emergency calls from the
// moment the session comes up, before the module has sent a list of its own,
// with service or without, on every handset; the lists of numbers that may be
// called with and without a SIM hold them, and the boot logs no missing
// emergency setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "handset_log.h"
#include "whole_handset.h"

namespace {

namespace orlo = host::orloapi;

using e2e::Handset;
using e2e::Heard;

// The module's call type of an emergency call (a voice call is 0).
const BYTE kEmergencyCallType = 9;

// A REG_MULTI_SZ value as its strings; empty when it cannot be read.
std::vector<std::u16string> ReadMultiString(LPCWSTR key, LPCWSTR name) {
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return {};
  DWORD type = 0;
  DWORD size = 0;
  std::vector<std::u16string> strings;
  if (RegQueryValueExW(hKey, name, NULL, &type, NULL, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    std::u16string raw(size / sizeof(WCHAR), u'\0');
    if (RegQueryValueExW(hKey, name, NULL, &type, reinterpret_cast<BYTE*>(raw.data()), &size) == ERROR_SUCCESS) {
      for (size_t at = 0; at < raw.size() && raw[at] != 0;) {
        const size_t end = raw.find(u'\0', at);
        strings.push_back(raw.substr(at, end - at));
        if (end == std::u16string::npos) break;
        at = end + 1;
      }
    }
  }
  RegCloseKey(hKey);
  return strings;
}

class EmergencyHandsetTest : public e2e::WholeHandsetTest {};

// Right after the session comes up (the module sends no list of its own):
// 911 and 112 are dialled as emergency calls and answered when the far end
// answers, on each handset, whether the module has service or finds none.
TEST_F(EmergencyHandsetTest, TheEmergencyNumbersDialAsEmergencyCallsFromTheFirstMomentOnEachHandset) {
  const struct {
    const char* name;
    bool noService;
  } services[] = {{"in service", false}, {"no service", true}};
  for (const Handset& handset : e2e::Handsets()) {
    for (const auto& service : services) {
      SCOPED_TRACE(::testing::Message() << handset.name << ", " << service.name);
      m_beforeBoot = [&service] {
        if (!service.noService) return;
        orlo::ServingNetwork serving = orlo::Serving();
        serving.registration = 0;  // not registered, searching for none
        orlo::SetServing(serving);
      };
      ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
      for (const char* number : {"911", "112"}) {
        SCOPED_TRACE(number);
        const Heard dial = AskShortOfItsTimeOut(
            APIID_DIAL, [this, number] { return RIL_Dial(m_ril, number, RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
        EXPECT_EQ(dial.code, static_cast<DWORD>(RIL_RESULT_OK));
        const std::vector<orlo::CallState> calls = orlo::ActiveCalls();
        ASSERT_EQ(calls.size(), 1u) << "the dial did not reach the module";
        EXPECT_EQ(calls[0].number, number);
        EXPECT_EQ(calls[0].type, kEmergencyCallType) << "not dialled as an emergency call";
        EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code,
                  static_cast<DWORD>(RIL_RESULT_OK));
        ASSERT_TRUE(m_session.WaitFor([] { return orlo::ActiveCalls().empty(); })) << "the call did not end";
      }
      TearDown();
      m_beforeBoot = nullptr;
      if (HasFailure()) return;
    }
  }
}

// The boot reads the emergency numbers from the configuration and publishes
// them where the shell looks for the numbers that may be called without a
// SIM and with one: each number, with "*" and with "#"; nothing is missing
// on the way.
TEST_F(EmergencyHandsetTest, TheBootPublishesTheEmergencyNumbersForTheShell) {
  BootHandset();
  const std::vector<std::u16string> expected = {u"911", u"*911", u"#911", u"112", u"*112", u"#112"};
  EXPECT_EQ(ReadMultiString(u"Security\\ECallWithoutSIM", u"List"), expected) << "without a SIM";
  EXPECT_EQ(ReadMultiString(u"Security\\ECallWithSIM", u"List"), expected) << "with a SIM";
  EXPECT_EQ(e2e::LogLinesWith(u"RILEmergency number registry absent!"), 0u);
  EXPECT_EQ(e2e::LogLinesWith(u"Failed to create the registry HKEY_LOCAL_MACHINE\\Security\\"), 0u);
}

}  // namespace

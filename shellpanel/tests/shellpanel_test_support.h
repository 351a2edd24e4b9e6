// Helpers of shellpanel's tests: the module loaded and registered as the
// handset's registration tool does it, the shell hosts that load it, the
// settings it reads, the shared log, and a scriptable RIL driver (commonkit's
// test driver "KwRilFake.dll") behind the RIL client C API for the radio
// status the pages and the data icon read.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dialogpack/shellpanel_ids.h"
#include "host/clock.h"
#include "host/com.h"
#include "host/orloapi.h"
#include "host/registry.h"
#include "host/shellhost.h"
#include "host/testing.h"
#include "host/window.h"
#include "kw_registry.h"
#include "kw_rilapi.h"
#include "ril.h"
#include "rilfake.h"
#include "windows.h"

namespace orlo = host::orloapi;

namespace sptest {

inline constexpr char16_t kModule[] = u"shellpanel.dll";
inline constexpr char16_t kClassText[] = u"{9113EF8F-E0E5-487B-8559-EA34753D8E8D}";
inline constexpr CLSID kClass = {0x9113EF8F, 0xE0E5, 0x487B, {0x85, 0x59, 0xEA, 0x34, 0x75, 0x3D, 0x8E, 0x8D}};
inline constexpr char16_t kMakerRoot[] = u"Software\\Halvard Inc";

// A string of the resource library.
std::u16string ResString(UINT id);
// The log's lines so far (the writer is waited for), and whether one holds `part`.
std::vector<std::string> LogLines();
bool LogHas(const std::string& part);
// Whether a line's message (the text after the line's five columns) holds
// `code` as a number of its own: not a part of a longer run of digits, so a
// PIN is told apart from a phone number or an address that contains it.
bool LogHasCode(const std::string& code);

// Registry settings the module reads.
void SetMakerDword(const char16_t* name, DWORD value);
// The same under a key of the maker root ("RIL": the radio driver's settings).
void SetMakerDword(const char16_t* subKey, const char16_t* name, DWORD value);
void DeleteMakerValue(const char16_t* name);
void SetCarrier(const char16_t* suffix);  // "KW" 0, "PLR" 1, "BDL" 2, "RUIM" 3, "GSM" -2

// Waits (real time, at most 10 s) until `holds` is true: for what a host's
// thread does after a posted message or a timer.
template <typename F>
bool WaitUntil(F holds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Little-endian bytes.
std::vector<BYTE> Dword(DWORD value);

class ShellpanelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  template <typename T>
  T Export(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(m_module, name));
  }

  // ---- the settings control panel ----
  // Opens it with shellpanel as its extension; the sheet.
  HWND OpenPanel();
  // Shows the page with this title; its window.
  HWND ShowPage(UINT titleId);
  // Text, check and state of a control of a page.
  static std::u16string Text(HWND page, int id);
  static bool Checked(HWND page, int id);
  static bool Shown(HWND page, int id);
  static bool Enabled(HWND page, int id);
  // Clicks a button of a page (handled on the page's thread).
  static void Click(HWND page, int id);
  // A round trip through the page's thread.
  static void Settle(HWND page);

  host::testing::ManualClock m_clock;
  HMODULE m_module = nullptr;
  HANDLE m_linkwarden = nullptr;
};

// Every load of shellpanel starts linkwarden; a test holds the arbitrator's
// single-instance mutex, so that a started linkwarden ends at once.
HANDLE HoldLinkwardenMutex();
// How many linkwarden starts were recorded since the records were last reset,
// and whether one runs now. A test waits until those its loads started have
// ended: a program's thread must not outlive the test's process.
int LinkwardenStarts();
bool LinkwardenRuns();

// The pages and the data icon over a scriptable RIL driver.
class FakeRilTest : public ShellpanelTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Answer(DWORD ioctl, DWORD result, const std::vector<BYTE>& data, DWORD cid = rilfake::kAnyCid, int uses = -1);
  // Answers the session's opening reads: radio on (or off), no call, no packet data.
  void ScriptRadio(bool on);
  void Notify(DWORD code, const std::vector<BYTE>& data);
  std::vector<rilfake::Request> Requests();
  void ClearRequests();
  // Waits (real time) until commonkit's radio status satisfies `holds`.
  bool WaitStatus(bool (*holds)(const RilStatus&));
  // Opens commonkit's session of the handset.
  void OpenSession();
  // Closes it (as when the programs restart); the next call opens it again.
  void ResetSession();

 private:
  HMODULE m_fake = nullptr;
  HANDLE m_device = nullptr;
};

// Bytes of a voice call in the call list.
std::vector<BYTE> VoiceCallList();

}  // namespace sptest

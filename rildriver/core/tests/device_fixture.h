// What the executor tests share: a started device with one client that talks
// to the driver through RIL_IOControl and keeps what it fetched, the scripted
// board library (rcexecboard) and the binding of fake bridge functions.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "byteorder.h"
#include "radio.h"
#include "rctest_util.h"

namespace rctest {

// A fake as an entry of the radio's bridge table.
template <typename T>
FARPROC Proc(T* pfn) {
  return reinterpret_cast<FARPROC>(pfn);
}

// The script of a test's fake bridge functions: one of each type, read and
// written under its own lock (the fakes also run on the driver's threads).
template <typename Script>
std::mutex& ScriptLock() {
  static std::mutex lock;
  return lock;
}
template <typename Script>
Script& TheScript() {
  static Script script;
  return script;
}
// A field of the script, read under its lock.
template <typename Script, typename T>
T Scripted(T Script::*field) {
  std::lock_guard<std::mutex> guard(ScriptLock<Script>());
  return TheScript<Script>().*field;
}
// The calls a script's fakes recorded (its `calls` member): one more, all so
// far, none again.
template <typename Script>
DWORD RecordCall(const std::string& call, DWORD rc) {
  std::lock_guard<std::mutex> guard(ScriptLock<Script>());
  TheScript<Script>().calls.push_back(call);
  return rc;
}
template <typename Script>
std::vector<std::string> RecordedCalls() {
  std::lock_guard<std::mutex> guard(ScriptLock<Script>());
  return TheScript<Script>().calls;
}
template <typename Script>
void ClearRecordedCalls() {
  std::lock_guard<std::mutex> guard(ScriptLock<Script>());
  TheScript<Script>().calls.clear();
}

// As the bridge copies a text: at most cch - 1 characters and the terminator.
inline void PutText(const std::u16string& text, WCHAR* psz, size_t cch) {
  const size_t n = std::min(text.size(), cch - 1);
  std::memcpy(psz, text.data(), n * sizeof(WCHAR));
  psz[n] = 0;
}

// A DEVSPECIFICDATA record as the client library builds it: head 12, the
// action, the payload and the spare byte.
inline std::vector<BYTE> DevSpecRecord(DWORD action, const std::vector<BYTE>& payload) {
  std::vector<BYTE> bytes(8 + payload.size() + 1, 0);
  WriteLE32(bytes.data(), 12);
  WriteLE32(bytes.data() + 4, action);
  for (size_t i = 0; i < payload.size(); ++i) bytes[8 + i] = payload[i];
  return bytes;
}

// The registry of a started device: the board library the radio loads (the
// scripted one, or one that is not there) and the driver's own entry.
inline const char kBoardRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"rcexecboard.dll\"\n";
inline const char kNoBoardRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"rcexecnoboard.dll\"\n";
inline const char kDriverRegistry[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n";

class DeviceTest : public CoreTest {
 protected:
  // The driver started on the registry text, with one client and its radio.
  void StartClient(const std::string& registry) {
    LoadRegistry(registry);
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    m_radio = Device()->GetRadio();
    ASSERT_NE(m_radio, nullptr);
  }
  // What a successful bring-up does for the device: the radio is on, the
  // session is open and the commands that need the modem run.
  void BringUp() {
    m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
    Device()->SetSessionOpen(TRUE);
    Device()->FinishInit(TRUE);
    ASSERT_TRUE(Device()->IsInited());
  }
  // A request through RIL_IOControl: the HRESULT or command id it answers.
  HRESULT Request(DWORD function, const std::vector<BYTE>& in = {}) {
    BYTE out[4] = {};
    DWORD count = 0;
    const BOOL ok = RIL_IOControl(m_client.open, RIL_IOCTL_CODE(function), in.empty() ? nullptr : (PBYTE)in.data(),
                                  (DWORD)in.size(), out, sizeof(out), &count);
    EXPECT_TRUE(ok);
    return (HRESULT)ReadLE32(out);
  }

  // The scripted board's controls, looked up in the board library the radio
  // loaded, and reset.
  void BindBoard() {
    HMODULE hBoard = m_radio->GetAuxModule();
    ASSERT_NE(hBoard, nullptr) << "rcexecboard.dll did not load";
    m_boardReset = reinterpret_cast<void (*)()>(GetProcAddressW(hBoard, u"RcExecBoardReset"));
    m_boardQueue = reinterpret_cast<void (*)(DWORD)>(GetProcAddressW(hBoard, u"RcExecBoardQueuePowerResult"));
    m_boardOps = reinterpret_cast<DWORD (*)(DWORD*, DWORD)>(GetProcAddressW(hBoard, u"RcExecBoardPowerOps"));
    m_boardQueueVerdict =
        reinterpret_cast<void (*)(DWORD)>(GetProcAddressW(hBoard, u"RcExecBoardQueueDevicePowerResult"));
    m_boardChanges =
        reinterpret_cast<DWORD (*)(DWORD*, DWORD)>(GetProcAddressW(hBoard, u"RcExecBoardDevicePowerChanges"));
    m_boardOem = reinterpret_cast<void (*)(const char*, DWORD)>(GetProcAddressW(hBoard, u"RcExecBoardSetOem"));
    ASSERT_TRUE(m_boardReset && m_boardQueue && m_boardOps && m_boardQueueVerdict && m_boardChanges && m_boardOem);
    m_boardReset();
  }
  // The power operations the board was asked for, and the device power
  // changes it was told of, in order.
  std::vector<DWORD> BoardOps() const { return Words32(m_boardOps); }
  std::vector<DWORD> BoardChanges() const { return Words32(m_boardChanges); }
  static std::vector<DWORD> Words32(DWORD (*pfn)(DWORD*, DWORD)) {
    if (!pfn) return {};
    DWORD words[64] = {};
    const DWORD n = pfn(words, 64);
    return std::vector<DWORD>(words, words + std::min<DWORD>(n, 64));
  }

  // Fetches everything queued for the client now: answers by command id,
  // notifications in arrival order.
  void Drain() {
    for (;;) {
      const Fetched fetched = Fetch(m_client.open, 16384);
      if (!fetched.ok) return;
      Record record;
      record.code = Word(fetched.bytes, 8);
      record.id = Word(fetched.bytes, 12);
      const size_t size = std::min<size_t>(fetched.count, fetched.bytes.size());
      if (size > 16) record.blob.assign(fetched.bytes.begin() + 16, fetched.bytes.begin() + size);
      (record.id ? m_answers : m_heard).push_back(record);
    }
  }
  // The answer to command `id`, once the command thread has sent it (waits at
  // most 10 s of real time: a lost answer fails the test instead of hanging it).
  Record AnswerOf(DWORD id) {
    for (;;) {
      Drain();
      for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
        if (it->id != id) continue;
        const Record record = *it;
        m_answers.erase(it);
        return record;
      }
      if (WaitForSingleObject(m_client.queueEvent, 10000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "no answer to command " << id;
        return Record();
      }
    }
  }
  // The next answer in arrival order, whatever its id.
  Record NextAnswer() {
    for (;;) {
      Drain();
      if (!m_answers.empty()) {
        const Record record = m_answers.front();
        m_answers.erase(m_answers.begin());
        return record;
      }
      if (WaitForSingleObject(m_client.queueEvent, 10000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "no answer";
        return Record();
      }
    }
  }
  // The notifications of the code heard so far; forgets them.
  std::vector<Record> Heard(DWORD code) {
    Drain();
    std::vector<Record> out;
    std::vector<Record> rest;
    for (const Record& r : m_heard) (r.code == code ? out : rest).push_back(r);
    m_heard = rest;
    return out;
  }

  Client m_client;
  CRadio* m_radio = nullptr;
  std::vector<Record> m_heard;
  std::vector<Record> m_answers;
  void (*m_boardReset)() = nullptr;
  void (*m_boardQueue)(DWORD) = nullptr;
  DWORD (*m_boardOps)(DWORD*, DWORD) = nullptr;
  void (*m_boardQueueVerdict)(DWORD) = nullptr;
  DWORD (*m_boardChanges)(DWORD*, DWORD) = nullptr;
  void (*m_boardOem)(const char*, DWORD) = nullptr;
};

}  // namespace rctest

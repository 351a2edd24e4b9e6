// What the executor tests share: a started device with one client that talks
// to the driver through RIL_IOControl and keeps what it fetched, the scripted
// board library (rcexecboard) and the binding of fake bridge functions.
#pragma once

#include <algorithm>
#include <vector>

#include <windows.h>

#include "radio.h"
#include "rctest_util.h"

namespace rctest {

// A fake as an entry of the radio's bridge table.
template <typename T>
FARPROC Proc(T* pfn) {
  return reinterpret_cast<FARPROC>(pfn);
}

class DeviceTest : public CoreTest {
 protected:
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

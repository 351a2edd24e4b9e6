// A started device whose modem session is up over the simulated module, with
// one client: the road of a request from RIL_IOControl through the command
// thread to the bridge, and of a modem notification to the clients.
#pragma once

#include <gtest/gtest.h>

#include <host/clock.h>
#include <host/orloapi.h>

#include "radio.h"
#include "rctest_util.h"
#include "sms_test_util.h"

namespace smstest {

namespace orlo = host::orloapi;

class SmsSessionTest : public rctest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SetFastClock(10);
    orlo::Reset();
    LoadRegistry(
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
        "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
        "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
        // Data (0x8100) and short messages (0x800000), received (0x20000)
        // and sent (0x10000): the modem's message events are subscribed.
        "\"FeaturesSupported\"=dword:838100\n");
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
  }
  void TearDown() override {
    CoreTest::TearDown();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::clock::SetReal();
  }

  // Starts the driver on a module of the technology and brings the session
  // up; with fClient a client is open first.
  bool Bring(orlo::Technology technology, bool fClient = true) {
    orlo::SetTechnology(technology);
    if (!Start()) return false;
    if (fClient) m_client = OpenClient();
    ResetEvent(Device()->GetInitEvent());
    SetEvent(m_presence);
    if (WaitForSingleObject(Device()->GetInitEvent(), 600000) != WAIT_OBJECT_0) return false;
    if (!Device()->IsInited()) return false;
    // The subscriptions follow the bring-up; the privacy state is the last
    // thing the start-up reports.
    while (fClient) {
      const rctest::Record record = Next(m_client, 60000);
      if (record.code == RIL_NOTIFY_PRIVACYCHANGED) break;
      if (record.code == 0 && record.id == 0) return false;
    }
    return true;
  }
  CRadio* Radio() { return Device()->GetRadio(); }
  CModemApiTable& Api() { return const_cast<CModemApiTable&>(Radio()->GetModemApi()); }

  // The client's next record of the code (command answers: the command id),
  // skipping the others; a record with blob.
  rctest::Record NextOf(DWORD code, DWORD id = 0) {
    for (;;) {
      rctest::Record record = Next(m_client, INFINITE, 8192);
      if (record.code == 0 && record.id == 0) return record;  // nothing came
      if (id ? record.id == id : (record.id == 0 && record.code == code)) return record;
    }
  }
  // The command thread runs one command at a time, in order: once a request
  // queued behind the others is answered, those before it have been handled
  // (answered or parked).
  void Fence() {
    const HRESULT id = Request(m_client, IOCTL_RIL_GETLINESTATUS, {});
    ASSERT_GT(id, 0);
    NextOf(0, (DWORD)id);
  }

  HANDLE m_presence = NULL;
  rctest::Client m_client;
};

}  // namespace smstest

// End to end: remote access over the radio driver's real dial-up data call on
// the simulated CDMA module. A program dials the data call through the RIL
// proxy; while the modem's CONNECT holds, remote access lists one connection
// on the handset's modem; a hang-up through remote access ends the call in
// the driver, and the connection is gone. A data dial that fails leaves none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "e2e_handset.h"
#include "host/ras.h"
#include "proxy_session.h"
#include "ras.h"
#include "windows.h"

namespace {

namespace orlo = host::orloapi;
using e2e::WordAt;

// The dial-up port is COM7:.
const char kDataPort[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\CDMAData]\n"
    "\"Prefix\"=\"COM\"\n"
    "\"Index\"=dword:7\n"
    "\"BaudRate\"=dword:1c200\n";

struct Listed {
  DWORD result = 0;
  DWORD count = 0;
  DWORD bytes = 0;
  RASCONN entry{};
};

Listed Enumerate(DWORD room = sizeof(RASCONN)) {
  Listed listed;
  listed.entry.dwSize = sizeof(RASCONN);
  listed.bytes = room;
  listed.result = RasEnumConnections(&listed.entry, &listed.bytes, &listed.count);
  return listed;
}

class RasE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    host::ras::Reset();
    LoadHandset(e2e::CdmaHandset(kDataPort));
    ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
    StartSession();
  }
  void TearDown() override {
    host::ras::Reset();
    HandsetTest::TearDown();
  }
  // The data call from a program, as the connection manager dials it.
  e2e::Heard DialData() {
    return AskShortOfItsTimeOut(APIID_DIAL,
                                [this] { return RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); });
  }
  // The calls the driver reports of a type.
  size_t CallsOfType(DWORD type) {
    const e2e::Heard list = Ask(RIL_GetCallList(m_ril));
    size_t count = 0;
    for (size_t at = 0; at + sizeof(RILCALLINFO) <= list.blob.size(); at += sizeof(RILCALLINFO)) {
      if (WordAt(list.blob, at + offsetof(RILCALLINFO, dwType)) == type) ++count;
    }
    return count;
  }
};

TEST_F(RasE2ETest, ADataCallIsAConnectionUntilItIsHungUp) {
  EXPECT_EQ(Enumerate().count, 0u) << "no data call yet";

  const e2e::Heard dial = DialData();
  ASSERT_EQ(dial.code, RIL_RESULT_OK) << "error 0x" << std::hex << WordAt(dial.blob, 0);
  ASSERT_EQ(orlo::DataPortCommands().size(), 1u);
  EXPECT_EQ(orlo::DataPortCommands()[0], "ATZD#777");

  // One connection: too little room is told how much it needs.
  Listed listed = Enumerate(0);
  EXPECT_EQ(listed.result, static_cast<DWORD>(ERROR_BUFFER_TOO_SMALL));
  EXPECT_EQ(listed.count, 1u);
  EXPECT_EQ(listed.bytes, sizeof(RASCONN));
  listed = Enumerate();
  ASSERT_EQ(listed.result, 0u);
  ASSERT_EQ(listed.count, 1u);
  EXPECT_EQ(listed.bytes, sizeof(RASCONN));
  EXPECT_EQ(listed.entry.dwSize, sizeof(RASCONN));
  EXPECT_EQ(std::u16string(listed.entry.szEntryName), u"Cellular Data");
  const HRASCONN connection = listed.entry.hrasconn;
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(Enumerate().entry.hrasconn, connection) << "the same connection while it runs";

  // Its status carries the handset's modem as the device.
  RASCONNSTATUS status{};
  status.dwSize = sizeof(status);
  ASSERT_EQ(RasGetConnectStatus(connection, &status), 0u);
  EXPECT_EQ(status.rasconnstate, RASCS_Connected);
  EXPECT_EQ(status.dwError, 0u);
  EXPECT_EQ(std::u16string(status.szDeviceType), u"modem");
  EXPECT_EQ(std::u16string(status.szDeviceName), u"Norvane Modem");
  host::ras::SetDeviceName(u"Handset Modem on COM7:");
  ASSERT_EQ(RasGetConnectStatus(connection, &status), 0u);
  EXPECT_EQ(std::u16string(status.szDeviceName), u"Handset Modem on COM7:");

  // The hang-up ends the call in the driver: its call list has no data call.
  EXPECT_EQ(CallsOfType(RIL_CALLTYPE_DATA), 1u);
  ASSERT_EQ(RasHangUp(connection), 0u);
  EXPECT_EQ(CallsOfType(RIL_CALLTYPE_DATA), 0u);
  EXPECT_EQ(RasGetConnectStatus(connection, &status), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RasHangUp(connection), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  listed = Enumerate();
  EXPECT_EQ(listed.result, 0u);
  EXPECT_EQ(listed.count, 0u);
  EXPECT_EQ(listed.bytes, 0u);

  // The next data call is a connection of its own, also when it ends and
  // connects again unseen by remote access.
  ASSERT_EQ(DialData().code, RIL_RESULT_OK);
  listed = Enumerate();
  ASSERT_EQ(listed.count, 1u);
  const HRASCONN second = listed.entry.hrasconn;
  EXPECT_NE(second, connection);
  EXPECT_EQ(RasGetConnectStatus(connection, &status), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ASSERT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  ASSERT_EQ(DialData().code, RIL_RESULT_OK);
  listed = Enumerate();
  ASSERT_EQ(listed.count, 1u);
  EXPECT_NE(listed.entry.hrasconn, second);
  EXPECT_EQ(RasHangUp(second), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RasHangUp(listed.entry.hrasconn), 0u);
}

TEST_F(RasE2ETest, AVoiceCallBesideTheDataCallIsNotHungUpForIt) {
  ASSERT_EQ(DialData().code, RIL_RESULT_OK);
  const Listed listed = Enumerate();
  ASSERT_EQ(listed.count, 1u);
  const e2e::Heard voice = AskShortOfItsTimeOut(
      APIID_DIAL, [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
  ASSERT_EQ(voice.code, RIL_RESULT_OK) << "error 0x" << std::hex << WordAt(voice.blob, 0);
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u);

  // The driver's hang-up would end the voice call and leave the data call.
  EXPECT_EQ(RasHangUp(listed.entry.hrasconn), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_EQ(orlo::ActiveCalls().size(), 1u) << "the voice call goes on";
  EXPECT_EQ(Enumerate().entry.hrasconn, listed.entry.hrasconn) << "so does the connection";

  // Once the voice call has ended, the connection is hung up.
  ASSERT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  EXPECT_EQ(RasHangUp(listed.entry.hrasconn), 0u);
  EXPECT_EQ(Enumerate().count, 0u);
}

TEST_F(RasE2ETest, AFailedDataDialIsNoConnection) {
  orlo::SetDataDialAnswer(orlo::DataDialAnswer::NoCarrier);
  EXPECT_NE(DialData().code, RIL_RESULT_OK);
  const Listed listed = Enumerate();
  EXPECT_EQ(listed.result, 0u);
  EXPECT_EQ(listed.count, 0u);
}

}  // namespace

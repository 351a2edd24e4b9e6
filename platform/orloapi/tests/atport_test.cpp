// The simulated module's AT-command port: the port it plays, echo and the
// unsolicited line, the command set with its answers as 3GPP TS 27.007 frames
// them, scripted faults, SIM access and the preferred-operator list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/orloapi.h"
#include "host/registry.h"
#include "windows.h"

// Drives the simulated module's AT port through the ordinary file calls and compares the answers
// byte by byte. The fixture names a port in the registry, connects so that the module takes up
// that name, opens the port and consumes the unsolicited line; the tests then send commands with
// Send or Expect and check the module's state through host::orloapi. Module settings last from one
// command to the next within a test, so the order of the exchanges matters. The last test does
// without the fixture, because it checks when the port exists at all.
extern "C" ULONG QCWWANConnect();

namespace orlo = host::orloapi;

namespace {

// The value's size is in bytes and includes the terminator: "COM7" gives (4 + 1) * 2 = 10. A
// failed ASSERT leaves only this helper, not the test that called it.
void SetComPort(const std::u16string& name) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(hKey, u"ComPort", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

class SimAtPort : public ::testing::Test {
 protected:
  // The order counts: the resets would wipe later settings, and the port name has to be in the
  // registry before QCWWANConnect, which is when the module takes it up.
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    orlo::SetTechnology(orlo::Technology::Gsm);
    SetComPort(u"COM7");
    ASSERT_EQ(QCWWANConnect(), 0u);
    m_hPort = CreateFileW(u"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(m_hPort, INVALID_HANDLE_VALUE);
    // With MAXDWORD as the interval and both read totals 0, ReadFile returns at once with what is
    // buffered, even if that is nothing. The loop in Send depends on this to end.
    COMMTIMEOUTS immediate = {MAXDWORD, 0, 0, 0, 0};  // the module answers within the write
    ASSERT_TRUE(SetCommTimeouts(m_hPort, &immediate));
    ASSERT_EQ(Send("AT\r"), "+PACSP1\r\nAT\r\r\nOK\r\n");  // the line comes once, before the first answer
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the port may not have been
    // opened.
    if (m_hPort != INVALID_HANDLE_VALUE) CloseHandle(m_hPort);
    orlo::Reset();
  }
  // Writes the bytes and returns everything the module answered.
  std::string Send(const std::string& bytes) {
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(m_hPort, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    // Collected by length until a read yields 0 bytes, so answers beyond 512 bytes come out whole
    // and raw bytes are kept.
    std::string answer;
    char buffer[512];
    DWORD read = 0;
    while (ReadFile(m_hPort, buffer, sizeof(buffer), &read, nullptr) && read > 0) answer.append(buffer, read);
    return answer;
  }
  struct Exchange {
    const char* command;
    const char* answer;
  };
  // A mismatch does not stop the list, so later exchanges may fail as a consequence; the trace
  // names the command concerned.
  void Expect(const std::vector<Exchange>& exchanges) {
    for (const Exchange& e : exchanges) {
      SCOPED_TRACE(e.command);
      EXPECT_EQ(Send(e.command), e.answer);
    }
  }
  HANDLE m_hPort = INVALID_HANDLE_VALUE;
};

// The same rejected AT+CLIP=5 is sent under two error modes: plain ERROR at first, then a number
// after +CMEE=1. Mode 2 gives words, while the unknown command gets plain ERROR even in mode 1.
// ATE0 is still echoed itself, and ATE1 is not, since echo changes only for the commands that
// follow.
TEST_F(SimAtPort, AnswersTheIdentityServicesAndTheErrorModes) {
  Expect({
      {"AT+CLIP?\r", "AT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
      {"AT+CLIP=1\r", "AT+CLIP=1\r\r\nOK\r\n"},
      {"AT+CLIP?\r", "AT+CLIP?\r\r\n+CLIP: 1,1\r\n\r\nOK\r\n"},
      {"AT+CLIR?\r", "AT+CLIR?\r\r\n+CLIR: 0,4\r\n\r\nOK\r\n"},
      {"AT+COLP?\r", "AT+COLP?\r\r\n+COLP: 0,1\r\n\r\nOK\r\n"},
      {"AT+COLR?\r", "AT+COLR?\r\r\n+COLR: 0\r\n\r\nOK\r\n"},
      {"AT+CLIP=5\r", "AT+CLIP=5\r\r\nERROR\r\n"},
      {"AT+CMEE=1\r", "AT+CMEE=1\r\r\nOK\r\n"},
      {"AT+CLIP=5\r", "AT+CLIP=5\r\r\n+CME ERROR: 50\r\n"},
      {"AT+XYZ\r", "AT+XYZ\r\r\nERROR\r\n"},
      {"at+cmee=2\r", "at+cmee=2\r\r\nOK\r\n"},
      {"AT+CLIR=7\r", "AT+CLIR=7\r\r\n+CME ERROR: incorrect parameters\r\n"},
      {"ATE0\r", "ATE0\r\r\nOK\r\n"},
      {"AT+MDN\r", "\r\n8585550100\r\n\r\nOK\r\n"},
      {"\r\n", ""},  // an empty line is not answered
      {"ATE1\r", "\r\nOK\r\n"},
  });
  // Still 1 from AT+CLIP=1: the two rejected values of 5 changed nothing.
  EXPECT_EQ(orlo::AtModel().clip, 1u);
  // The log keeps each command's spelling and includes the rejected ones, but not the empty line.
  EXPECT_EQ(orlo::AtCommands(),
            (std::vector<std::string>{"AT", "AT+CLIP?", "AT+CLIP=1", "AT+CLIP?", "AT+CLIR?", "AT+COLP?", "AT+COLR?",
                                      "AT+CLIP=5", "AT+CMEE=1", "AT+CLIP=5", "AT+XYZ", "at+cmee=2", "AT+CLIR=7", "ATE0",
                                      "AT+MDN", "ATE1"}));
}

// The first AT!NVENUM fails with 3 because the module is still locked, and a wrong unlock code
// fails with 16. Once unlocked, two numbers sent with the same leading 1 are both kept, so that
// command adds and does not replace.
TEST_F(SimAtPort, TheUnlockGuardsTheNvAndCodecSettings) {
  Expect({
      {"AT+CMEE=1\r", "AT+CMEE=1\r\r\nOK\r\n"},
      {"AT!NVENUM=1,\"911\"\r", "AT!NVENUM=1,\"911\"\r\r\n+CME ERROR: 3\r\n"},
      {"AT!UNLOCK=\"X000\"\r", "AT!UNLOCK=\"X000\"\r\r\n+CME ERROR: 16\r\n"},
      {"AT!UNLOCK=\"R294\"\r", "AT!UNLOCK=\"R294\"\r\r\nOK\r\n"},
      {"AT!NVENUM=1,\"911\"\r", "AT!NVENUM=1,\"911\"\r\r\nOK\r\n"},
      {"AT!NVENUM=1,\"112\"\r", "AT!NVENUM=1,\"112\"\r\r\nOK\r\n"},
      {"AT!AVCODECSTG=3,1f\r", "AT!AVCODECSTG=3,1f\r\r\nOK\r\n"},
      {"AT$RTN=123456\r", "AT$RTN=123456\r\r\n+CME ERROR: 16\r\n"},
      {"AT$RTN=000000\r", "AT$RTN=000000\r\r\nOK\r\n"},
  });
  orlo::AtSettings settings = orlo::AtModel();
  EXPECT_EQ(settings.emergencyNumbers, (std::vector<std::string>{"911", "112"}));
  EXPECT_EQ(settings.sideToneGain, 3u);
  // The second codec value is read as hexadecimal: "1f" is 0x1F, or 31, not a rejected decimal.
  EXPECT_EQ(settings.sideToneValue, 0x1Fu);
  // Two AT$RTN commands were sent, and only the accepted one counts.
  EXPECT_EQ(settings.rtnResets, 1u);
  Expect({
      {"AT!NVENUM=0\r", "AT!NVENUM=0\r\r\nOK\r\n"},
      {"AT!RESET\r", "AT!RESET\r\r\nOK\r\n"},
      {"AT!NVENUM=0\r", "AT!NVENUM=0\r\r\n+CME ERROR: 3\r\n"},  // the reset locked it again
  });
  // AtModel() hands out a copy, so it has to be fetched again to see the effect of the later
  // commands.
  settings = orlo::AtModel();
  EXPECT_TRUE(settings.emergencyNumbers.empty());
  EXPECT_EQ(settings.resets, 1u);
}

TEST_F(SimAtPort, ReleasesOneCall) {
  orlo::SetAutoAnswer(false);
  const BYTE id = orlo::IncomingCall("5550100");
  ASSERT_NE(id, 0);
  // The digit 1 and the call id are joined into one number, so call 1 is released by AT+CHLD=11.
  const std::string release = "AT+CHLD=1" + std::to_string(id) + "\r";
  EXPECT_EQ(Send(release), release + "\r\nOK\r\n");
  EXPECT_TRUE(orlo::ActiveCalls().empty());
  EXPECT_EQ(Send(release), release + "\r\nERROR\r\n");  // no such call any more
  orlo::WaitIdle();
}

// Each scripted fault is used up by one command, in the order set: silence for the first, failure
// for the second and the raw bytes for the third. The unsolicited line is not shown with the
// silent command and comes before the next answer.
TEST_F(SimAtPort, ScriptedSilenceFailuresAndRawAnswers) {
  orlo::AtSilenceNext();
  orlo::AtFailNext(30);
  orlo::AtAnswerNext(std::string("\x01\xFEgarbage", 9));
  orlo::AtUnsolicitedNext("+PACSP0\r\n");
  Expect({
      {"AT+CMEE=1\r", ""},                                       // silent: the setting is not made
      {"AT+CLIR=1\r", "+PACSP0\r\nAT+CLIR=1\r\r\nERROR\r\n"},  // the failure, in +CMEE=0's words
  });
  // The raw answer stands in for everything, the echo included; its length is 2 + 7 = 9 bytes.
  EXPECT_EQ(Send("AT\r"), std::string("\x01\xFEgarbage", 9));
  EXPECT_EQ(Send("AT\r"), "AT\r\r\nOK\r\n");  // the script is used up
}

// File ids are given in decimal, so 28474 is 6F3A and 28486 is 6F46, and the two status bytes come
// back in decimal too: 144,0 is 90 00. A card error is still a completed command and ends in OK.
// The update writes 41 42 at offset 1, which the read from offset 0 then shows as 01 41 42 6C.
TEST_F(SimAtPort, RestrictedSimAccessReadsAndWritesTheCard) {
  // The file description of ADN 6F3A: FCP with descriptor 42 21 00 1C 0A (linear
  // fixed, 10 records of 28 bytes), id, life cycle, security, size 0x0118.
  Expect({
      {"AT+CRSM=192,28474,0,0,0\r",
       "AT+CRSM=192,28474,0,0,0\r\r\n+CRSM: 144,0,\"621782054221001C0A83026F3A8A01058B036F060180020118\"\r\n\r\nOK\r\n"},
      {"AT+CRSM=178,28474,1,4,28\r",
       "AT+CRSM=178,28474,1,4,28\r\r\n+CRSM: 144,0,\"566F6963656D61696CFFFFFFFFFF06815858551000FFFFFFFFFFFFFF\"\r\n\r\n"
       "OK\r\n"},
      {"AT+CRSM=178,28474,11,4,28\r", "AT+CRSM=178,28474,11,4,28\r\r\n+CRSM: 106,131\r\n\r\nOK\r\n"},
      {"AT+CRSM=214,28486,0,1,2,\"4142\"\r", "AT+CRSM=214,28486,0,1,2,\"4142\"\r\r\n+CRSM: 144,0\r\n\r\nOK\r\n"},
      {"AT+CRSM=176,28486,0,0,4\r", "AT+CRSM=176,28486,0,0,4\r\r\n+CRSM: 144,0,\"0141426C\"\r\n\r\nOK\r\n"},
      {"AT+CRSM=176,28486,0,16,2\r", "AT+CRSM=176,28486,0,16,2\r\r\n+CRSM: 107,0\r\n\r\nOK\r\n"},
      {"AT+CRSM=192,20000,0,0,0\r", "AT+CRSM=192,20000,0,0,0\r\r\n+CRSM: 106,130\r\n\r\nOK\r\n"},
      {"AT+CRSM=178,28486,1,4,17\r", "AT+CRSM=178,28486,1,4,17\r\r\n+CRSM: 105,129\r\n\r\nOK\r\n"},
  });
  // The GSM 11.11 layout of the same file and its status words.
  orlo::SetSimResponseLayout(orlo::SimResponseLayout::Gsm1111);
  // The size now leads the description: 0118 is 280, the 10 records of 28 bytes, and 000F is 15
  // for the file with records of 3. A file that does not exist answers 148,4 (94 04) where the
  // other layout gave 106,130 (6A 82).
  Expect({
      {"AT+CRSM=192,28474,0,0,0\r",
       "AT+CRSM=192,28474,0,0,0\r\r\n+CRSM: 144,0,\"000001186F3A040011F0440102011C\"\r\n\r\nOK\r\n"},
      {"AT+CRSM=192,28473,0,0,0\r",
       "AT+CRSM=192,28473,0,0,0\r\r\n+CRSM: 144,0,\"0000000F6F39040011F04401020303\"\r\n\r\nOK\r\n"},
      {"AT+CRSM=192,20000,0,0,0\r", "AT+CRSM=192,20000,0,0,0\r\r\n+CRSM: 148,4\r\n\r\nOK\r\n"},
  });
}

// The length parameter counts hex characters, not bytes: a 7-byte command is 14, and 9 bytes read
// plus the status make 22. The read names no file and so depends on the select before it. A
// command too short for the card gets status 6700, but a length that disagrees with the string (10
// against 8 characters) fails as an AT command.
TEST_F(SimAtPort, GenericSimAccessSelectsThenReads) {
  Expect({
      {"AT+CSIM=14,\"00A40000026F07\"\r", "AT+CSIM=14,\"00A40000026F07\"\r\r\n+CSIM: 4,\"6116\"\r\n\r\nOK\r\n"},
      {"AT+CSIM=10,\"00B0000009\"\r",
       "AT+CSIM=10,\"00B0000009\"\r\r\n+CSIM: 22,\"0839015110325476989000\"\r\n\r\nOK\r\n"},
      {"AT+CSIM=10,\"00C0000004\"\r", "AT+CSIM=10,\"00C0000004\"\r\r\n+CSIM: 12,\"621482029000\"\r\n\r\nOK\r\n"},
      {"AT+CSIM=14,\"00A40000024F00\"\r", "AT+CSIM=14,\"00A40000024F00\"\r\r\n+CSIM: 4,\"6A82\"\r\n\r\nOK\r\n"},
      {"AT+CSIM=4,\"0070\"\r", "AT+CSIM=4,\"0070\"\r\r\n+CSIM: 4,\"6700\"\r\n\r\nOK\r\n"},
      {"AT+CSIM=10,\"00700000\"\r", "AT+CSIM=10,\"00700000\"\r\r\nERROR\r\n"},
  });
}

// AT+CPOL=,2 and =,0 switch how operators are listed, from number to long name, without touching
// the entries. An index alone deletes that entry. The errors differ: 21 for an index outside 1 to
// 8, 22 for an operator that cannot be resolved, such as an unknown name or a four-digit number.
TEST_F(SimAtPort, PreferredOperatorsAreListedAddedAndDeleted) {
  orlo::SetPreferredOperators({{1, "00101", true, false, false}, {3, "00102", true, false, true}});
  Expect({
      {"AT+CMEE=1\r", "AT+CMEE=1\r\r\nOK\r\n"},
      {"AT+CPOL=,2\r", "AT+CPOL=,2\r\r\nOK\r\n"},
      {"AT+CPOL?\r", "AT+CPOL?\r\r\n+CPOL: 1,2,\"00101\",1,0,0\r\n+CPOL: 3,2,\"00102\",1,0,1\r\n\r\nOK\r\n"},
      {"AT+CPOL=,2,\"00103\",0,1,0\r", "AT+CPOL=,2,\"00103\",0,1,0\r\r\nOK\r\n"},  // the first free index: 2
      {"AT+CPOL=1\r", "AT+CPOL=1\r\r\nOK\r\n"},
      {"AT+CPOL=,0\r", "AT+CPOL=,0\r\r\nOK\r\n"},
      {"AT+CPOL?\r",
       "AT+CPOL?\r\r\n+CPOL: 2,0,\"Test Network 3\",0,1,0\r\n+CPOL: 3,0,\"Test Network 2\",1,0,1\r\n\r\nOK\r\n"},
      {"AT+CPOL=5,1,\"Test1\"\r", "AT+CPOL=5,1,\"Test1\"\r\r\nOK\r\n"},
      {"AT+CPOL=6,1,\"Nowhere\"\r", "AT+CPOL=6,1,\"Nowhere\"\r\r\n+CME ERROR: 22\r\n"},
      {"AT+CPOL=9\r", "AT+CPOL=9\r\r\n+CME ERROR: 21\r\n"},
      {"AT+CPOL=,2,\"0010\"\r", "AT+CPOL=,2,\"0010\"\r\r\n+CME ERROR: 22\r\n"},
      {"AT+CPOL=?\r", "AT+CPOL=?\r\r\n+CPOL: (1-8),(0-2)\r\n\r\nOK\r\n"},
  });
  // The short name was resolved to its number before being stored, and entry 5, added without
  // access flags, got true, false, false.
  EXPECT_EQ(orlo::PreferredOperators(), (std::vector<orlo::PreferredOperator>{{2, "00103", false, true, false},
                                                                             {3, "00102", true, false, true},
                                                                             {5, "00101", true, false, false}}));
  // Starting from an empty list, the same operator may fill all eight places; the ninth attempt
  // finds no free index and gets error 20.
  orlo::SetPreferredOperators({});
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Send("AT+CPOL=,2,\"00101\"\r"), "AT+CPOL=,2,\"00101\"\r\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CPOL=,2,\"00101\"\r"), "AT+CPOL=,2,\"00101\"\r\r\n+CME ERROR: 20\r\n");
}

// The registry name is taken up on connecting: without it the connect succeeds but there is no
// port, and a second connect after the value is set brings the port up. After Remove the name is
// empty and opening the port fails, although the registry value is still there.
TEST(SimAtPortLifecycle, ThePortFollowsTheRegistryAndTheModule) {
  host::registry::Reset();
  orlo::Reset();
  ASSERT_EQ(QCWWANConnect(), 0u);
  EXPECT_EQ(orlo::AtPortName(), u"");  // no "ComPort": no port
  SetComPort(u"COM8:");
  ASSERT_EQ(QCWWANConnect(), 0u);
  EXPECT_EQ(orlo::AtPortName(), u"COM8:");
  orlo::Remove();
  EXPECT_EQ(orlo::AtPortName(), u"");
  EXPECT_EQ(CreateFileW(u"COM8:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  orlo::WaitIdle();
  orlo::Reset();
}

}  // namespace

// The bridge's AT port against a scripted module: opening with its settings,
// the exchange rules (final results, split replies, silence, endless replies,
// long commands, the timed recovery), the "+PACSP" line, the error details, and
// the GSM selection that opens the port on the simulated module.
#include <cstring>

#include "at_test_support.h"
#include "bridge_test_support.h"
#include "vekat.h"

using namespace attest;
using namespace bridgetest;

namespace {

// Opens the port under test against the scripted module before each test. The module has to exist
// first, because its constructor creates the COM5 device that OpenDefault then opens.
class AtPortExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    // A return of 0 means opened; a failed open ends the test here, before an exchange could run
    // on a closed port.
    ASSERT_EQ(m_port.OpenDefault(u"COM5"), 0u);
    // Drops whatever was written while opening, so that Written() in a test holds that test's
    // commands alone.
    m_modem.ClearWritten();
  }
  // The order of these members matters: they are destroyed from the last to the first, so the port
  // goes before the module it talks to, and the clock outlives both.
  host::testing::ManualClock m_clock;
  ScriptedModem m_modem;
  CVekATPort m_port;
};

// Reads the settings from the module's side of the line, once while the port is open and again
// after Close, so it sees what reached the device and not what the port object believes.
TEST_F(AtPortExchange, OpenAppliesTheSettingsAndCloseRestoresThem) {
  const DCB dcb = m_modem.Peer().Dcb();
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_FALSE(dcb.fParity);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));  // the CTS handshake wins over plain RTS
  EXPECT_TRUE(dcb.fOutxCtsFlow);
  EXPECT_FALSE(dcb.fOutxDsrFlow);
  EXPECT_FALSE(dcb.fOutX);
  EXPECT_FALSE(dcb.fInX);
  // With MAXDWORD in the first two fields, Win32 lets a read return at once with the bytes already
  // there, or else wait up to the constant for the first one. The 5000 must equal kReadWaitMs:
  // Feed and StaySilent recognise a waiting read by that time.
  const COMMTIMEOUTS timeouts = m_modem.Peer().Timeouts();
  EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 5000u);
  // Win32 allows a write the multiplier times its bytes plus the constant: a longest command of
  // 2047 bytes gets 2 * 2047 + 500 = 4594 ms.
  EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 2u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 500u);
  EXPECT_TRUE(m_port.IsOpen());
  EXPECT_EQ(m_port.Close(), 0u);
  EXPECT_FALSE(m_port.IsOpen());
  EXPECT_EQ(m_modem.Peer().OpenHandles(), 0u);
  EXPECT_EQ(m_modem.Peer().Dcb().fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));  // the port's own settings
  EXPECT_EQ(m_port.Close(), 0u);  // harmless when closed

  // A second object, since m_port has already been opened and closed; no ScriptedModem was created
  // under the name COM9.
  CVekATPort other;
  EXPECT_EQ(other.OpenDefault(u"COM9"), 353u);  // no such device
  EXPECT_FALSE(other.IsOpen());
}

// All cases run in turn through the same open port, so bytes that one exchange left behind would
// show up in the reply of the next and fail its exact comparison.
TEST_F(AtPortExchange, ExchangesEndAtTheirFinalResult) {
  struct Case {
    const char* name;
    std::string command;
    // An empty first chunk means that the module does not answer the write at all.
    std::vector<std::string> chunks;  // the first comes with the write, each later one to a read of its own
    // Each of them uses up the full 5000 ms, so the four after which an exchange gives up make 20
    // seconds on the manual clock and hardly any real time.
    int silentReads = 0;              // reads that time out after the chunks
    bool ok;
    std::string reply;
  };
  // Three of these make 3000 bytes. Two reads bring 2000, and the third can add only 47 before the
  // reply holds 2047 characters and its terminator; the exchange then fails without waiting for
  // silence.
  const std::string longName(1000, 'N');
  const Case cases[] = {
      {.name = "echo, information and OK",
       .command = "AT+CLIP?\r",
       .chunks = {"AT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
       .ok = true,
       .reply = "AT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
      {.name = "no echo",
       .command = "AT+CLIP?\r",
       .chunks = {"\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
       .ok = true,
       .reply = "\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
      {.name = "ERROR wins over OK",
       .command = "AT+CLIP=1\r",
       .chunks = {"AT+CLIP=1\r\r\nOK\r\n\r\nERROR\r\n"},
       .ok = false,
       .reply = "AT+CLIP=1\r\r\nOK\r\n\r\nERROR\r\n"},
      {.name = "+CME ERROR",
       .command = "AT+CLIR=1\r",
       .chunks = {"AT+CLIR=1\r\r\n+CME ERROR: 30\r\n"},
       .ok = false,
       .reply = "AT+CLIR=1\r\r\n+CME ERROR: 30\r\n"},
      {.name = "NO CARRIER",
       .command = "ATD123\r",
       .chunks = {"ATD123\r\r\nNO CARRIER\r\n"},
       .ok = false,
       .reply = "ATD123\r\r\nNO CARRIER\r\n"},
      {.name = "a reply split over three reads",
       .command = "AT+CLIP?\r",
       .chunks = {"AT+CLIP?\r\r\n+CLIP: 0,", "1\r\n\r\nO", "K\r\n"},
       .ok = true,
       .reply = "AT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
      {.name = "OK inside a name is no final result",
       .command = "AT+CPOL?\r",
       .chunks = {"AT+CPOL?\r\r\n+CPOL: 1,0,\"TOKYO\",1,0,0\r\n", "\r\nOK\r\n"},
       .ok = true,
       .reply = "AT+CPOL?\r\r\n+CPOL: 1,0,\"TOKYO\",1,0,0\r\n\r\nOK\r\n"},
      // "ERROR" is a final result only as a line of its own, like "OK".
      {.name = "ERROR inside an operator name is no final result",
       .command = "AT+CPOL?\r",
       .chunks = {"AT+CPOL?\r\r\n+CPOL: 1,0,\"ERROR NET\",1,0,0\r\n", "\r\nOK\r\n"},
       .ok = true,
       .reply = "AT+CPOL?\r\r\n+CPOL: 1,0,\"ERROR NET\",1,0,0\r\n\r\nOK\r\n"},
      {.name = "+CME ERROR inside a name is no final result",
       .command = "AT+COPS?\r",
       .chunks = {"AT+COPS?\r\r\n+COPS: 0,0,\"+CME ERROR: 3\"\r\n", "\r\nOK\r\n"},
       .ok = true,
       .reply = "AT+COPS?\r\r\n+COPS: 0,0,\"+CME ERROR: 3\"\r\n\r\nOK\r\n"},
      {.name = "an echoed command holding ERROR",
       .command = "AT+CPOL=1,0,\"ERROR\"\r",
       .chunks = {"AT+CPOL=1,0,\"ERROR\"\r\r\nOK\r\n"},
       .ok = true,
       .reply = "AT+CPOL=1,0,\"ERROR\"\r\r\nOK\r\n"},
      {.name = "ERROR split over two reads",
       .command = "AT+CLIP=1\r",
       .chunks = {"AT+CLIP=1\r\r\nERR", "OR\r\n"},
       .ok = false,
       .reply = "AT+CLIP=1\r\r\nERROR\r\n"},
      {.name = "the reply comes after silent reads",
       .command = "AT\r",
       .chunks = {"", "AT\r\r\nOK\r\n"},
       .ok = true,
       .reply = "AT\r\r\nOK\r\n"},
      {.name = "silence fails after four reads", .command = "AT\r", .chunks = {""}, .silentReads = 4, .ok = false},
      {.name = "a reply without its final result",
       .command = "AT+CLIP?\r",
       .chunks = {"AT+CLIP?\r\r\n+CLIP: 0,1\r\n"},
       .silentReads = 4,
       .ok = false,
       .reply = "AT+CLIP?\r\r\n+CLIP: 0,1\r\n"},
      {.name = "garbage, then silence",
       .command = "AT\r",
       .chunks = {std::string("\x01\xFE\x7Fgarbage", 10)},
       .silentReads = 4,
       .ok = false,
       .reply = std::string("\x01\xFE\x7Fgarbage", 10)},
      {.name = "an endless reply fills the reply text",
       .command = "AT+CPOL?\r",
       .chunks = {longName, longName, longName},
       .ok = false,
       .reply = std::string(2047, 'N')},
      {.name = "the +PACSP line before the echo is removed",
       .command = "AT+CLIP?\r",
       .chunks = {"+PACSP1\r\nAT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
       .ok = true,
       .reply = "AT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
      {.name = "+PACSP0 in the middle is cut out, the text behind it kept",
       .command = "AT+CLIP?\r",
       .chunks = {"AT+CLIP?\r\r\n+PACSP0\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
       .ok = true,
       .reply = "AT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
      {.name = "only one +PACSP line is removed, +PACSP0 first",
       .command = "AT\r",
       .chunks = {"+PACSP1\r\n+PACSP0\r\nAT\r\r\nOK\r\n"},
       .ok = true,
       .reply = "+PACSP1\r\nAT\r\r\nOK\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_modem.ClearWritten();
    // Has to be queued before the exchange starts, because the module answers from inside its
    // write handler. Queued later, the chunk could miss this write and go out with the next
    // command instead.
    if (!c.chunks.empty() && !c.chunks[0].empty()) m_modem.AnswerNextWrite(c.chunks[0]);
    auto exchange = StartExchange(m_port, c.command);
    for (size_t i = 1; i < c.chunks.size(); ++i) {
      if (c.chunks[i].empty()) {
        m_modem.StaySilent();
      } else {
        // Returns only after a read was seen waiting, so two chunks cannot merge into one read. A
        // read begun at time t has the deadline t + 5000; Feed moves the clock to t + 1, and the
        // next read is known by t + 5001.
        m_modem.Feed(c.chunks[i]);
      }
    }
    for (int i = 0; i < c.silentReads; ++i) m_modem.StaySilent();
    // Time moves only by hand, so an exchange still waiting in a read here would block the test:
    // the chunks and silent reads of a case must add up to exactly what the exchange consumes.
    const ExchangeResult result = exchange.get();
    EXPECT_EQ(result.ok != FALSE, c.ok);
    // The text is compared for failed exchanges too, since callers get what arrived before the
    // failure. StartExchange fills the buffer with 0x5A first, so the empty reply expected after
    // silence shows that the port terminates the buffer itself.
    EXPECT_EQ(result.reply, c.reply);
    // Exact equality also shows that a command already ending in CR gets no second one, and that
    // an untimed exchange sends nothing more after it fails.
    EXPECT_EQ(m_modem.Written(), c.command);
  }
}

// A final result counts only as a whole line, its line end received: split
// at any byte across two reads, the exchange waits for the second read and
// ends with the whole reply, the error's number included, and nothing of it
// is left in the port for the next exchange.
TEST_F(AtPortExchange, AFinalResultSplitAtAnyByteEndsTheExchangeWhole) {
  struct Case {
    const char* name;
    std::string command;
    std::string reply;
    bool ok;
  };
  const Case cases[] = {
      {"+CME ERROR with its number", "AT+CLIR=1\r", "AT+CLIR=1\r\r\n+CME ERROR: 30\r\n", false},
      {"OK after information", "AT+CLIP?\r", "AT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n", true},
      {"ERROR", "AT+CLIP=1\r", "\r\nERROR\r\n", false},
      {"NO CARRIER", "ATD123\r", "\r\nNO CARRIER\r\n", false},
  };
  for (const Case& c : cases) {
    // Both parts hold at least one byte. For the 9 bytes of "\r\nERROR\r\n" the last split is 8,
    // which leaves a lone "\n" for the second read. In the first case a split after 25 bytes ends
    // in "+CME ERROR: 3", which would pass for error 3 instead of 30 if the exchange ended there.
    for (size_t split = 1; split < c.reply.size(); ++split) {
      SCOPED_TRACE(testing::Message() << c.name << ", split after " << split << " bytes");
      m_modem.ClearWritten();
      m_modem.AnswerNextWrite(c.reply.substr(0, split));
      auto exchange = StartExchange(m_port, c.command);
      // Needs a read that is still waiting, so an exchange that ended on the first part alone
      // fails here already.
      m_modem.Feed(c.reply.substr(split));
      const ExchangeResult result = exchange.get();
      EXPECT_EQ(result.ok != FALSE, c.ok);
      EXPECT_EQ(result.reply, c.reply);

      // Any byte left over from the split reply would stand in front of this one and break the
      // comparison.
      m_modem.AnswerNextWrite("AT\r\r\nOK\r\n");
      const ExchangeResult next = StartExchange(m_port, "AT\r").get();
      EXPECT_TRUE(next.ok);
      EXPECT_EQ(next.reply, "AT\r\r\nOK\r\n") << "nothing of the last reply stayed in the port";
    }
  }
}

TEST_F(AtPortExchange, CommandsGetTheirCarriageReturnAndLongOnesAreNotSent) {
  m_modem.AnswerNextWrite("OK\r\n");
  CHAR reply[VEK_AT_BUFFER_SIZE];
  // Can run on the test's own thread: the whole answer arrives with the write, so no read has to
  // be fed or timed out from outside.
  EXPECT_TRUE(m_port.SendCommand("AT+CMEE=1", reply, sizeof(reply)));
  EXPECT_EQ(m_modem.Written(), "AT+CMEE=1\r");

  // 2046 characters and the CR fill the 2048-byte buffer with its terminator.
  m_modem.ClearWritten();
  m_modem.AnswerNextWrite("OK\r\n");
  const std::string fits = "AT" + std::string(2044, '1');
  EXPECT_TRUE(m_port.SendCommand(fits.c_str(), reply, sizeof(reply)));
  EXPECT_EQ(m_modem.Written(), fits + "\r");
  m_modem.ClearWritten();
  // One character more makes 2047, and with CR and terminator 2049 bytes. The second call below
  // brings its own CR and needs the same 2049, so it is refused as well.
  const std::string tooLong = fits + "1";
  EXPECT_FALSE(m_port.SendCommand(tooLong.c_str(), reply, sizeof(reply)));
  EXPECT_FALSE(m_port.SendCommand((tooLong + "\r").c_str(), reply, sizeof(reply)));
  EXPECT_EQ(m_modem.Written(), "");  // refused unsent

  // A reply is cut to the caller's buffer.
  m_modem.AnswerNextWrite("AT\r\r\nOK\r\n");
  // Room for five characters and the terminator, which is exactly "AT\r\r\n". The call still
  // succeeds although the OK is cut off, so the result is judged on the full reply and not on the
  // caller's copy.
  CHAR small[6];
  EXPECT_TRUE(m_port.SendCommand("AT", small, sizeof(small)));
  EXPECT_STREQ(small, "AT\r\r\n");

  m_port.Close();
  m_modem.ClearWritten();
  // Filled with text so that the empty string expected below can come only from the call, which
  // clears the reply even when it fails.
  std::memset(reply, 'x', sizeof(reply));
  EXPECT_FALSE(m_port.SendCommand("AT", reply, sizeof(reply)));  // not open
  EXPECT_STREQ(reply, "");
  EXPECT_EQ(m_modem.Written(), "");
}

// The limit of a timed exchange is measured on the manual clock: first with no time passing, then
// with more than the limit passing in a single read.
TEST_F(AtPortExchange, ATimedExchangeRecoversAfterItsTimeOut) {
  // A reply in the same moment as the command is no time-out.
  m_modem.AnswerNextWrite("AT+CPOL?\r\r\nOK\r\n");
  auto quick = StartExchange(m_port, "AT+CPOL?\r", 2000);
  EXPECT_TRUE(quick.get().ok);

  m_modem.ClearWritten();
  // No answer is queued, so the first read finds nothing and waits.
  auto exchange = StartExchange(m_port, "AT+CPOL?\r", 2000);
  m_modem.StaySilent();  // 5000 ms pass in the first read: more than the 2000 allowed
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));  // the recovery rests
  const ExchangeResult result = exchange.get();
  EXPECT_FALSE(result.ok);
  // After the command and its CR come the recovery's own bytes, "\r\nAT\r\n". The failed command
  // itself is not sent again.
  EXPECT_EQ(m_modem.Written(), "AT+CPOL?\r\r\nAT\r\n");
}

// The two Feed calls move the clock by 1 ms each, so about 2 of the 2000 ms are used. The first
// chunk ends in a complete line that is no final result, so the exchange has to read on.
TEST_F(AtPortExchange, ATimedExchangeKeepsAReplyThatCameInTime) {
  auto exchange = StartExchange(m_port, "AT+CPOL?\r", 2000);
  m_modem.Feed("AT+CPOL?\r\r\n+CPOL: 1,2,\"00101\"\r\n");
  m_modem.Feed("\r\nOK\r\n");
  const ExchangeResult result = exchange.get();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.reply, "AT+CPOL?\r\r\n+CPOL: 1,2,\"00101\"\r\n\r\nOK\r\n");
}

// The number counts only while g_bCmeNumeric is set: the same "+CME ERROR: 3" gives 3 with the
// flag and VEK_CME_UNKNOWN without it. Text in place of the number gives VEK_CME_UNKNOWN even with
// the flag set.
TEST(AtErrorDetails, TheNumberOfACmeErrorWhenTheModuleReportsNumbers) {
  const struct {
    const char* name;
    DWORD numeric;
    const char* reply;
    DWORD error;
  } cases[] = {
      {"echo and number", 1, "AT+CPOL=4\r\r\n+CME ERROR: 3\r\n", 3},
      {"number without the echo", 1, "\r\n+CME ERROR: 30\r\n", 30},
      {"plain ERROR", 1, "AT+CPOL=4\r\r\nERROR\r\n", VEK_CME_UNKNOWN},
      {"not numeric", 0, "AT+CPOL=4\r\r\n+CME ERROR: 3\r\n", VEK_CME_UNKNOWN},
      {"verbose", 1, "AT+CPOL=4\r\r\n+CME ERROR: memory full\r\n", VEK_CME_UNKNOWN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_bCmeNumeric = c.numeric;
    EXPECT_EQ(AtErrorDetail(u"Test", "AT+CPOL=4\r", c.reply), c.error);
  }
  // The flag is a global of the bridge and would otherwise carry over into later tests.
  g_bCmeNumeric = 0;
}

TEST(AtSecrets, CommandsThatCarryACodeOrSimDataAreKnown) {
  // The list mixes commands with and without CR and one in lower case, so recognition may depend
  // on neither.
  for (const char* secret : {"AT!UNLOCK=\"R294\"\r", "AT$RTN=000000\r", "AT+CSIM=4,\"0070\"\r", "AT+CRSM=176,28423",
                             "AT+CPIN=\"1234\"", "at+clck=\"SC\",1,\"1234\"", "AT+CPWD=\"SC\",\"1\",\"2\""}) {
    EXPECT_TRUE(IsSecretAtCommand(secret)) << secret;
  }
  // Some of these share their beginning with the ones above, such as "AT!" with AT!UNLOCK and
  // "AT+CP" with AT+CPIN, so a short prefix is not enough to decide.
  for (const char* plain : {"AT+CLIP?\r", "AT+CPOL?\r", "AT!NVENUM=0\r", "AT+MDN\r"}) {
    EXPECT_FALSE(IsSecretAtCommand(plain)) << plain;
  }
}

// ---- The GSM selection opens the port on the simulated module.

class AtPortSelection : public ::testing::Test {
 protected:
  // Clears the registry, so no ComPort from an earlier test remains, and zeroes both globals, so a
  // 1 seen later was set by the selection. The simulated module is switched to GSM before the API
  // starts.
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    orlo::SetTechnology(orlo::Technology::Gsm);
    g_bCmeNumeric = 0;
    g_dwPinType = 0;
    ASSERT_EQ(VekApiStartup(), VEK_RCODE_OK);
  }
  void TearDown() override {
    Settle();
    // The result is not checked, because a test may already have shut the API down itself.
    VekApiShutdown();
    orlo::Reset();
  }
  VEK_STRUCT_AirServer m_server = {20, {}, VEK_PID_MODULE_C};
};

TEST_F(AtPortSelection, GsmSelectionOpensThePortAndAsksForNumericErrors) {
  // Must come before the selection, which takes the port's name from this registry value.
  SetComPort(u"COM7");
  ASSERT_EQ(VekSelectAirServer(&m_server), VEK_RCODE_OK);
  EXPECT_TRUE(g_ATPortInstance.IsOpen());
  EXPECT_EQ(g_bCmeNumeric, 1u);
  EXPECT_EQ(g_dwPinType, 1u);
  // The whole list is compared, so the selection may send this one command and no other.
  EXPECT_EQ(orlo::AtCommands(), std::vector<std::string>{"AT+CMEE=1"});
  EXPECT_EQ(orlo::AtModel().cmee, 1u);
  // Shutting down the API also closes the port that the selection opened.
  ASSERT_EQ(VekApiShutdown(), VEK_RCODE_OK);
  EXPECT_FALSE(g_ATPortInstance.IsOpen());
}

// The flag follows the module's answer while the PIN type follows the open port: with AT+CMEE=1
// refused, g_bCmeNumeric stays 0, so error numbers are not relied on, yet g_dwPinType becomes 1.
// The name with a trailing colon opens the port too.
TEST_F(AtPortSelection, AModuleThatRefusesNumericErrorsStillGetsThePinType) {
  SetComPort(u"COM7:");
  orlo::AtFailNext(4);
  ASSERT_EQ(VekSelectAirServer(&m_server), VEK_RCODE_OK);
  EXPECT_TRUE(g_ATPortInstance.IsOpen());
  EXPECT_EQ(g_bCmeNumeric, 0u);
  EXPECT_EQ(g_dwPinType, 1u);
}

// The AT port is optional for the selection: it still returns VEK_RCODE_OK, but both globals keep
// the 0 from SetUp, the PIN type included.
TEST_F(AtPortSelection, APortThatCannotBeOpenedLeavesSelectionSucceeding) {
  SetComPort(u"NOPORT");  // not a device name: the module plays no port
  ASSERT_EQ(VekSelectAirServer(&m_server), VEK_RCODE_OK);
  EXPECT_FALSE(g_ATPortInstance.IsOpen());
  EXPECT_EQ(g_bCmeNumeric, 0u);
  EXPECT_EQ(g_dwPinType, 0u);
}

}  // namespace

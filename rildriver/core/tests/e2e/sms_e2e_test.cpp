// End to end with short messages: a program sends through the RIL proxy and
// gets each send's result; the simulated module receives messages and a
// cell-broadcast page from the network, and a program reads them whole,
// also when no program was open while they arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include <windows.h>

#include "proxy_session.h"

namespace {

namespace orlo = host::orloapi;

std::string Handset(const char* technology) {
  return std::string(
             "HandsetRegistry 1\n"
             "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
             "\"Dll\"=\"radiocore.dll\"\n"
             "\"Prefix\"=\"RIL\"\n"
             "\"Index\"=dword:1\n"
             "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
             "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
             "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
             "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
             // Data (0x8100) and short messages (0x800000), received (0x20000) and sent (0x10000).
             "\"FeaturesSupported\"=dword:838100\n"
             "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
             "\"Technology\"=\"") +
         technology + "\"\n";
}

// A message notification (of the message class) with its record.
bool IsMessage(const e2e::Heard& heard) { return (heard.code & RIL_NCLASS_MASK) == RIL_NCLASS_MESSAGE && !heard.blob.empty(); }

RILADDRESS Address(const std::u16string& text, DWORD type) {
  RILADDRESS address;
  std::memset(&address, 0, sizeof(address));
  address.cbSize = sizeof(address);
  address.dwParams = RIL_PARAM_A_ALL;
  address.dwType = type;
  address.dwNumPlan = RIL_NUMPLAN_TELEPHONE;
  std::memcpy(address.wszAddress, text.c_str(), text.size() * sizeof(char16_t));
  return address;
}

// "hello" in the default alphabet, packed by the program: E8 32 9B FD 06.
RILMESSAGE GsmHello(const std::u16string& to) {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.cbSize = sizeof(msg);
  msg.dwType = RIL_MSGTYPE_OUT_SUBMIT;
  msg.dwParams = 0x2 | 0x4 | 0x20 | 0x200 | 0x800 | 0x4000 | 0x1000000 | 0x8000000;
  auto& submit = msg.msgOutSubmit;
  submit.raDestAddress = Address(to, RIL_ADDRTYPE_INTERNATIONAL);
  submit.rmdDataCoding.cbSize = sizeof(RILMSGDCS);
  submit.rmdDataCoding.dwParams = 0x1 | 0x8;
  submit.rmdDataCoding.dwType = 1;
  submit.rmdDataCoding.dwAlphabet = 1;
  submit.cchMsgLength = 5;
  const BYTE packed[] = {0xE8, 0x32, 0x9B, 0xFD, 0x06};
  std::memcpy(submit.rgbMsg, packed, sizeof(packed));
  return msg;
}

RILMESSAGE CdmaText(DWORD id, const std::u16string& to, const std::string& text) {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.cbSize = sizeof(msg);
  msg.dwType = RIL_MSGTYPE_OUT_IS637SUBMIT;
  msg.dwParams = 0x2 | 0x20 | 0x400 | 0x20000 | 0x1000000 | 0x8000000 | 0x20000000;
  auto& submit = msg.msgIS637OutSubmit;
  submit.raDestAddress = Address(to, RIL_ADDRTYPE_UNKNOWN);
  submit.dwTeleservice = 2;  // messaging
  submit.dwMsgID = id;
  submit.dwMsgEncoding = 2;  // 7-bit ASCII
  submit.cbMsgLength = static_cast<DWORD>(text.size());
  std::memcpy(submit.rgbMsg, text.data(), text.size());
  return msg;
}

std::vector<BYTE> Word(DWORD value) {
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
          static_cast<BYTE>(value >> 24)};
}

RILMESSAGE MessageOf(const e2e::Heard& record) {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  std::memcpy(&msg, record.blob.data(), std::min(record.blob.size(), sizeof(msg)));
  return msg;
}

bool Contains(const std::vector<BYTE>& bytes, const std::vector<BYTE>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Each septet of a packed 7-bit text.
std::string Unpack(const BYTE* pb, DWORD cSeptets) {
  std::string text;
  for (DWORD i = 0; i < cSeptets; ++i) {
    const DWORD bit = i * 7;
    const unsigned word = pb[bit / 8] | (pb[bit / 8 + 1] << 8);
    text.push_back(static_cast<char>((word >> (bit % 8)) & 0x7F));
  }
  return text;
}

class SmsE2ETest : public e2e::HandsetTest {
 protected:
  void TearDown() override {
    for (HRIL hRil : m_open) RIL_Deinitialize(hRil);
    HandsetTest::TearDown();
  }
  // Boots the handset on a module of the technology, not yet attached.
  void Boot(const char* technology) {
    LoadHandset(Handset(technology));
    StartDrivers();
  }
  // A program's session; it outlives the proxy handles closed in TearDown.
  e2e::ProxySession& NewSession() { return m_sessions.emplace_back(); }
  HRIL Open(e2e::ProxySession* session) {
    HRIL hRil = NULL;
    EXPECT_EQ(session->Open(&hRil, RIL_NCLASS_ALL | RIL_NCLASS_DEVSPECIFIC), S_OK);
    if (hRil) m_open.push_back(hRil);
    return hRil;
  }
  void Close(HRIL hRil) {
    m_open.erase(std::remove(m_open.begin(), m_open.end(), hRil), m_open.end());
    EXPECT_EQ(RIL_Deinitialize(hRil), S_OK);
  }
  // The session is up and its start-up has subscribed the modem's events.
  static bool Initialised(e2e::ProxySession& session) { return session.Initialised() && session.BroughtUp(); }

  std::list<e2e::ProxySession> m_sessions;
  std::vector<HRIL> m_open;
};

TEST_F(SmsE2ETest, GsmSendsGetTheirResults) {
  Boot("GSM");
  e2e::ProxySession& session = NewSession();
  HRIL hRil = Open(&session);
  Attach();
  ASSERT_TRUE(Initialised(session));

  // The module sends it: the answer is OK once the send status came. The
  // destination reached the module as the digits 12345 (21 43 F5).
  RILMESSAGE msg = GsmHello(u"+12 (34) 5");
  e2e::Heard answer;
  ASSERT_TRUE(session.AnswerTo(RIL_SendMsg(hRil, &msg, 0), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob.size(), 4u);
  std::vector<orlo::SentSms> sent = orlo::SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].format, orlo::kSmsFormatGsm);
  EXPECT_TRUE(Contains(sent[0].bytes, {0x05, 0x91, 0x21, 0x43, 0xF5}));
  EXPECT_TRUE(Contains(sent[0].bytes, {0x05, 0xE8, 0x32, 0x9B, 0xFD, 0x06})) << "five septets of text";

  // The module refuses the next: answered at once with E_FAIL.
  orlo::SetSmsSendResult(1, 38);
  ASSERT_TRUE(session.AnswerTo(RIL_SendMsg(hRil, &msg, 0), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Word(0x80004005));

  // A message without a digit in its destination never reaches the module.
  orlo::SetSmsSendResult(0);
  msg = GsmHello(u"(-)");
  ASSERT_TRUE(session.AnswerTo(RIL_SendMsg(hRil, &msg, 0), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Word(0x80070057));
  EXPECT_EQ(orlo::SentMessages().size(), 2u);
}

TEST_F(SmsE2ETest, CdmaSendsGetTheirResults) {
  Boot("CDMA");
  e2e::ProxySession& session = NewSession();
  HRIL hRil = Open(&session);
  Attach();
  ASSERT_TRUE(Initialised(session));

  // Two sends, each answered OK with its own message id.
  for (DWORD id : {41u, 42u}) {
    SCOPED_TRACE(id);
    RILMESSAGE msg = CdmaText(id, u"555-1234", "Running late");
    e2e::Heard answer;
    ASSERT_TRUE(session.AnswerTo(RIL_SendMsg(hRil, &msg, 0), &answer));
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    EXPECT_EQ(answer.blob, Word(id));
  }
  const std::vector<orlo::SentSms> sent = orlo::SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].format, orlo::kSmsFormatCdma);
  EXPECT_EQ(sent[1].format, orlo::kSmsFormatCdma);

  // A refused send is answered at once with E_FAIL.
  orlo::SetSmsSendResult(1, 0);
  RILMESSAGE msg = CdmaText(43, u"5551234", "again");
  e2e::Heard answer;
  ASSERT_TRUE(session.AnswerTo(RIL_SendMsg(hRil, &msg, 0), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Word(0x80004005));
}

TEST_F(SmsE2ETest, ReceivedMessageAndCellBroadcastPageArriveWhole) {
  Boot("GSM");
  e2e::ProxySession& session = NewSession();
  Open(&session);
  Attach();
  ASSERT_TRUE(Initialised(session));

  // 2024-01-27 12:34:56 at two hours east of UTC.
  orlo::GsmDeliver text;
  text.sender = "15551234";
  text.text = orlo::GsmSeptets("See you at 8");
  const BYTE stamp[] = {0x42, 0x10, 0x72, 0x21, 0x43, 0x65, 0x80};
  std::memcpy(text.timeStamp, stamp, sizeof(stamp));
  orlo::DeliverGsmSms(text);

  size_t at = 0;
  e2e::Heard heard;
  ASSERT_TRUE(session.NextWhere(&at, IsMessage, &heard));
  EXPECT_EQ(heard.code, RIL_NOTIFY_MESSAGE);
  RILMESSAGE msg = MessageOf(heard);
  EXPECT_EQ(msg.dwType, RIL_MSGTYPE_IN_DELIVER);
  const auto& d = msg.msgInDeliver;
  EXPECT_EQ(std::u16string(d.raOrigAddress.wszAddress), u"15551234");
  EXPECT_EQ(d.raOrigAddress.dwType, RIL_ADDRTYPE_INTERNATIONAL);
  EXPECT_EQ(d.stSCReceiveTime.wYear, 2024);
  EXPECT_EQ(d.stSCReceiveTime.wMonth, 1);
  EXPECT_EQ(d.stSCReceiveTime.wDay, 27);
  EXPECT_EQ(d.stSCReceiveTime.wHour, 10);
  EXPECT_EQ(d.stSCReceiveTime.wMinute, 34);
  EXPECT_EQ(d.stSCReceiveTime.wSecond, 56);
  ASSERT_EQ(d.cchMsgLength, 12u);
  EXPECT_EQ(Unpack(d.rgbMsg, d.cchMsgLength), "See you at 8");
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty()) << "read, then deleted";

  // A cell-broadcast page: serial 0x4A12 (scope 3, code 0x0A1, update 2),
  // identifier 50, English (0x01), page 1 of 1.
  const std::string content = "Storm warning";
  orlo::DeliverCellBroadcast(0x4A12, 0x0032, 0x01, 0x11, std::vector<BYTE>(content.begin(), content.end()));
  ASSERT_TRUE(session.NextWhere(&at, IsMessage, &heard));
  EXPECT_EQ(heard.code, RIL_NOTIFY_BCMESSAGE);
  msg = MessageOf(heard);
  EXPECT_EQ(msg.dwType, RIL_MSGTYPE_BC_GENERAL);
  const auto& bc = msg.msgBcGeneral;
  EXPECT_EQ(bc.dwGeoScope, 3u);
  EXPECT_EQ(bc.dwMsgCode, 0x0A1u);
  EXPECT_EQ(bc.dwUpdateNumber, 2u);
  EXPECT_EQ(bc.dwID, 50u);
  EXPECT_EQ(bc.rmdDataCoding.dwLanguage, 0x4u);
  EXPECT_EQ(bc.dwTotalPages, 1u);
  EXPECT_EQ(bc.dwPageNumber, 1u);
  ASSERT_EQ(bc.cchMsgLength, content.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bc.rgbMsg), bc.cchMsgLength), content);
}

// An SMS-DELIVER built by hand as TS 23.040 lays it out: no service-centre
// address (00), first octet 0x04 (TP-MTI deliver, TP-MMS) with TP-UDHI 0x40
// when there is a header, TP-OA 11 digits +15551234567 (0B 91 and the digits
// in swapped semi-octets), TP-PID 00, TP-DCS `dcs`, TP-SCTS 2024-01-27
// 12:34:56 +0, TP-UDL in septets, then the user data: UDHL and the header's
// octets, fill bits up to the next septet boundary (TS 23.040 9.2.3.24), and
// the text's septets, each packed from its least significant bit on.
std::vector<BYTE> DeliverPdu(const std::vector<BYTE>* header, const std::string& text, BYTE dcs = 0x00) {
  std::vector<BYTE> pdu = {0x00, static_cast<BYTE>(header ? 0x44 : 0x04), 0x0B, 0x91, 0x51, 0x55, 0x21,
                           0x43, 0x65, 0xF7, 0x00, dcs, 0x42, 0x10, 0x72, 0x21, 0x43, 0x65, 0x00};
  const size_t headerBits = header ? 8 * (header->size() + 1) : 0;
  const size_t headerSeptets = (headerBits + 6) / 7;
  const size_t septets = headerSeptets + text.size();
  pdu.push_back(static_cast<BYTE>(septets));
  std::vector<BYTE> ud((septets * 7 + 7) / 8, 0);
  if (header) {
    ud[0] = static_cast<BYTE>(header->size());
    std::copy(header->begin(), header->end(), ud.begin() + 1);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t bit = 7 * (headerSeptets + i);
    for (size_t b = 0; b < 7; ++b) {
      if ((text[i] >> b) & 1) ud[(bit + b) / 8] |= static_cast<BYTE>(1u << ((bit + b) % 8));
    }
  }
  pdu.insert(pdu.end(), ud.begin(), ud.end());
  return pdu;
}

// Letters and digits, which the GSM default alphabet codes as ASCII does.
std::string TextOf(size_t length, size_t shift) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(kChars[(i * 7 + shift) % (sizeof(kChars) - 1)]);
  return text;
}

// A long message's parts come with a user-data header, from a header of
// length 0 up to ten octets (a 16-bit concatenation and an 8-bit port): the
// client gets each part's text and length as the PDU holds them, nothing
// added. A part holds at most 160 septets with its header, so the longest
// text behind H octets is 160 - ceil(8 (H + 1) / 7) septets (158, 153, 152,
// 147), or 153.
TEST_F(SmsE2ETest, SevenBitTextBehindAUserDataHeaderArrivesAsSent) {
  Boot("GSM");
  e2e::ProxySession& session = NewSession();
  Open(&session);
  Attach();
  ASSERT_TRUE(Initialised(session));

  struct Header {
    const char* name;
    std::vector<BYTE> octets;
  };
  const Header headers[] = {
      {"length 0", {}},
      {"8-bit concatenation, 5 octets", {0x00, 0x03, 0x2A, 0x02, 0x01}},
      {"16-bit concatenation, 6 octets", {0x08, 0x04, 0x01, 0x2A, 0x02, 0x02}},
      {"16-bit concatenation and 8-bit port, 10 octets", {0x08, 0x04, 0x01, 0x2B, 0x03, 0x01, 0x04, 0x02, 0xF5, 0x00}},
  };
  size_t at = 0;
  for (const Header& header : headers) {
    SCOPED_TRACE(header.name);
    const size_t headerSeptets = (8 * (header.octets.size() + 1) + 6) / 7;
    const size_t longest = std::min<size_t>(153, 160 - headerSeptets);
    // Every length waits on the module; one new-message event reads them all.
    for (size_t length = 1; length <= longest; ++length) {
      orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, DeliverPdu(&header.octets, TextOf(length, length)),
                       length == longest);
    }
    for (size_t length = 1; length <= longest; ++length) {
      SCOPED_TRACE(length);
      e2e::Heard heard;
      ASSERT_TRUE(session.NextWhere(&at, IsMessage, &heard));
      const RILMESSAGE msg = MessageOf(heard);
      ASSERT_EQ(msg.dwType, RIL_MSGTYPE_IN_DELIVER);
      const auto& d = msg.msgInDeliver;
      ASSERT_EQ(d.cchMsgLength, length);
      EXPECT_EQ(Unpack(d.rgbMsg, d.cchMsgLength), TextOf(length, length));
      EXPECT_TRUE(msg.dwParams & RIL_PARAM_M_HDRLENGTH) << "a header of length 0 is still a header";
      ASSERT_EQ(d.cbHdrLength, header.octets.size());
      EXPECT_EQ(std::vector<BYTE>(d.rgbHdr, d.rgbHdr + d.cbHdrLength), header.octets);
    }
  }
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty());
}

// The same deliver with 8-bit data (TP-DCS 0x04): TP-UDL counts octets, the
// header's with its length octet, and the data follows the header directly.
std::vector<BYTE> DeliverOctetsPdu(const std::vector<BYTE>& header, const std::vector<BYTE>& data) {
  std::vector<BYTE> pdu = {0x00, 0x44, 0x0B, 0x91, 0x51, 0x55, 0x21, 0x43, 0x65, 0xF7,
                           0x00, 0x04, 0x42, 0x10, 0x72, 0x21, 0x43, 0x65, 0x00};
  pdu.push_back(static_cast<BYTE>(header.size() + 1 + data.size()));
  pdu.push_back(static_cast<BYTE>(header.size()));
  pdu.insert(pdu.end(), header.begin(), header.end());
  pdu.insert(pdu.end(), data.begin(), data.end());
  return pdu;
}

// Headers of 13 to 20 octets, over the 12 that the bridge's record holds, as
// networks send them (TS 23.040 9.2.3.24 information elements: 00 and 08
// concatenation with 8- and 16-bit references, 04 and 05 application ports of
// 8 and 16 bits, 0A EMS text formatting, 0B predefined sound, 0D predefined
// animation, 24 and 25 national language single and locking shifts): each
// message reaches the client with its whole text, as the PDU holds it, and
// the header flag; the header keeps, of its whole elements, the concatenation,
// then the application port, then the language shifts, then the others in
// header order, each while it fits 12 octets, and they arrive in their header
// order. Every message leaves the module's store, and a later read takes only
// what arrived since.
TEST_F(SmsE2ETest, MessagesWithHeadersOverTwelveOctetsArriveWithTheirText) {
  Boot("GSM");
  e2e::ProxySession& session = NewSession();
  Open(&session);
  Attach();
  ASSERT_TRUE(Initialised(session));

  struct Header {
    std::vector<BYTE> octets;
    std::vector<BYTE> kept;
  };
  const Header headers[] = {
      {{0x00, 0x03, 0x2A, 0x02, 0x01, 0x0A, 0x03, 0x00, 0x05, 0x01, 0x24, 0x01, 0x01},
       {0x00, 0x03, 0x2A, 0x02, 0x01, 0x24, 0x01, 0x01}},
      {{0x00, 0x03, 0x2A, 0x02, 0x01, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0, 0x25, 0x01, 0x01},
       {0x00, 0x03, 0x2A, 0x02, 0x01, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0}},
      {{0x08, 0x04, 0x01, 0x2A, 0x02, 0x02, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0, 0x24, 0x01, 0x01},
       {0x08, 0x04, 0x01, 0x2A, 0x02, 0x02, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0}},
      {{0x08, 0x04, 0x01, 0x2A, 0x02, 0x03, 0x24, 0x01, 0x01, 0x25, 0x01, 0x01, 0x04, 0x02, 0xF5, 0x00},
       {0x08, 0x04, 0x01, 0x2A, 0x02, 0x03, 0x04, 0x02, 0xF5, 0x00}},
      {{0x0A, 0x03, 0x00, 0x05, 0x01, 0x08, 0x04, 0x01, 0x2A, 0x02, 0x04, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0},
       {0x08, 0x04, 0x01, 0x2A, 0x02, 0x04, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0}},
      // A long message's part whose concatenation comes after two formatting
      // elements (characters 0-4 bold, 5-6 italic): part 2 of 2, reference 42.
      {{0x0A, 0x03, 0x00, 0x05, 0x10, 0x0A, 0x03, 0x05, 0x02, 0x20, 0x00, 0x03, 0x2A, 0x02, 0x02},
       {0x0A, 0x03, 0x00, 0x05, 0x10, 0x00, 0x03, 0x2A, 0x02, 0x02}},
      {{0x08, 0x04, 0x01, 0x2A, 0x02, 0x05, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0, 0x24, 0x01, 0x01, 0x25, 0x01, 0x01},
       {0x08, 0x04, 0x01, 0x2A, 0x02, 0x05, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0}},
      {{0x0A, 0x03, 0x00, 0x05, 0x01, 0x0A, 0x03, 0x05, 0x05, 0x02, 0x00, 0x03, 0x2A, 0x02, 0x01, 0x0B, 0x02, 0x00,
        0x01},
       {0x0A, 0x03, 0x00, 0x05, 0x01, 0x00, 0x03, 0x2A, 0x02, 0x01}},
      {{0x08, 0x04, 0x01, 0x2A, 0x02, 0x06, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0, 0x0D, 0x02, 0x00, 0x03, 0x0B, 0x02,
        0x05, 0x01},
       {0x08, 0x04, 0x01, 0x2A, 0x02, 0x06, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0}},
  };
  size_t at = 0;
  for (const Header& header : headers) {
    SCOPED_TRACE(testing::Message() << "a header of " << header.octets.size() << " octets");
    // The shortest text, the longest 7-bit text that fits one message with
    // the header (160 - ceil(8 (H + 1) / 7) septets), and the longest 8-bit
    // data (140 - (H + 1) octets); all wait on the module for one event.
    const size_t longest = 160 - (8 * (header.octets.size() + 1) + 6) / 7;
    const std::vector<BYTE> data = [&] {
      std::vector<BYTE> bytes(140 - (header.octets.size() + 1));
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(0xFF - i);
      return bytes;
    }();
    orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, DeliverPdu(&header.octets, TextOf(1, 3)), false);
    orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, DeliverPdu(&header.octets, TextOf(longest, 5)),
                     false);
    orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatGsm, DeliverOctetsPdu(header.octets, data));
    for (const std::string& text : {TextOf(1, 3), TextOf(longest, 5)}) {
      SCOPED_TRACE(text.size());
      e2e::Heard heard;
      ASSERT_TRUE(session.NextWhere(&at, IsMessage, &heard));
      const RILMESSAGE msg = MessageOf(heard);
      ASSERT_EQ(msg.dwType, RIL_MSGTYPE_IN_DELIVER);
      const auto& d = msg.msgInDeliver;
      ASSERT_EQ(d.cchMsgLength, text.size());
      EXPECT_EQ(Unpack(d.rgbMsg, d.cchMsgLength), text);
      const DWORD headerParams = RIL_PARAM_M_HDRLENGTH | RIL_PARAM_M_HDR;
      EXPECT_EQ(msg.dwParams & headerParams, headerParams) << "the header flag";
      EXPECT_EQ(std::vector<BYTE>(d.rgbHdr, d.rgbHdr + d.cbHdrLength), header.kept);
    }
    e2e::Heard heard;
    ASSERT_TRUE(session.NextWhere(&at, IsMessage, &heard));
    const RILMESSAGE msg = MessageOf(heard);
    const auto& d = msg.msgInDeliver;
    EXPECT_EQ(d.rmdDataCoding.dwAlphabet, static_cast<DWORD>(RIL_DCSALPHABET_8BIT));
    ASSERT_EQ(d.cchMsgLength, data.size());
    EXPECT_EQ(std::vector<BYTE>(d.rgbMsg, d.rgbMsg + d.cchMsgLength), data);
    EXPECT_EQ(std::vector<BYTE>(d.rgbHdr, d.rgbHdr + d.cbHdrLength), header.kept);
  }
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty());
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageModule).empty());

  // The next message is read alone: nothing was left behind to read again.
  orlo::ClearCalls();
  const std::string text = "Nothing stuck";
  orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, DeliverPdu(nullptr, text));
  e2e::Heard heard;
  ASSERT_TRUE(session.NextWhere(&at, IsMessage, &heard));
  const RILMESSAGE msg = MessageOf(heard);
  ASSERT_EQ(msg.msgInDeliver.cchMsgLength, text.size());
  EXPECT_EQ(Unpack(msg.msgInDeliver.rgbMsg, msg.msgInDeliver.cchMsgLength), text);
  EXPECT_EQ(orlo::CallsTo("GetSMS").size(), 1u);
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty());
}

// TS 23.038 4: a reserved coding is read as the default alphabet, the
// reserved alphabet of the general group (0x0C, 0x1D with class 1) and the
// reserved groups 1000 to 1011 (0x80, 0xB7) alike; without a header and
// behind one.
TEST_F(SmsE2ETest, ReservedDataCodingsArriveAsSevenBitText) {
  Boot("GSM");
  e2e::ProxySession& session = NewSession();
  Open(&session);
  Attach();
  ASSERT_TRUE(Initialised(session));
  const std::vector<BYTE> concatenation = {0x00, 0x03, 0x07, 0x01, 0x01};
  const std::string text = "Reserved codings read as text";
  size_t at = 0;
  for (BYTE dcs : {0x0C, 0x1D, 0x80, 0xB7}) {
    for (const std::vector<BYTE>* header : {static_cast<const std::vector<BYTE>*>(nullptr), &concatenation}) {
      SCOPED_TRACE(testing::Message() << "DCS " << int(dcs) << (header ? " with a header" : ""));
      orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, DeliverPdu(header, text, dcs));
      e2e::Heard heard;
      ASSERT_TRUE(session.NextWhere(&at, IsMessage, &heard));
      const RILMESSAGE msg = MessageOf(heard);
      ASSERT_EQ(msg.dwType, RIL_MSGTYPE_IN_DELIVER);
      const auto& d = msg.msgInDeliver;
      EXPECT_EQ(d.rmdDataCoding.dwAlphabet, static_cast<DWORD>(RIL_DCSALPHABET_DEFAULT));
      ASSERT_EQ(d.cchMsgLength, text.size());
      EXPECT_EQ(Unpack(d.rgbMsg, d.cchMsgLength), text);
    }
  }
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty()) << "none refused, none left on the module";
}

TEST_F(SmsE2ETest, MessageThatCameWhileNoProgramWasOpenIsReadByTheNext) {
  Boot("CDMA");
  e2e::ProxySession& first = NewSession();
  HRIL hFirst = Open(&first);
  Attach();
  ASSERT_TRUE(Initialised(first));
  Close(hFirst);

  // No program is open: the message stays on the module.
  orlo::CdmaDeliver note;
  note.origin = "5551234";
  note.messageId = 9;
  const std::string body = "Call me";
  note.text.assign(body.begin(), body.end());
  note.timeStamp = std::vector<BYTE>{0x24, 0x03, 0x01, 0x08, 0x15, 0x30};
  orlo::DeliverCdmaSms(note);
  EXPECT_EQ(orlo::SmsStore(orlo::kSmsStorageModule).size(), 1u);

  e2e::ProxySession& next = NewSession();
  Open(&next);
  size_t at = 0;
  e2e::Heard heard;
  ASSERT_TRUE(next.NextWhere(&at, IsMessage, &heard));
  EXPECT_EQ(heard.code, RIL_NOTIFY_MESSAGE);
  const RILMESSAGE msg = MessageOf(heard);
  EXPECT_EQ(msg.dwType, RIL_MSGTYPE_IN_IS637DELIVER);
  const auto& d = msg.msgIS637InDeliver;
  EXPECT_EQ(std::u16string(d.raOrigAddress.wszAddress), u"5551234");
  EXPECT_EQ(d.dwMsgID, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.rgbMsg), d.cbMsgLength), body);
  EXPECT_EQ(d.stSCReceiveTime.wYear, 2024);
  EXPECT_EQ(d.stSCReceiveTime.wMonth, 3);
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageModule).empty()) << "read, then deleted";
}

// The module delivers a message right after the session has reported itself
// ready, while its start-up still goes on (as the first registration status
// is heard): the program receives it.
TEST_F(SmsE2ETest, AMessageDeliveredAsTheSessionReportsReadyReachesTheProgram) {
  Boot("CDMA");
  e2e::ProxySession& session = NewSession();
  Open(&session);
  Attach();
  size_t at = 0;
  ASSERT_TRUE(session.NextState(&at, e2e::IsInitialised)) << "the ready report";
  ASSERT_TRUE(session.Next(RIL_NOTIFY_REGSTATUSCHANGED, &at)) << "the start-up's registration";

  orlo::CdmaDeliver note;
  note.origin = "5551234";
  note.messageId = 11;
  const std::string body = "Welcome";
  note.text.assign(body.begin(), body.end());
  orlo::DeliverCdmaSms(note);

  e2e::Heard heard;
  ASSERT_TRUE(session.NextWhere(&at, IsMessage, &heard)) << "the message reached the program";
  const RILMESSAGE msg = MessageOf(heard);
  ASSERT_EQ(msg.dwType, RIL_MSGTYPE_IN_IS637DELIVER);
  EXPECT_EQ(std::u16string(msg.msgIS637InDeliver.raOrigAddress.wszAddress), u"5551234");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg.msgIS637InDeliver.rgbMsg),
                        msg.msgIS637InDeliver.cbMsgLength),
            body);
  ASSERT_TRUE(session.BroughtUp());
}

}  // namespace

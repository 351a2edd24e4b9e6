// The network adapter's own rules, with an adapter made as the
// initialisation makes it (the NDIS wrapper stand-in under it): the OID query
// and set tables with their size rules, "MACAddress", the media state that
// follows the module's packet-service reports on the hand-run clock, the send
// and transfer-data rules, and the initialisation's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/ndis.h"
#include "host/registry.h"
#include "host/testing.h"
#include "miniport.h"
#include "usbmodem.h"
#include "usbmodem_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using usbmodem_test::DriveClock;
using usbmodem_test::WaitUntil;

// Passed to the driver in place of a configuration handle. SetMac writes under this same path
// below HKEY_LOCAL_MACHINE, so the two spellings must stay equal or the adapter will not find the
// test's "MACAddress".
constexpr char16_t kParms[] = u"Comm\\KWOrloUSBNDIS1\\Parms";
// Only the address is used, as a non-null adapter handle for the driver to pass back to the
// wrapper; the value is never read here.
int g_handleTag;

// Each test gets freshly created driver objects and an empty registry, but no adapter: a test
// calls Make, creates one itself, or goes through MiniportInitialize.
class MiniportTest : public ::testing::Test {
 protected:
  // The registry is emptied first so that no value of an earlier test is read. The instance
  // objects must exist before hInstanceEvent is set, and the event is set before DriverEntry runs.
  // Clearing the records last leaves each test with only what its own calls produce.
  void SetUp() override {
    host::registry::Reset();
    m_module = LoadLibraryW(u"usbmodem.dll");
    ASSERT_NE(m_module, nullptr);
    CreateInstanceObjects();
    gdwIdleTimeout = 0;
    // The handlers registered with the wrapper, as the adapter's load does.
    SetEvent(hInstanceEvent);
    ASSERT_EQ(DriverEntry(nullptr, nullptr), NDIS_STATUS_SUCCESS);
    host::ndis::ClearRecords();
  }
  // Undoes SetUp from the inside out: the adapter goes while the instance objects still exist, and
  // the library is released after both. Google Test also runs this when SetUp stopped at a failed
  // assertion, hence the null checks.
  void TearDown() override {
    if (m_adapter != nullptr) FreeNdisAdapter(m_adapter);
    ResetEvent(hInstanceEvent);
    DeleteInstanceObjects();
    host::ndis::ClearRecords();
    if (m_module != nullptr) FreeLibrary(m_module);
    host::registry::Reset();
  }
  // Call it before Make: the address is taken from the registry while the adapter is being
  // created, so a later change would not show in the queries.
  void SetMac(const std::string& text) {
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(
        "HandsetRegistry 1\n[HKEY_LOCAL_MACHINE\\Comm\\KWOrloUSBNDIS1\\Parms]\n\"MACAddress\"=\"" + text + "\"\n",
        &error))
        << error;
  }
  // Creates the adapter without MiniportInitialize, so no medium is chosen and no module has to
  // answer. The new adapter already has packet filter 0x0B and has indicated one media disconnect,
  // which the status lists in the tests include.
  void Make() {
    m_adapter = CreateNdisAdapter(&g_handleTag, const_cast<char16_t*>(kParms));
    ASSERT_NE(m_adapter, nullptr);
  }
  // Fills the buffer with 0xEE first, so bytes the driver left alone can be told from an answer.
  // The buffer keeps the full requested length; callers cut it at `written`. A length of 0 goes
  // down as a null pointer.
  NDIS_STATUS Query(NDIS_OID oid, Bytes* out, ULONG length, ULONG* written, ULONG* needed) {
    out->assign(length, 0xEE);
    return MiniportQueryInformation(m_adapter, oid, length != 0 ? out->data() : nullptr, length, written, needed);
  }
  // An empty vector may have a null data(), so room is reserved to keep the pointer non-null; the
  // null pointer is a case of its own, tested by a direct call in SetTable.
  NDIS_STATUS Set(NDIS_OID oid, Bytes in, ULONG* read, ULONG* needed) {
    if (in.empty()) in.reserve(1);
    return MiniportSetInformation(m_adapter, oid, in.data(), static_cast<ULONG>(in.size()), read, needed);
  }
  // A WDS packet service status indication from its message id on.
  static Bytes PacketStatus(uint8_t status, uint8_t reconfigure) {
    // Little-endian: id 0x0022, then length 5, which covers one TLV of type 0x01: three bytes of
    // type and length plus the two value bytes, status and reconfigure. That makes nine bytes in
    // all.
    return {0x22, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, status, reconfigure};
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the driver's whole life
  // in a test runs on manual time. Time-outs pass only when a test moves the clock.
  host::testing::ManualClock m_clock;
  HMODULE m_module = nullptr;
  // Owned by the fixture: TearDown frees it when it is not null, so a test that frees the adapter
  // itself must set this back to null.
  NDIS_ADAPTER* m_adapter = nullptr;
};

// Low byte first, as the driver lays out its 32-bit answers: Le32(24576), or 0x6000, gives 00 60
// 00 00.
Bytes Le32(DWORD v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)}; }

TEST_F(MiniportTest, QueryTable) {
  SetMac("0012ABCDEF99");
  Make();
  // The receive rate is made the larger one, so the link speed row expects 2457600 / 100 = 24576;
  // the transmit rate would have given 1536.
  m_adapter->dwCurrentTxRate = 153600;
  m_adapter->dwCurrentRxRate = 2457600;
  struct Case {
    const char* name;
    NDIS_OID oid;
    ULONG length;
    NDIS_STATUS status;
    ULONG written;
    ULONG needed;
    Bytes bytes;  // the answer's bytes (written of them)
  };
  // On success `needed` is 0; when the buffer is too short `written` is 0 and `needed` is the full
  // length. Longer buffers are accepted, as with "media in use" at 8 bytes. Counters adapt to the
  // room: 8 bytes give the whole value, 6 give the low 4, and 2 are refused with 8 needed. PnP
  // capabilities refuse with BUFFER_TOO_SHORT where the other short queries get INVALID_LENGTH.
  // Unsupported OIDs set both counts to 0.
  const Case cases[] = {
      {"hardware status", 0x00010102, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(0)},
      {"media supported", 0x00010103, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(0)},
      {"media in use", 0x00010104, 8, NDIS_STATUS_SUCCESS, 4, 0, Le32(0)},
      {"maximum lookahead", 0x00010105, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1500)},
      {"maximum frame size", 0x00010106, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1500)},
      {"current lookahead", 0x0001010F, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1500)},
      {"link speed: the larger rate in 100 bit/s", 0x00010107, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(24576)},
      {"transmit buffer space", 0x00010108, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1514)},
      {"receive buffer space", 0x00010109, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1514)},
      {"transmit block size", 0x0001010A, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1514)},
      {"receive block size", 0x0001010B, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1514)},
      {"maximum total size", 0x00010111, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1514)},
      {"vendor id: the address's first three bytes", 0x0001010C, 4, NDIS_STATUS_SUCCESS, 3, 0, {0x00, 0x12, 0xAB}},
      {"vendor id, 2 bytes", 0x0001010C, 2, NDIS_STATUS_INVALID_LENGTH, 0, 3, {}},
      {"vendor description", 0x0001010D, 64, NDIS_STATUS_SUCCESS, 20, 0,
       Bytes{'H', 'a', 'l', 'v', 'a', 'r', 'd', ' ', 'O', 'r', 'l', 'o', ' ', 'A', 'd', 'a', 'p', 't', 'e', 'r'}},
      {"vendor description, short", 0x0001010D, 19, NDIS_STATUS_INVALID_LENGTH, 0, 20, {}},
      {"packet filter", 0x0001010E, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(0x0B)},
      {"driver version", 0x00010110, 4, NDIS_STATUS_SUCCESS, 2, 0, {0x01, 0x05}},
      {"protocol options", 0x00010112, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(3)},
      {"MAC options", 0x00010113, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(0x0F)},
      {"media connect status: disconnected", 0x00010114, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1)},
      {"maximum send packets", 0x00010115, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(1)},
      {"vendor driver version", 0x00010116, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(0x00020000)},
      {"physical medium", 0x00010202, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(0)},
      {"VLAN id", 0x0001021C, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(0)},
      {"frames sent, 8 bytes", 0x00020101, 8, NDIS_STATUS_SUCCESS, 8, 0, Bytes(8, 0)},
      {"frames sent, 6 bytes: the low 4", 0x00020101, 6, NDIS_STATUS_SUCCESS, 4, 0, Bytes(4, 0)},
      {"frames sent, 2 bytes", 0x00020101, 2, NDIS_STATUS_INVALID_LENGTH, 0, 8, {}},
      {"no buffer counter", 0x00020105, 4, NDIS_STATUS_SUCCESS, 4, 0, Bytes(4, 0)},
      {"media sense counts", 0x00020215, 4, NDIS_STATUS_SUCCESS, 4, 0, Bytes(4, 0)},
      {"permanent address", 0x01010101, 6, NDIS_STATUS_SUCCESS, 6, 0, {0x00, 0x12, 0xAB, 0xCD, 0xEF, 0x99}},
      {"current address", 0x01010102, 8, NDIS_STATUS_SUCCESS, 6, 0, {0x00, 0x12, 0xAB, 0xCD, 0xEF, 0x99}},
      {"current address, short", 0x01010102, 5, NDIS_STATUS_INVALID_LENGTH, 0, 6, {}},
      {"multicast list, empty", 0x01010103, 12, NDIS_STATUS_SUCCESS, 0, 0, {}},
      {"maximum list size", 0x01010104, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(32)},
      {"802.3 MAC options", 0x01010105, 4, NDIS_STATUS_SUCCESS, 4, 0, Le32(0)},
      {"alignment errors", 0x01020101, 8, NDIS_STATUS_SUCCESS, 8, 0, Bytes(8, 0)},
      {"PnP capabilities", 0xFD010100, 16, NDIS_STATUS_SUCCESS, 16, 0, Bytes(16, 0)},
      {"PnP capabilities, short", 0xFD010100, 15, NDIS_STATUS_BUFFER_TOO_SHORT, 0, 16, {}},
      {"PnP query power", 0xFD010102, 4, NDIS_STATUS_SUCCESS, 0, 0, {}},
      {"transport header offset", 0x00010119, 4, NDIS_STATUS_NOT_SUPPORTED, 0, 0, {}},
      {"machine name", 0x0001021A, 64, NDIS_STATUS_NOT_SUPPORTED, 0, 0, {}},
      {"PnP set power", 0xFD010101, 4, NDIS_STATUS_NOT_SUPPORTED, 0, 0, {}},
      {"an unknown OID", 0x00010117, 4, NDIS_STATUS_NOT_SUPPORTED, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    // No row expects 99, so an output the driver failed to set shows up as a mismatch.
    ULONG written = 99, needed = 99;
    EXPECT_EQ(Query(c.oid, &out, c.length, &written, &needed), c.status);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(needed, c.needed);
    // Only the written part is compared; a refused query writes 0 bytes, which matches the empty
    // list in its row.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + written), c.bytes);
  }
  Bytes out(4);
  ULONG count = 0;
  // Both count pointers are required: the same query with the same 4-byte buffer succeeded in the
  // table, so the refusal comes from the null pointer alone.
  EXPECT_EQ(MiniportQueryInformation(m_adapter, 0x00010102, out.data(), 4, nullptr, &count), NDIS_STATUS_NOT_ACCEPTED);
  EXPECT_EQ(MiniportQueryInformation(m_adapter, 0x00010102, out.data(), 4, &count, nullptr), NDIS_STATUS_NOT_ACCEPTED);
}

// The supported list: 43 OIDs in their order (the three answered
// NOT_SUPPORTED are left out), 172 bytes.
TEST_F(MiniportTest, SupportedList) {
  Make();
  // The order is part of the check and is not numeric: 0x0001010F stands before 0x00010106, and
  // the link speed comes last. An OID added to the driver's list has to be added here at the same
  // place, and the 43 and 172 below change with it.
  const std::vector<DWORD> expected = {
      0x00010101, 0x00010102, 0x00010103, 0x00010104, 0x00010105, 0x0001010F, 0x00010106, 0x00010111, 0x0001010A,
      0x0001010B, 0x00010113, 0x00010108, 0x00010109, 0x00010116, 0x00010110, 0x00010115, 0xFD010100, 0x01010101,
      0x01010102, 0x01010103, 0x01010104, 0x0001010E, 0x00010202, 0x0001010C, 0xFD010102, 0x0001010D, 0x00010112,
      0x00010114, 0x00020215, 0x00020213, 0x00020101, 0x00020206, 0x00020102, 0x0002020C, 0x00020103, 0x00020104,
      0x00020105, 0x01010105, 0x01020101, 0x01020102, 0x01020103, 0x0001021C, 0x00010107};
  Bytes out;
  ULONG written = 0, needed = 0;
  // There is no partial answer: 100 bytes would hold 25 OIDs, yet nothing is written and the full
  // 43 * 4 = 172 is asked for.
  EXPECT_EQ(Query(0x00010101, &out, 100, &written, &needed), NDIS_STATUS_INVALID_LENGTH);
  EXPECT_EQ(needed, 172u);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(Query(0x00010101, &out, 172, &written, &needed), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(written, 172u);
  // Copied into DWORDs rather than cast, since a byte buffer does not promise their alignment.
  std::vector<DWORD> list(43);
  memcpy(list.data(), out.data(), 172);
  EXPECT_EQ(list, expected);
  // Every advertised OID is answered with something other than NOT_SUPPORTED.
  for (DWORD oid : expected) {
    SCOPED_TRACE(oid);
    Bytes big;
    // 256 bytes leave room even for the 172-byte list, the longest answer on this adapter, whose
    // multicast list is still empty.
    EXPECT_NE(Query(oid, &big, 256, &written, &needed), NDIS_STATUS_NOT_SUPPORTED);
  }
}

// All rows run on one adapter in table order, so the values checked after the loop are what the
// whole sequence left behind. Reordering rows can change them.
TEST_F(MiniportTest, SetTable) {
  Make();
  struct Case {
    const char* name;
    NDIS_OID oid;
    Bytes in;
    NDIS_STATUS status;
    ULONG read;
    ULONG needed;
  };
  // The filter and the VLAN id take exactly 4 bytes, while the lookahead takes 4 or more and reads
  // 4. A filter may only use bits of 0x2F, so 0x40 is read (4 bytes) and then refused. Multicast
  // lists must be a multiple of 6 and at most 32 * 6 = 192 bytes; 33 addresses make 198. Their
  // `read` is the input length even on refusal, and `needed` is 6 even on success.
  const Case cases[] = {
      {"filter 0x40: outside 0x2F", 0x0001010E, Le32(0x40), NDIS_STATUS_NOT_SUPPORTED, 4, 0},
      {"filter, 3 bytes", 0x0001010E, {0x2F, 0, 0}, NDIS_STATUS_INVALID_LENGTH, 0, 4},
      {"filter, 5 bytes", 0x0001010E, {0x2F, 0, 0, 0, 0}, NDIS_STATUS_INVALID_LENGTH, 0, 4},
      {"filter 0x2F", 0x0001010E, Le32(0x2F), NDIS_STATUS_SUCCESS, 4, 0},
      {"lookahead", 0x0001010F, {0x00, 0x02, 0, 0, 9}, NDIS_STATUS_SUCCESS, 4, 0},
      {"lookahead, 2 bytes", 0x0001010F, {1, 2}, NDIS_STATUS_INVALID_LENGTH, 0, 4},
      {"transport header offset", 0x00010119, {1, 0, 14, 0, 0, 0}, NDIS_STATUS_SUCCESS, 6, 0},
      {"transport header offset, 3 bytes", 0x00010119, {1, 0, 14}, NDIS_STATUS_INVALID_LENGTH, 0, 4},
      {"VLAN id", 0x0001021C, Le32(7), NDIS_STATUS_SUCCESS, 4, 0},
      {"VLAN id, 8 bytes", 0x0001021C, Bytes(8, 0), NDIS_STATUS_INVALID_LENGTH, 0, 4},
      {"multicast list, 13 bytes", 0x01010103, Bytes(13, 1), NDIS_STATUS_INVALID_LENGTH, 13, 6},
      {"multicast list, 33 addresses", 0x01010103, Bytes(198, 1), NDIS_STATUS_MULTICAST_FULL, 198, 192},
      {"multicast list, 2 addresses", 0x01010103, {1, 0, 0x5E, 0, 0, 1, 1, 0, 0x5E, 0, 0, 2}, NDIS_STATUS_SUCCESS, 12,
       6},
      {"set power", 0xFD010101, Le32(1), NDIS_STATUS_SUCCESS, 0, 0},
      {"set power, 2 bytes", 0xFD010101, {1, 0}, NDIS_STATUS_INVALID_LENGTH, 0, 4},
      {"another OID", 0x00010107, Le32(1), NDIS_STATUS_NOT_SUPPORTED, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ULONG read = 99, needed = 99;
    EXPECT_EQ(Set(c.oid, c.in, &read, &needed), c.status);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(needed, c.needed);
  }
  // What the successful sets left.
  Bytes out;
  ULONG written = 0, needed = 0;
  ASSERT_EQ(Query(0x0001010E, &out, 4, &written, &needed), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(out, Le32(0x2F));  // 0x40 was refused and kept nothing
  // 00 02 00 00 read low byte first; the fifth byte, 9, was ignored. The 2-byte set that followed
  // was refused and did not disturb the value.
  EXPECT_EQ(m_adapter->dwLookahead, 0x200u);
  // The six bytes 01 00 0E 00 00 00 fill the words in order: 1 from the first two bytes, 14 from
  // the next two.
  EXPECT_EQ(m_adapter->wTransportHeaderOffset[0], 1);
  EXPECT_EQ(m_adapter->wTransportHeaderOffset[1], 14);
  ASSERT_EQ(Query(0x0001021C, &out, 4, &written, &needed), NDIS_STATUS_SUCCESS);
  // The later 8-byte set of zeros was refused, so the 7 is still there.
  EXPECT_EQ(out, Le32(7));
  // Room for the full 32 addresses; the answer is only the 12 bytes set, so the rest of `out` is
  // cut off before comparing.
  ASSERT_EQ(Query(0x01010103, &out, 192, &written, &needed), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + written), (Bytes{1, 0, 0x5E, 0, 0, 1, 1, 0, 0x5E, 0, 0, 2}));
  ULONG read = 0;
  // The length alone would be accepted for this OID, so the failure is due to the null data
  // pointer.
  EXPECT_EQ(MiniportSetInformation(m_adapter, 0x0001021C, nullptr, 4, &read, &needed), NDIS_STATUS_FAILURE);
}

// A multicast list of every size up to the full 32 addresses is set and read
// back whole; the answer never runs past the query's own room (29 addresses
// and more are longer than the supported list).
TEST_F(MiniportTest, FullMulticastListIsSetAndQueriedBack) {
  Make();
  // 28 addresses take 168 bytes and still fit within the supported list's 172; 29 take 174 and are
  // the first that do not. The rounds share one adapter, so each set must replace the previous
  // list: 29 and 31 added together would exceed the limit of 32.
  for (DWORD count : {29u, 31u, 32u}) {
    SCOPED_TRACE(count);
    // 01:00:5E:00:00:01, 01:00:5E:00:00:02, ...: IPv4 multicast group addresses.
    Bytes list(count * 6);
    for (DWORD i = 0; i < count; ++i) {
      // The last byte differs for each entry, so a lost, repeated or moved address breaks the
      // comparison.
      const uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, static_cast<uint8_t>(i + 1)};
      std::copy(address, address + 6, list.begin() + i * 6);
    }
    ULONG read = 0, needed = 0;
    ASSERT_EQ(Set(0x01010103, list, &read, &needed), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(read, count * 6);
    // One byte short: the whole length is asked for.
    Bytes out;
    ULONG written = 99;
    EXPECT_EQ(Query(0x01010103, &out, count * 6 - 1, &written, &needed), NDIS_STATUS_INVALID_LENGTH);
    EXPECT_EQ(needed, count * 6);
    EXPECT_EQ(written, 0u);
    // 256 is more than the largest answer of 192, so at least one 0xEE byte always follows it for
    // the last check of the round.
    ASSERT_EQ(Query(0x01010103, &out, 256, &written, &needed), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(written, count * 6);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + written), list);
    EXPECT_EQ(out[written], 0xEE) << "nothing written past the answer";
  }
}

// Needs no fixture: the parser gets its text, length and output as arguments. The table fixes its
// rules: 12 or 13 characters are accepted, two per byte with the high half first, and a character
// that is no hex digit counts as 15 instead of failing. So ":2" in the second pair gives 15 * 16 +
// 2 = 0xF2.
TEST(MacAddressTest, ParseCases) {
  struct Case {
    const char* name;
    std::u16string text;
    bool parsed;
    Bytes address;
  };
  const Case cases[] = {
      {"upper case", u"0012ABCDEF99", true, {0x00, 0x12, 0xAB, 0xCD, 0xEF, 0x99}},
      {"lower case", u"0012abcdef99", true, {0x00, 0x12, 0xAB, 0xCD, 0xEF, 0x99}},
      {"13 characters: the first twelve", u"0012ABCDEF99Z", true, {0x00, 0x12, 0xAB, 0xCD, 0xEF, 0x99}},
      {"other characters count 15", u"0012ABCDEFGz", true, {0x00, 0x12, 0xAB, 0xCD, 0xEF, 0xFF}},
      {"separators count 15", u"00:2ABCDEF99", true, {0x00, 0xF2, 0xAB, 0xCD, 0xEF, 0x99}},
      {"14 characters", u"0012ABCDEF99AB", false, {}},
      {"six digits", u"0012AB", false, {}},
      {"eleven digits", u"0012ABCDEF9", false, {}},
      {"empty", u"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text sits at the end of its own block, so a read past it is caught.
    std::vector<WCHAR> storage(c.text.begin(), c.text.end());
    // Recognisable starting bytes: a refused text must leave the caller's address as it was, which
    // is how a default set beforehand can survive a bad value.
    BYTE address[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ParseMacAddress(storage.data(), static_cast<DWORD>(storage.size()), address) != FALSE, c.parsed);
    if (c.parsed) {
      EXPECT_EQ(Bytes(address, address + 6), c.address);
    } else {
      EXPECT_EQ(Bytes(address, address + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    }
  }
}

// A missing or unusable "MACAddress" leaves the default address and writes
// the missing-parameter entry with 0x10B; a configuration that cannot be
// opened writes it with 0x101.
TEST_F(MiniportTest, MacAddressFromConfiguration) {
  // The address is observed through the vendor id query, which returns its first three bytes; 00
  // 12 AB and 00 A0 C6 are enough to tell the configured address from the default.
  struct Case {
    const char* name;
    const char* text;  // nullptr: no value
    bool openable;
    Bytes vendorId;
    std::vector<ULONG> logged;  // values of 0xC0001393 entries
  };
  const Case cases[] = {
      {"MACAddress 0012ABCDEF99", "0012ABCDEF99", true, {0x00, 0x12, 0xAB}, {}},
      {"missing", nullptr, true, {0x00, 0xA0, 0xC6}, {0x10B}},
      {"too long", "0012ABCDEF9901", true, {0x00, 0xA0, 0xC6}, {0x10B}},
      {"too short", "0012", true, {0x00, 0xA0, 0xC6}, {0x10B}},
      {"no configuration", nullptr, false, {0x00, 0xA0, 0xC6}, {0x101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from an empty registry; otherwise the "missing" row would still find the
    // address of the row before it.
    host::registry::Reset();
    if (c.text != nullptr) SetMac(c.text);
    host::ndis::ClearRecords();
    // A null configuration handle is what makes the open fail in the last row.
    m_adapter = CreateNdisAdapter(&g_handleTag, c.openable ? const_cast<char16_t*>(kParms) : nullptr);
    ASSERT_NE(m_adapter, nullptr);
    Bytes out;
    ULONG written = 0, needed = 0;
    ASSERT_EQ(Query(0x0001010C, &out, 3, &written, &needed), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(out, c.vendorId);
    std::vector<ULONG> logged;
    // Values of all entries are gathered into one list, so a second entry carrying a value fails
    // the row as surely as a missing one.
    for (const auto& e : host::ndis::ErrorLog()) {
      EXPECT_EQ(e.code, 0xC0001393u);
      logged.insert(logged.end(), e.values.begin(), e.values.end());
    }
    EXPECT_EQ(logged, c.logged);
    FreeNdisAdapter(m_adapter);
    // Prevents a second free in TearDown after the last round.
    m_adapter = nullptr;
  }
}

// The adapter comes up disconnected; the module's reports move it: connected,
// a reconfiguration (disconnect now, connect 500 ms later on the hand-run
// clock), a reconfiguration cancelled by another report, a disconnect.
TEST_F(MiniportTest, MediaStateSequences) {
  Make();
  using host::ndis::Statuses;
  const NDIS_STATUS kConnect = NDIS_STATUS_MEDIA_CONNECT, kDisconnect = NDIS_STATUS_MEDIA_DISCONNECT;
  EXPECT_EQ(Statuses(), std::vector<NDIS_STATUS>{kDisconnect});
  // The handler runs on the test's own thread, so what it does at once can be checked right after
  // the call. Only the delayed connect happens elsewhere and has to be waited for.
  auto Report = [&](uint8_t status, uint8_t reconfigure) {
    const Bytes m = PacketStatus(status, reconfigure);
    MiniportPacketStatus(m_adapter, m.data(), static_cast<DWORD>(m.size()));
  };
  // Disconnects first, then connects. The disconnect indicated at creation is not counted, so the
  // first connect report gives 0 and 1.
  auto Counts = [&] { return std::make_pair(int(m_adapter->wDisconnectCount), int(m_adapter->wConnectCount)); };

  Report(2, 0);
  EXPECT_EQ(Statuses(), (std::vector<NDIS_STATUS>{kDisconnect, kConnect}));
  EXPECT_EQ(m_adapter->dwMediaState.load(), 0u);
  EXPECT_EQ(Counts(), std::make_pair(0, 1));

  // Reconfiguration: disconnected at once, statistics cleared, connected 500 ms later.
  m_adapter->ullFramesSent = 5;
  Report(2, 1);
  EXPECT_EQ(Statuses().back(), kDisconnect);
  EXPECT_EQ(m_adapter->dwMediaState.load(), 1u);
  EXPECT_EQ(m_adapter->ullFramesSent.load(), 0u);
  EXPECT_EQ(Counts(), std::make_pair(1, 1));
  // The delayed wait must be registered before the clock moves. If it began after the advance, its
  // 500 ms would be counted from the later time and the steps below would miss it.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 500));
  host::clock::Advance(499);
  // The waiter is still waiting at 499 ms, so the status count is read while the connect is really
  // pending and not merely late.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_EQ(Statuses().size(), 3u);  // not yet
  host::clock::Advance(1);
  ASSERT_TRUE(host::ndis::WaitForStatuses(4));
  EXPECT_EQ(Statuses().back(), kConnect);
  // The connect is indicated and counted on another thread, so seeing the status does not yet mean
  // the counter has been raised.
  ASSERT_TRUE(WaitUntil([&] { return m_adapter->wConnectCount == 2; }));
  EXPECT_EQ(m_adapter->dwMediaState.load(), 0u);
  EXPECT_EQ(Counts(), std::make_pair(1, 2));

  // A reconfiguration, then a disconnect report within the 500 ms: the
  // pending connect never comes.
  Report(2, 1);
  // Again the wait must be in place first, so that the next report cancels a connect that is truly
  // pending.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 500));
  host::clock::Advance(200);
  Report(1, 0);
  // Takes the clock to 1200 ms after the reconfiguration, well past its 500 ms; a connect that was
  // still pending would have come due by now.
  host::clock::Advance(1000);
  // The list ends in two disconnects, one from the reconfiguration and one from the report that
  // cancelled it. A disconnect is indicated and counted even when the adapter is already
  // disconnected, so that count goes from 1 to 3.
  EXPECT_EQ(Statuses(), (std::vector<NDIS_STATUS>{kDisconnect, kConnect, kDisconnect, kConnect, kDisconnect,
                                                  kDisconnect}));
  EXPECT_EQ(m_adapter->dwMediaState.load(), 1u);
  EXPECT_EQ(Counts(), std::make_pair(3, 2));

  // Suspended and authenticating are disconnects too; a report too short to
  // carry its status changes nothing.
  Report(3, 0);
  Report(4, 0);
  // One byte short of a normal report, with a TLV value of one byte instead of two. That byte is
  // 2, which would connect the adapter if it were read.
  const Bytes shortReport = {0x22, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0x02};
  MiniportPacketStatus(m_adapter, shortReport.data(), static_cast<DWORD>(shortReport.size()));
  EXPECT_EQ(Counts(), std::make_pair(5, 2));
  EXPECT_EQ(Statuses().size(), 8u);
}

// The event report's counters and rates, and its acknowledgement.
TEST_F(MiniportTest, EventReport) {
  Make();
  // Known maxima, because a reported rate of 0xFFFFFFFF is replaced by the maximum for its
  // direction.
  m_adapter->dwMaxRxRate = 3100000;
  m_adapter->dwMaxTxRate = 153600;
  // id 0x0001, length 39: TLVs 0x10 = 7, 0x11 = 9, 0x12 = 0xFFFFFFFF, 0x14
  // (skipped), 0x16 = {0xFFFFFFFF, 64000}.
  const Bytes m = {0x01, 0x00, 0x27, 0x00, 0x10, 0x04, 0x00, 7, 0, 0, 0, 0x11, 0x04, 0x00, 9, 0, 0, 0,
                   0x12, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x14, 0x04, 0x00, 1, 1, 1, 1,
                   0x16, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFA, 0x00, 0x00};
  // 4 bytes of id and length plus the 39 the length field announces.
  ASSERT_EQ(m.size(), 43u);
  MiniportEventReport(m_adapter, m.data(), static_cast<DWORD>(m.size()));
  EXPECT_EQ(m_adapter->dwModuleTxPackets.load(), 7u);
  EXPECT_EQ(m_adapter->dwModuleRxPackets.load(), 9u);
  // A counter reported as 0xFFFFFFFF is not stored, so the field keeps its 0.
  EXPECT_EQ(m_adapter->dwModuleTxErrors.load(), 0u);
  // The first value of TLV 0x16 is the receive rate: 0xFFFFFFFF became the maximum, 3100000. The
  // second, 00 FA 00 00, is the transmit rate and is kept as reported, 64000.
  EXPECT_EQ(m_adapter->dwCurrentRxRate.load(), 3100000u);
  EXPECT_EQ(m_adapter->dwCurrentTxRate.load(), 64000u);
  // A length field that does not match: ignored.
  Bytes bad = m;
  // Announces 38 bytes where 39 follow. The first counter's low byte is changed to 99 as well, so
  // a report parsed in spite of the mismatch would show in dwModuleTxPackets.
  bad[2] = 0x26;
  bad[7] = 99;
  MiniportEventReport(m_adapter, bad.data(), static_cast<DWORD>(bad.size()));
  EXPECT_EQ(m_adapter->dwModuleTxPackets.load(), 7u);

  // Stands in for a request already sent, so that both answers below meet an adapter that is
  // waiting for one.
  m_adapter->bReportRequested = 1;
  // Unlike the event report, this message starts three bytes before its id. TLV 0x02 holds two
  // words, result and error: 1 and 3 here leave the report unacknowledged, 0 and 0 in the next
  // message acknowledge it.
  const Bytes failed = {0x02, 0x01, 0x00, 0x01, 0x00, 0x07, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x03, 0x00};
  MiniportEventReportAck(m_adapter, failed.data(), static_cast<DWORD>(failed.size()));
  EXPECT_EQ(m_adapter->bReportAcked.load(), 0);
  const Bytes ok = {0x02, 0x01, 0x00, 0x01, 0x00, 0x07, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  MiniportEventReportAck(m_adapter, ok.data(), static_cast<DWORD>(ok.size()));
  EXPECT_EQ(m_adapter->bReportAcked.load(), 1);
}

// Send: queued while the module is present and a filter is set; otherwise
// dropped and reported sent.
TEST_F(MiniportTest, SendRules) {
  Make();
  // No address and no length: MiniportSend only queues the packet here and does not look at its
  // data.
  NDIS_BUFFER buffer{nullptr, nullptr, 0};
  // Two packets, so the queue can show which one went in: `a` is the one expected to be queued,
  // `b` the one expected to be dropped.
  NDIS_PACKET a{&buffer, 0, {}}, b{&buffer, 0, {}};
  EXPECT_EQ(MiniportSend(m_adapter, &a, 0), NDIS_STATUS_PENDING);
  ULONG read = 0, needed = 0;
  ASSERT_EQ(Set(0x0001010E, Le32(0), &read, &needed), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(MiniportSend(m_adapter, &b, 0), NDIS_STATUS_SUCCESS);  // no filter
  // The filter is restored so that the next drop can only come from the close event.
  ASSERT_EQ(Set(0x0001010E, Le32(0x0B), &read, &needed), NDIS_STATUS_SUCCESS);
  SetEvent(gModem.hDeviceCloseEvent);
  EXPECT_EQ(MiniportSend(m_adapter, &b, 0), NDIS_STATUS_SUCCESS);  // module gone
  // gModem is shared driver state, so the event is put back before the adapter is torn down.
  ResetEvent(gModem.hDeviceCloseEvent);
  // Nothing drains the queue in this fixture, so `a` is still at its head, and `b` was not queued
  // by either send. Taking `a` off also matters for cleanup: the packets are locals and are gone
  // before TearDown frees the adapter.
  EXPECT_EQ(RemoveHeadLocked(m_adapter), &a);
  EXPECT_EQ(RemoveHeadLocked(m_adapter), nullptr);
}

// Receive: a frame shorter than its header is dropped; without a filter only
// the dropped counter rises; TransferData copies from the frame being
// indicated within its bounds.
TEST_F(MiniportTest, ReceiveAndTransferData) {
  Make();
  Bytes frame(14 + 60);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  // Ten bytes cannot hold the 14-byte header. The drop also counts as the first of the two receive
  // errors read at the end.
  MiniportReceive(m_adapter, frame.data(), 10);
  EXPECT_TRUE(host::ndis::Received().empty());

  struct Case {
    const char* name;
    UINT offset, count;
    std::vector<UINT> buffers;
    bool nullBuffer;
    NDIS_STATUS status;
    Bytes data;
  };
  // Transfer offsets count from behind the 14-byte header, so Slice(50, 60) is bytes 64 to 73 of
  // the frame.
  auto Slice = [&](size_t from, size_t to) { return Bytes(frame.begin() + 14 + from, frame.begin() + 14 + to); };
  // The payload is 60 bytes. From offset 50 a request for 30 is cut to the last 10 and still
  // succeeds, while offset 61 fails. A failed transfer reports 0 bytes.
  const Case cases[] = {
      {"all in two buffers", 0, 60, {20, 40}, false, NDIS_STATUS_SUCCESS, Slice(0, 60)},
      {"from 50, cut to the frame", 50, 30, {40}, false, NDIS_STATUS_SUCCESS, Slice(50, 60)},
      {"offset beyond the frame", 61, 1, {40}, false, NDIS_STATUS_FAILURE, {}},
      {"no buffer", 0, 10, {}, false, NDIS_STATUS_FAILURE, {}},
      {"a buffer without address", 0, 10, {10}, true, NDIS_STATUS_FAILURE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ndis::ClearRecords();
    // Must be armed before the receive: the frame can be copied only while it is being indicated,
    // so the transfer is made from inside that indication.
    host::ndis::TransferOnNextIndication(c.offset, c.count, c.buffers, c.nullBuffer);
    MiniportReceive(m_adapter, frame.data(), static_cast<DWORD>(frame.size()));
    const auto transfers = host::ndis::Transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].status, c.status);
    EXPECT_EQ(transfers[0].transferred, c.data.size());
    EXPECT_EQ(transfers[0].data, c.data);
    // The indication stands whatever became of the transfer.
    EXPECT_EQ(host::ndis::Received(), std::vector<Bytes>{frame});
  }
  ULONG read = 0, needed = 0, written = 0;
  ASSERT_EQ(Set(0x0001010E, Le32(0), &read, &needed), NDIS_STATUS_SUCCESS);
  // Empties the wrapper's records only; the adapter's own counters go on, so the totals below
  // cover the whole test.
  host::ndis::ClearRecords();
  MiniportReceive(m_adapter, frame.data(), static_cast<DWORD>(frame.size()));
  EXPECT_TRUE(host::ndis::Received().empty());
  Bytes out;
  ASSERT_EQ(Query(0x00020104, &out, 8, &written, &needed), NDIS_STATUS_SUCCESS);  // receive errors
  EXPECT_EQ(out, (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));  // the short frame and the unfiltered one
  ASSERT_EQ(Query(0x00020102, &out, 8, &written, &needed), NDIS_STATUS_SUCCESS);  // indicated
  // One for each row of the table, failed transfers included.
  EXPECT_EQ(out, (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
}

// Initialisation refusals: no 802.3 in the medium array, and a failure of the
// module side (no module answers); each leaves no adapter behind, so the next
// initialisation is not refused as a second adapter.
TEST_F(MiniportTest, InitializeRefusals) {
  NDIS_MEDIUM wan[1] = {NdisMediumWan};
  NDIS_MEDIUM both[2] = {NdisMediumWan, NdisMedium802_3};
  NDIS_STATUS openError = 0;
  // 9 is no index into either array, so a medium chosen later is clearly the driver's doing.
  UINT selected = 9;
  // The second round repeats the first exactly: an adapter left behind by the first refusal would
  // change the error of the second.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    host::ndis::ClearRecords();
    EXPECT_EQ(MiniportInitialize(&openError, &selected, wan, 1, &g_handleTag, const_cast<char16_t*>(kParms)),
              NDIS_STATUS_OPEN_FAILED);
    EXPECT_EQ(openError, NDIS_STATUS_UNSUPPORTED_MEDIA);
    ASSERT_EQ(host::ndis::ErrorLog().size(), 1u);
    EXPECT_EQ(host::ndis::ErrorLog()[0].code, 0xC0001391u);
    EXPECT_EQ(host::ndis::ErrorLog()[0].values, std::vector<ULONG>{0x100});
  }
  // No QMI channel: the manufacturer request fails, the adapter is halted.
  openError = 0;
  // The clock stands still unless moved, so a wait for the module inside MiniportInitialize would
  // not time out by itself; DriveClock therefore runs the call.
  const NDIS_STATUS status = DriveClock([&] {
    return MiniportInitialize(&openError, &selected, both, 2, &g_handleTag, const_cast<char16_t*>(kParms));
  });
  EXPECT_EQ(status, NDIS_STATUS_OPEN_FAILED);
  // 802.3 is at index 1 of `both`: the medium had been accepted, so the refusal came from the
  // later module step.
  EXPECT_EQ(selected, 1u);
  EXPECT_EQ(GetNdisAdapter(), nullptr);
  EXPECT_FALSE(host::ndis::ShutdownHandlerRegistered());
  host::ndis::ClearRecords();
  EXPECT_EQ(MiniportInitialize(&openError, &selected, wan, 1, &g_handleTag, const_cast<char16_t*>(kParms)),
            NDIS_STATUS_OPEN_FAILED);
  EXPECT_EQ(openError, NDIS_STATUS_UNSUPPORTED_MEDIA);  // not RESOURCES: no adapter exists
}

}  // namespace

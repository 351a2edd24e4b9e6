// The notification callback: what it keeps, what it posts to the dialog, and
// that a reader's snapshot is never torn by the next record.
#include <atomic>
#include <thread>

#include "notify.h"
#include "records.h"
#include "test_support.h"

namespace {

using provtest::Record;

// Does only default handling. The posted messages are taken straight off the queue and never
// dispatched, so this procedure never sees them.
LRESULT CALLBACK QuietProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

// An OMA information record whose DM state is the length of its text, all
// of one letter: a reader can tell a record that was mixed from two.
VekNotifyVariant OmaInfoRecord(BYTE state, char16_t letter) {
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  record.aNotify = VEK_NOTIFY_OMAInfo;
  record.dwSize = 1034;
  // The payload starts one DWORD into the member bytes, since the size word comes first.
  BYTE* payload = record.abMember + sizeof(DWORD);
  payload[0] = state;
  // Low byte of the 16-bit text length. The high byte stays zero from the memset, so the length
  // equals the state.
  payload[4] = state;
  for (BYTE i = 0; i < state; ++i) {
    payload[6 + 2 * i] = static_cast<BYTE>(letter);
    payload[7 + 2 * i] = static_cast<BYTE>(letter >> 8);
  }
  return record;
}

class Notifications : public ::testing::Test {
 protected:
  // The callback works on globals that outlive a test, so each test starts with empty copies,
  // silent mode off and no window to post to.
  void SetUp() override {
    g_NotifyCopies.Reset();
    g_bSilent.store(FALSE);
    g_hNotifyWnd.store(nullptr);
  }
  void TearDown() override {
    g_hNotifyWnd.store(nullptr);
    g_NotifyCopies.Reset();
  }
};

TEST_F(Notifications, EachKindIsPostedToTheDialogWithItsId) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = QuietProc;
  wc.lpszClassName = u"ProvNotifyTest";
  RegisterClassW(&wc);
  HWND hWnd = CreateWindowExW(0, u"ProvNotifyTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hWnd, nullptr);
  // Must be set before the callback runs, or there is no window to post to.
  g_hNotifyWnd.store(hWnd);

  const VekNotifyVariant records[] = {
      Record(VEK_NOTIFY_Power, {2}), Record(VEK_NOTIFY_Power, {1}), Record(VEK_NOTIFY_Power, {3}),
      provtest::Otasp(4, 1),         Record(2268, {1, 2, 3, 4, 5}), provtest::Session(1, 0, 0),
      Record(2283, {5}),             Record(2284, {9}),             Record(1002, {1}),
  };
  for (const VekNotifyVariant& record : records) NotificationCallback(&record);

  std::vector<WPARAM> posted;
  MSG msg;
  while (PeekMessageW(&msg, hWnd, WM_ACTIVATION_NOTIFY, WM_ACTIVATION_NOTIFY, PM_REMOVE)) posted.push_back(msg.wParam);
  // Nine records give seven posts, in the order raised: one of the three power records and the
  // unknown id 1002 post nothing.
  EXPECT_EQ(posted, (std::vector<WPARAM>{5, 5, 1032, 2268, 2269, 2283, 2284}));
  EXPECT_EQ(g_NotifyCopies.Otasp().dwState, 4u);
  EXPECT_EQ(g_NotifyCopies.Otasp().dwSuccess, 1u);
  EXPECT_EQ(g_NotifyCopies.SessionState().State(), 1u);
  EXPECT_EQ(g_NotifyCopies.Config().dwLength, 24u);
  EXPECT_EQ(g_NotifyCopies.Config().abData[0], 1);
  EXPECT_EQ(g_NotifyCopies.Fumo().abPayload[0], 5);
  EXPECT_EQ(g_NotifyCopies.OmaInfo().abPayload[0], 9);
  DestroyWindow(hWnd);
  UnregisterClassW(u"ProvNotifyTest", nullptr);
}

// The size word counts its own 4 bytes, and the copy is capped at the buffer. So 104 gives 100,
// 1034 gives 1030 capped to 1024, and 2 gives 0 rather than wrapping round to a huge count.
TEST_F(Notifications, APayloadIsCopiedOnlyAsFarAsItsRecordSays) {
  struct {
    const char* name;
    DWORD id;
    DWORD size;
    size_t expected;
  } const cases[] = {
      {"OMA information as the bridge sends it", 2284, 1034, 1024},
      {"OMA information of 6 payload bytes", 2284, 10, 6},
      {"firmware update as the bridge sends it", 2283, 5128, 5120},
      {"firmware update of 100 payload bytes", 2283, 104, 100},
      {"a size word below its own size", 2283, 2, 0},
      {"a size word past the record", 2284, 0xFFFFFFFF, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VekNotifyVariant record;
    // Filled first, because the id and size written next would otherwise be overwritten.
    std::memset(&record, 0x41, sizeof(record));
    record.aNotify = c.id;
    record.dwSize = c.size;
    g_NotifyCopies.Keep(record);
    const size_t copied = c.id == 2284 ? g_NotifyCopies.OmaInfo().cbCopied : g_NotifyCopies.Fumo().cbCopied;
    EXPECT_EQ(copied, c.expected);
  }
}

TEST_F(Notifications, AReaderNeverSeesTwoRecordsMixed) {
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      // The two records differ in both length and letter, so a header of one with text of the
      // other fails a check below: state 7 over the second text would read as seven b's.
      const VekNotifyVariant a = OmaInfoRecord(7, u'a'), b = OmaInfoRecord(200, u'b');
      NotificationCallback(&a);
      NotificationCallback(&b);
    }
    done = true;
  });
  size_t reads = 0;
  // At least ten reads are made even if the writer finishes first.
  while (!done.load() || reads < 10) {
    const OmaInfoCopy copy = g_NotifyCopies.OmaInfo();
    const OmaInfo info = ReadOmaInfo(copy.abPayload, copy.cbCopied);
    // State 0 is the empty copy left by SetUp, read before the first record arrives.
    if (info.bDmState != 0) {
      ASSERT_EQ(info.text.size(), info.bDmState);
      ASSERT_EQ(info.text, std::u16string(info.bDmState, info.bDmState == 7 ? u'a' : u'b'));
    }
    ++reads;
  }
  writer.join();
}

// The second argument comes back for a code with no result of its own. Codes 1 and 256 are
// translated, 0x20000010 and 0x20000015 pass through unchanged, and their outer neighbours
// 0x2000000F and 0x20000016 fall back to 0x12345678.
TEST_F(Notifications, SilentSessionResultCodes) {
  struct {
    DWORD code;
    DWORD expected;
  } const cases[] = {{1, 0x2000000E},          {256, 0x2000000F},         {0x20000010, 0x20000010},
                     {0x20000015, 0x20000015}, {0x2000000F, 0x12345678}, {0x20000016, 0x12345678},
                     {0, 0x12345678},          {7, 0x12345678}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SilentCodeOfSessionResult(c.code, 0x12345678), c.expected);
  }
}

}  // namespace

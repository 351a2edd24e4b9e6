// The packet device "KWD1" and the Plainlink frames without the bus: the
// out-context pool's flow control, frame assembly, the receive pool, the
// I/O-control exchange, the TLP de-framing, the ARP reply and the DHCP
// messages, byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/debug.h"
#include "kwd.h"
#include "plainlink.h"
#include "usbmodem.h"
#include "usbmodem_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using usbmodem_test::Captured;

// ---- the out-context pool's flow control

struct StatusLog {
  // The callback copies each record by value, so the checks can read it after the pool's call has
  // returned. There is no lock because the pool calls back from inside Allocate and Release, on
  // the test's own thread.
  std::vector<RILNDISSTATUS> records;
  static void Callback(PVOID context, RILNDISSTATUS* status) {
    static_cast<StatusLog*>(context)->records.push_back(*status);
  }
};

// The two thresholds leave a gap, and between them the state keeps its last value: going up, XOFF
// comes with the 81st context; coming down, XON comes only when 39 are left. A count that swings
// between 40 and 80 therefore sends nothing. The whole climb and fall, done twice, gives four
// records.
TEST(RilOutContextPoolTest, XoffAbove80InUseXonBelow40) {
  RilOutContextPool pool;
  StatusLog log;
  pool.SetStatusCallback(StatusLog::Callback, &log);
  pool.SetStatusContextId(5);
  std::vector<RilOutContext*> taken;
  for (int i = 0; i < 80; ++i) taken.push_back(pool.Allocate());
  EXPECT_TRUE(log.records.empty());  // 80 in use: not yet
  taken.push_back(pool.Allocate());  // the 81st
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].dwContextId, 5u);
  // 16 bytes is the size of four DWORDs, the context id, size, status type and flow control read
  // here.
  EXPECT_EQ(log.records[0].dwSize, 16u);
  EXPECT_EQ(log.records[0].dwStatusType, 2u);
  EXPECT_EQ(log.records[0].dwFlowControl, 0u);  // XOFF
  EXPECT_TRUE(pool.InXoff());
  // Eleven more are taken, 81 + 11 = 92, which empties the pool. XOFF is advice to the stack and
  // does not close the pool: allocation goes on succeeding until no context is left, and then
  // gives null.
  for (int i = 81; i < 92; ++i) taken.push_back(pool.Allocate());
  EXPECT_EQ(pool.Allocate(), nullptr);  // all 92 out
  EXPECT_EQ(log.records.size(), 1u);    // no second XOFF
  // Back down: nothing until fewer than 40 are in use.
  while (pool.InUseCount() > 40) {
    // From 92 in use this loop releases 52 and stops at 40, which is still not below the limit, so
    // the record count must stay at one.
    pool.Release(taken.back());
    taken.pop_back();
  }
  EXPECT_EQ(log.records.size(), 1u);
  pool.Release(taken.back());  // 39 in use
  taken.pop_back();
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[1].dwContextId, 5u);
  EXPECT_EQ(log.records[1].dwFlowControl, 1u);  // XON
  EXPECT_FALSE(pool.InXoff());
  // Up again past 80 sends a new XOFF.
  while (pool.InUseCount() <= 80) taken.push_back(pool.Allocate());
  // The loop stops at 81 in use, the first count above 80, so exactly one new XOFF is added.
  // Releasing all 81 then passes 39 once and adds the fourth record; the releases after that are
  // silent because the state is already XON.
  EXPECT_EQ(log.records.size(), 3u);
  for (RilOutContext* c : taken) pool.Release(c);
  EXPECT_EQ(log.records.size(), 4u);
  EXPECT_EQ(pool.InUseCount(), 0u);
}

// The XOFF state follows the count even when nobody listens, so the pool has to test the callback
// before calling it, on the way up as well as on the way down.
TEST(RilOutContextPoolTest, NoStatusCallbackNoCall) {
  RilOutContextPool pool;  // status callback 0
  std::vector<RilOutContext*> taken;
  for (int i = 0; i < 92; ++i) taken.push_back(pool.Allocate());
  EXPECT_TRUE(pool.InXoff());
  for (RilOutContext* c : taken) pool.Release(c);  // the XON has nobody to go to
  EXPECT_FALSE(pool.InXoff());
}

// Each entry comes out ready for a received frame: stamped with the context id set beforehand, one
// buffer, and a data pointer 14 bytes into the frame area. The Ethernet header so lies in front of
// the IP packet, and the stack sees 1500 bytes at most, without the header.
TEST(RilPacketPoolTest, AllocateStampRelease) {
  RilPacketPool pool;
  Captured log;
  pool.SetContextId(9);
  std::vector<RilPacketEntry*> taken;
  for (int i = 0; i < 92; ++i) {
    RilPacketEntry* e = pool.Allocate();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->packet.dwContextId, 9u);
    EXPECT_EQ(e->packet.cBufferCount, 1u);
    EXPECT_EQ(e->packet.NDISBuffer[0].cByteCount, 1500u);
    EXPECT_EQ(e->packet.NDISBuffer[0].pbyBytes, e->frame + 14);
    taken.push_back(e);
  }
  EXPECT_EQ(pool.Allocate(), nullptr);
  EXPECT_TRUE(log.Has("RilPacketPool::Allocate NULL"));
  // Release takes an address from the stack, so it must recognise its own entries that are out. A
  // packet from elsewhere and a second release of the same one are both refused and leave the
  // count alone: 92 taken, one given back, 91 in use.
  RILNDISPACKET foreign{};
  EXPECT_FALSE(pool.Release(&foreign));
  EXPECT_TRUE(pool.Release(&taken[0]->packet));
  EXPECT_FALSE(pool.Release(&taken[0]->packet));  // not out any more
  EXPECT_EQ(pool.InUseCount(), 91u);
}

// ---- the device

class KwdTest : public ::testing::Test {
 protected:
  // Order matters here. The instance objects must exist before hInstanceEvent can be set, and
  // without that event KWD_Open refuses. The value KWD_Init returns is the address of the KWD_MDD,
  // which lets the tests look into the pools and callbacks directly.
  void SetUp() override {
    m_module = LoadLibraryW(u"usbmodem.dll");
    ASSERT_NE(m_module, nullptr);
    CreateInstanceObjects();
    gdwIdleTimeout = 0;
    SetEvent(hInstanceEvent);
    m_device = KWD_Init(u"Drivers\\Active\\40", nullptr);
    ASSERT_NE(m_device, 0u);
    m_mdd = reinterpret_cast<KWD_MDD*>(m_device);
    // gDhcp is global and an offer rewrites its request, so it is put back to the template before
    // and after each test; otherwise one test's addresses would show up in the next.
    gDhcp.Reset();
  }
  // The device goes first, while the instance objects it was set up with still exist, and the
  // module library last. After KWD_Deinit no device may be found through GetKwdDevice.
  void TearDown() override {
    EXPECT_TRUE(KWD_Deinit(m_device));
    EXPECT_EQ(GetKwdDevice(), nullptr);
    ResetEvent(hInstanceEvent);
    DeleteInstanceObjects();
    gDhcp.Reset();
    if (m_module != nullptr) FreeLibrary(m_module);
  }

  // Plays the stack by noting packet addresses, not contents. A received packet is not handed back
  // from the callback, so its pool entry stays out until the test returns it, and the test can
  // inspect it in between. Flow control is covered by the pool tests, so Status does nothing.
  struct Platform {
    std::mutex lock;
    std::vector<RILNDISPACKET*> completed;
    std::vector<RILNDISPACKET*> received;
    static void Complete(PVOID c, RILNDISPACKET* p) {
      auto* self = static_cast<Platform*>(c);
      std::lock_guard guard(self->lock);
      self->completed.push_back(p);
    }
    static void Receive(PVOID c, RILNDISPACKET* p) {
      auto* self = static_cast<Platform*>(c);
      std::lock_guard guard(self->lock);
      self->received.push_back(p);
    }
    static void Status(PVOID, RILNDISSTATUS*) {}
  };

  DWORD_PTR Open() { return KWD_Open(m_device, GENERIC_READ | GENERIC_WRITE, 0); }
  // Callbacks go in before the functions come out, and the && chain stops at the first failure.
  // The last comparison therefore reads the byte count of the second call. The context id is the
  // input of that second call and becomes the receive pool's stamp.
  BOOL Bind(DWORD_PTR open, DWORD contextId, RILNDISFUNCTIONS* fn) {
    RILNDISCALLBACKS cb{Platform::Complete, Platform::Receive, Platform::Status, &m_platform};
    DWORD returned = 0;
    return KWD_IOControl(open, IOCTL_RILNDIS_SET_CB_FN_PTR, reinterpret_cast<PBYTE>(&cb), sizeof(cb), nullptr, 0,
                         &returned) &&
           KWD_IOControl(open, IOCTL_RILNDIS_GET_FN_PTR, reinterpret_cast<PBYTE>(&contextId), sizeof(contextId),
                         reinterpret_cast<PBYTE>(fn), sizeof(*fn), &returned) &&
           returned == sizeof(*fn);
  }

  HMODULE m_module = nullptr;
  DWORD_PTR m_device = 0;
  KWD_MDD* m_mdd = nullptr;
  // Its address is the callback context given to the driver. As a member of the fixture it
  // outlives TearDown, so it is still valid while KWD_Deinit runs.
  Platform m_platform;
};

// The device compares the handle with the one it gave out, so a value 8 higher is refused and
// leaves the real handle open. The last error is cleared first so that the code read afterwards
// must come from this KWD_Close.
TEST_F(KwdTest, OneOpenAtATimeAndClose) {
  const DWORD_PTR open = Open();
  ASSERT_NE(open, 0u);
  EXPECT_EQ(Open(), 0u);
  Captured log;
  SetLastError(0);
  EXPECT_FALSE(KWD_Close(open + 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(log.Has("KWD_Close: Invalid open handle."));
  EXPECT_TRUE(KWD_Close(open));
  EXPECT_FALSE(KWD_Close(open));  // closed: no longer the device's handle
  const DWORD_PTR again = Open();
  EXPECT_NE(again, 0u);
  EXPECT_TRUE(KWD_Close(again));
}

// Two conditions are tested apart. First the instance event is missing; then it is back, but the
// close event is set. Either one alone must make the open fail, and the trace shows that the
// second refusal came from the removal check.
TEST_F(KwdTest, OpenRefusedWithoutModule) {
  ResetEvent(hInstanceEvent);
  EXPECT_EQ(Open(), 0u);
  SetEvent(hInstanceEvent);
  SetEvent(gModem.hDeviceCloseEvent);
  Captured log;
  EXPECT_EQ(Open(), 0u);
  EXPECT_TRUE(log.Has("KWD_Open: Failed to open port as device is removed."));
}

// The two codes with their buffer rules; every other code does nothing.
TEST_F(KwdTest, IoControlTable) {
  const DWORD_PTR open = Open();
  ASSERT_NE(open, 0u);
  RILNDISCALLBACKS full{Platform::Complete, Platform::Receive, Platform::Status, &m_platform};
  RILNDISCALLBACKS oneZero{Platform::Complete, Platform::Receive, nullptr, &m_platform};
  DWORD contextId = 0x1234;
  RILNDISFUNCTIONS fn{};
  struct Case {
    const char* name;
    DWORD code;
    void* in;
    DWORD inSize;
    void* out;
    DWORD outSize;
    BOOL result;
    DWORD error;  // when the result is FALSE
    DWORD returned;
  };
  // The cases share one open device and run in this order, which matters: the refused "one zero"
  // case leaves a null status callback behind, and the full set after it must overwrite that.
  // Sizes one byte short check the lower limits, and a refused call must report 0 bytes returned.
  const Case cases[] = {
      {"callbacks, short input", IOCTL_RILNDIS_SET_CB_FN_PTR, &full, sizeof(full) - 1, nullptr, 0, FALSE,
       ERROR_INVALID_PARAMETER, 0},
      {"callbacks, no input", IOCTL_RILNDIS_SET_CB_FN_PTR, nullptr, sizeof(full), nullptr, 0, FALSE,
       ERROR_INVALID_PARAMETER, 0},
      {"callbacks, one zero", IOCTL_RILNDIS_SET_CB_FN_PTR, &oneZero, sizeof(oneZero), nullptr, 0, FALSE,
       ERROR_INVALID_PARAMETER, 0},
      {"callbacks", IOCTL_RILNDIS_SET_CB_FN_PTR, &full, sizeof(full), nullptr, 0, TRUE, 0, 0},
      {"functions, short output", IOCTL_RILNDIS_GET_FN_PTR, &contextId, 4, &fn, sizeof(fn) - 1, FALSE,
       ERROR_INVALID_PARAMETER, 0},
      {"functions, short input", IOCTL_RILNDIS_GET_FN_PTR, &contextId, 3, &fn, sizeof(fn), FALSE,
       ERROR_INVALID_PARAMETER, 0},
      {"functions", IOCTL_RILNDIS_GET_FN_PTR, &contextId, 4, &fn, sizeof(fn), TRUE, 0, sizeof(fn)},
      {"another code", 0x001B00A8, nullptr, 0, nullptr, 0, TRUE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    DWORD returned = 0;
    EXPECT_EQ(KWD_IOControl(open, c.code, static_cast<PBYTE>(c.in), c.inSize, static_cast<PBYTE>(c.out), c.outSize,
                            &returned),
              c.result);
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(returned, c.returned);
    if (std::string(c.name) == "callbacks, one zero") {
      // Stored before they were checked.
      EXPECT_EQ(m_mdd->pfnNdisStatusCB.load(), nullptr);
      EXPECT_EQ(m_mdd->pfnNdisTransmitCompleteCB.load(), &Platform::Complete);
    }
  }
  // The stack receives the driver's own entry points, so a call through the table and a direct
  // call, as other tests make, run the same code. The stored context id shows that fetching the
  // functions also has an effect on the receive pool.
  EXPECT_EQ(fn.pfnNdisSendPacket, &RilNdisSendPacket);
  EXPECT_EQ(fn.pfnNdisReceivePacketDone, &RilNdisReceivePacketDone);
  EXPECT_EQ(m_mdd->pRilPacketPool->ContextId(), 0x1234u);
  EXPECT_EQ(m_mdd->pfnNdisStatusCB.load(), &Platform::Status);

  // Another handle, a closed one, a removed module.
  DWORD returned = 0;
  SetLastError(0);
  // This code succeeded in the table above with a good handle, so a failure here can come only
  // from the handle or module check, which must run before the code is looked at.
  EXPECT_FALSE(KWD_IOControl(open + 1, 0x001B00A8, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetEvent(gModem.hDeviceCloseEvent);
  SetLastError(0);
  EXPECT_FALSE(KWD_IOControl(open, 0x001B00A8, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The close event has to be cleared again before the last check, or that call would fail because
  // of the removed module and prove nothing about the closed handle.
  ResetEvent(gModem.hDeviceCloseEvent);
  EXPECT_TRUE(KWD_Close(open));
  SetLastError(0);
  EXPECT_FALSE(KWD_IOControl(open, 0x001B00A8, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A packet's buffers become one frame behind the Ethernet header, checked
// against the 1514-byte area before anything is copied; every packet comes
// back exactly once (queued ones when the channel reports them, refused ones
// at once).
TEST_F(KwdTest, FrameAssembly) {
  const DWORD_PTR open = Open();
  RILNDISFUNCTIONS fn{};
  ASSERT_TRUE(Bind(open, 2, &fn));
  // Allows queueing without a real channel. No thread drains the queue in this test, so the
  // context stays there until TakePending fetches it.
  m_mdd->pRilOutContextPool->EnableSend(TRUE);
  struct Case {
    const char* name;
    std::vector<DWORD> buffers;  // byte counts
    bool nullData = false;       // the last buffer has no address
    bool sent = true;
  };
  // The limit is the 14-byte header plus the data: 14 + 1500 = 1514 fits, 14 + 1501 = 1515 does
  // not. The count 0xFFFFFFF0 would be -16 if read as signed, and 14 - 16 = -2 would pass as
  // small, so the sizes must be compared unsigned. It also has to be refused before copying, as
  // only 1600 bytes lie behind it.
  const Case cases[] = {
      {.name = "1500 bytes in two buffers", .buffers = {600, 900}},
      {.name = "1501 bytes in two buffers", .buffers = {600, 901}, .sent = false},
      {.name = "one byte", .buffers = {1}},
      {.name = "an empty buffer between", .buffers = {1000, 0, 500}},
      {.name = "a buffer far too large", .buffers = {0xFFFFFFF0u}, .sent = false},
      {.name = "a buffer without address", .buffers = {20, 10}, .nullData = true, .sent = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Captured log;
    Bytes data(1600);
    // A step of 7 runs through all 256 byte values before repeating, so a piece copied from the
    // wrong place or in the wrong order shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    // The buffer descriptors follow the packet's fixed part in the same block, so the record's
    // size grows with their number and has to be computed rather than taken from sizeof.
    std::vector<uint8_t> record(RilNdisPacketSize(static_cast<DWORD>(c.buffers.size())));
    auto* packet = reinterpret_cast<RILNDISPACKET*>(record.data());
    packet->dwContextId = 2;
    packet->dwSize = static_cast<DWORD>(record.size());
    packet->cBufferCount = static_cast<DWORD>(c.buffers.size());
    size_t at = 0;
    for (size_t i = 0; i < c.buffers.size(); ++i) {
      const bool last = i + 1 == c.buffers.size();
      // The offset stays below 1000, so the accepted cases read inside the 1600 bytes. For {600,
      // 900} the second buffer starts at 600 and ends at 1500; for {1000, 0, 500} the third starts
      // at 0 again.
      packet->NDISBuffer[i].pbyBytes = last && c.nullData ? nullptr : data.data() + (at % 1000);
      packet->NDISBuffer[i].cByteCount = c.buffers[i];
      at += c.buffers[i] < 1600 ? c.buffers[i] : 0;
    }
    m_platform.completed.clear();
    fn.pfnNdisSendPacket(packet);
    // Takes the place of the sending thread: a context means the packet was accepted and queued,
    // null means nothing was.
    RilOutContext* ctx = m_mdd->pRilOutContextPool->TakePending();
    if (!c.sent) {
      EXPECT_EQ(ctx, nullptr);
      EXPECT_EQ(m_platform.completed, std::vector<RILNDISPACKET*>{packet});  // refused, reported
      EXPECT_EQ(m_mdd->pRilOutContextPool->InUseCount(), 0u);
      if (!c.nullData) {
        EXPECT_TRUE(log.Has("usbmodem RilNdisSendPacket: packet too large"));
      }
      continue;
    }
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(m_platform.completed.empty());  // not before it went out
    Bytes expected = {0x02, 0x50, 0xF3, 0, 0, 0, 0x00, 0xA0, 0xC6, 0, 0, 0, 0x08, 0x00};
    for (DWORD i = 0; i < packet->cBufferCount; ++i)
      expected.insert(expected.end(), packet->NDISBuffer[i].pbyBytes,
                      packet->NDISBuffer[i].pbyBytes + packet->NDISBuffer[i].cByteCount);
    // The frame is the header and the data with nothing added, so the one-byte packet gives 15
    // bytes and is not padded, and the empty buffer leaves no gap between its neighbours.
    ASSERT_EQ(ctx->dwFrameLength, expected.size());
    EXPECT_EQ(Bytes(ctx->frame, ctx->frame + ctx->dwFrameLength), expected);
    EXPECT_EQ(ctx->pPacket, packet);
    // The context must go back before the next case, since the refused cases expect none in use.
    m_mdd->pRilOutContextPool->Release(ctx);
  }
  EXPECT_EQ(RilNdisPacketSize(1), 32u);  // three words, padding, one pointer and count
  EXPECT_TRUE(KWD_Close(open));
}

// Without a channel (sending not enabled), or with no context free, a packet
// is reported back at once; queued packets are reported when released.
TEST_F(KwdTest, EveryPacketReportedOnce) {
  const DWORD_PTR open = Open();
  RILNDISFUNCTIONS fn{};
  ASSERT_TRUE(Bind(open, 2, &fn));
  Bytes data(100, 0x45);
  // One packet for the send without a channel, 92 to fill the out-context pool and one more to
  // overflow it. All share the same data, because only the packets' addresses are compared.
  std::vector<RILNDISPACKET> packets(94);
  for (auto& p : packets) p = {2, RilNdisPacketSize(1), 1, {{data.data(), 100}}};

  Captured log;
  fn.pfnNdisSendPacket(&packets[0]);  // no channel yet
  EXPECT_EQ(m_platform.completed, std::vector<RILNDISPACKET*>{&packets[0]});
  EXPECT_TRUE(log.Has("trying to send data after modem removed"));

  m_mdd->pRilOutContextPool->EnableSend(TRUE);
  for (size_t i = 1; i < 94; ++i) fn.pfnNdisSendPacket(&packets[i]);  // 92 queued, the last refused
  ASSERT_EQ(m_platform.completed.size(), 2u);
  EXPECT_EQ(m_platform.completed[1], &packets[93]);
  EXPECT_TRUE(log.Has("usbmodem RilNdisSendPacket: allocate out context failed"));

  // Sending is switched off first, so nothing new can join the queue while it is emptied. The
  // queued packets survive this step and are reported by ReleasePendingOut, oldest first: after
  // packets 0 and 93 at positions 0 and 1, packet i is found at position i + 1.
  m_mdd->pRilOutContextPool->EnableSend(FALSE);
  EXPECT_EQ(ReleasePendingOut(m_mdd), 92u);
  ASSERT_EQ(m_platform.completed.size(), 94u);
  for (size_t i = 1; i < 93; ++i) EXPECT_EQ(m_platform.completed[i + 1], &packets[i]);
  EXPECT_EQ(m_mdd->pRilOutContextPool->InUseCount(), 0u);
  EXPECT_TRUE(KWD_Close(open));
}

// The stack's values belong to the handle that gave them: a closed device
// passes nothing up and tells no flow state, while a packet it accepted is
// reported back to the callback it was accepted with, whatever came after.
TEST_F(KwdTest, ClosingForgetsTheStacksValuesButNotWhatItAccepted) {
  // A second receiver with its own lists, so it is visible which set of callback values a packet
  // was reported to.
  Platform other;
  DWORD_PTR open = Open();
  RILNDISFUNCTIONS fn{};
  ASSERT_TRUE(Bind(open, 1, &fn));
  m_mdd->pRilOutContextPool->EnableSend(TRUE);
  Bytes data(40, 0x45);
  RILNDISPACKET first = {1, RilNdisPacketSize(1), 1, {{data.data(), 40}}};
  fn.pfnNdisSendPacket(&first);  // queued under the first values
  // Another set of values, then the handle closes.
  RILNDISCALLBACKS cb{Platform::Complete, Platform::Receive, Platform::Status, &other};
  DWORD returned = 0;
  ASSERT_TRUE(KWD_IOControl(open, IOCTL_RILNDIS_SET_CB_FN_PTR, reinterpret_cast<PBYTE>(&cb), sizeof(cb), nullptr, 0,
                            &returned));
  RILNDISPACKET second = {1, RilNdisPacketSize(1), 1, {{data.data(), 40}}};
  fn.pfnNdisSendPacket(&second);
  EXPECT_TRUE(KWD_Close(open));
  // By now the device holds no callbacks at all, yet two packets are still queued. Their reports
  // can reach the right receiver only because the callback and its context were kept with each
  // packet when it was accepted.
  const RILNDISCALLBACKS none = KwdCallbacks(m_mdd);
  EXPECT_EQ(none.pfnNdisTransmitCompleteCB, nullptr);
  EXPECT_EQ(none.pfnNdisReceivingPacketCB, nullptr);
  EXPECT_EQ(none.pfnNdisStatusCB, nullptr);
  EXPECT_EQ(none.pRilCallbackContext, nullptr);
  EXPECT_EQ(m_mdd->pRilPacketPool->ContextId(), kNoContextId);

  // Each accepted packet goes back to the values it came with.
  EXPECT_EQ(ReleasePendingOut(m_mdd), 2u);
  EXPECT_EQ(m_platform.completed, std::vector<RILNDISPACKET*>{&first});
  EXPECT_EQ(other.completed, std::vector<RILNDISPACKET*>{&second});
  // A frame from the module goes up to no one.
  Captured log;
  Bytes frame = {0x00, 0xA0, 0xC6, 0, 0, 0, 0x02, 0x50, 0xF3, 0, 0, 0, 0x08, 0x00};
  frame.resize(14 + 20, 0x45);
  EthernetFrameHandlerRil(frame.data(), static_cast<DWORD>(frame.size()), &gModem.PlainlinkChannel);
  EXPECT_TRUE(log.Has("usbmodem: EthernetFrameHandlerRil no receive callback"));
  EXPECT_TRUE(other.received.empty());
  EXPECT_TRUE(m_platform.received.empty());
  // A frame nobody takes must not cost a receive entry, or repeated frames would drain the pool
  // while no stack is bound.
  EXPECT_EQ(m_mdd->pRilPacketPool->InUseCount(), 0u);

  // A new handle binds afresh.
  open = Open();
  ASSERT_TRUE(Bind(open, 2, &fn));
  // The same frame now goes up, so it was refused before for want of a callback and not for its
  // contents. The packet carries the new id 2, with nothing left of the first binding's 1.
  EthernetFrameHandlerRil(frame.data(), static_cast<DWORD>(frame.size()), &gModem.PlainlinkChannel);
  ASSERT_EQ(m_platform.received.size(), 1u);
  EXPECT_EQ(m_platform.received[0]->dwContextId, 2u);
  EXPECT_TRUE(m_mdd->pRilPacketPool->Release(m_platform.received[0]));
  EXPECT_TRUE(KWD_Close(open));
}

// ---- TLP de-framing

// A TLP record: the 2-byte header (0xF800 | length, little-endian) and a
// frame of `length` bytes whose bytes start at `first`.
Bytes Frame(DWORD length, uint8_t first) {
  Bytes f(length);
  for (DWORD i = 0; i < length; ++i) f[i] = static_cast<uint8_t>(first + i);
  return f;
}
// The sync bits are the top five and the length fills the lower eleven, so lengths up to 2047 fit,
// the invalid 1515 included. A 60-byte frame gives 0xF83C, sent as 3C F8. Passing 0x7800 clears
// the top bit and spoils the sync while the length stays right.
Bytes Record(const Bytes& frame, WORD sync = 0xF800) {
  const WORD header = static_cast<WORD>(sync | frame.size());
  Bytes r = {static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)};
  r.insert(r.end(), frame.begin(), frame.end());
  return r;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Takes the bytes from `from` up to but not including `to`. The offsets count the record's 2-byte
// header, so cutting at 102 leaves 100 bytes of the frame.
Bytes Slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

// Global because Collect is a plain function and the table passes it no context; it has to be
// emptied before each case.
std::vector<Bytes> g_frames;
void Collect(const BYTE* frame, DWORD length, void*) { g_frames.emplace_back(frame, frame + length); }

TEST(TlpParserTest, Table) {
  const Bytes a = Frame(60, 1), b = Frame(70, 2), c = Frame(200, 3), d = Frame(80, 4), big = Frame(300, 5);
  const Bytes ra = Record(a), rb = Record(b), rc = Record(c), rd = Record(d), rbig = Record(big);
  struct Case {
    const char* name;
    std::vector<Bytes> transfers;
    // Checking the running total after each transfer shows when a frame is delivered, not just
    // that it arrives: a complete one in the transfer that ends it, a cut one not before its last
    // byte.
    std::vector<size_t> deliveredAfter;  // frames delivered in all after each transfer
    std::vector<Bytes> frames;
    const char* trace = nullptr;
  };
  // A frame may be spread over two transfers but not three. The 82-byte record cut at 1 and 12 is
  // delivered, as its first transfer holds only half a header. The 302-byte one, cut at 12 and
  // 112, has frame bytes in all three and is dropped whole, its last 190 bytes not being taken for
  // a header. After any bad record the next transfer is parsed normally.
  const Case cases[] = {
      {.name = "three frames, the last cut after its first 100 bytes",
       .transfers = {Cat({ra, rb, Slice(rc, 0, 102)}), Slice(rc, 102, rc.size())},
       .deliveredAfter = {2, 3},
       .frames = {a, b, c}},
      {.name = "a header's low byte ends a transfer",
       .transfers = {Cat({ra, Slice(rd, 0, 1)}), Slice(rd, 1, rd.size())},
       .deliveredAfter = {1, 2},
       .frames = {a, d}},
      {.name = "split header, then the frame split",
       .transfers = {Slice(rd, 0, 1), Slice(rd, 1, 12), Slice(rd, 12, rd.size())},
       .deliveredAfter = {0, 0, 1},
       .frames = {d}},
      {.name = "bad sync bits drop the rest of the transfer",
       .transfers = {Cat({ra, Record(b, 0x7800), rd}), rd},
       .deliveredAfter = {1, 2},
       .frames = {a, d},
       .trace = "usbmodem ParseTlpTransfer: Bad TLP sync bits!"},
      {.name = "length 14",
       .transfers = {Cat({Record(Frame(14, 0)), ra}), ra},
       .deliveredAfter = {0, 1},
       .frames = {a},
       .trace = "usbmodem ParseTlpTransfer: Ethernet frame too small!"},
      {.name = "length 1515",
       .transfers = {Cat({Record(Frame(1515, 0)), ra}), ra},
       .deliveredAfter = {0, 1},
       .frames = {a},
       .trace = "usbmodem ParseTlpTransfer: Ethernet frame too large!"},
      {.name = "lengths 15 and 1514",
       .transfers = {Cat({Record(Frame(15, 9)), Record(Frame(1514, 8))})},
       .deliveredAfter = {2},
       .frames = {Frame(15, 9), Frame(1514, 8)}},
      {.name = "a frame over three transfers",
       .transfers = {Slice(rbig, 0, 12), Slice(rbig, 12, 112), Cat({Slice(rbig, 112, rbig.size())}), ra},
       .deliveredAfter = {0, 0, 0, 1},
       .frames = {a},
       .trace = "usbmodem ParseTlpTransfer: ethernet frame spans 3 transfers!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A parser carries half headers and half frames from one transfer to the next, so each case
    // needs a fresh one.
    TlpParser parser;
    g_frames.clear();
    Captured log;
    for (size_t i = 0; i < k.transfers.size(); ++i) {
      parser.Parse(k.transfers[i].data(), static_cast<DWORD>(k.transfers[i].size()), nullptr, Collect);
      EXPECT_EQ(g_frames.size(), k.deliveredAfter[i]) << "after transfer " << i;
    }
    EXPECT_EQ(g_frames, k.frames);
    if (k.trace != nullptr) {
      EXPECT_TRUE(log.Has(k.trace));
    }
  }
}

// ---- ARP

// A request from the module: who has 10.1.2.3? tell 10.1.2.1 (at 02:50:F3:00:00:00).
const Bytes kArpRequestFrame = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x50, 0xF3, 0x00, 0x00, 0x00, 0x08, 0x06,
                                0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x02, 0x50, 0xF3, 0x00, 0x00, 0x00,
                                10,   1,    2,    1,    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 10,   1,    2,    3};
// The reply: to the module from 00:A0:C6:00:00:00, hardware fields copied,
// operation 2, sender 00:A0:C6:00:00:00 at 10.1.2.3, target the requester.
const Bytes kArpReplyFrame = {0x02, 0x50, 0xF3, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00, 0x08, 0x06,
                              0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02, 0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00,
                              10,   1,    2,    3,    0x02, 0x50, 0xF3, 0x00, 0x00, 0x00, 10,   1,    2,    1};

// No handle is open here: ARP is answered by the driver alone and needs no bound stack. The
// handler prepares the reply in gArpReply and sets hArpReplyEvent, so an event that stays clear
// means no answer was prepared. The 42 bytes are 14 of Ethernet and 28 of ARP.
TEST_F(KwdTest, ArpRequestAnsweredOthersIgnored) {
  PLAINLINK_CHANNEL& p = gModem.PlainlinkChannel;
  Bytes reply(42);
  Captured log;
  Bytes fromModule = kArpReplyFrame;  // an ARP reply from the module
  fromModule[21] = 2;
  EthernetFrameHandlerRil(fromModule.data(), 42, &p);
  EXPECT_FALSE(IsEventSet(gModem.hArpReplyEvent));
  EthernetFrameHandlerRil(kArpRequestFrame.data(), 10, &p);  // shorter than a header: dropped
  EXPECT_FALSE(IsEventSet(gModem.hArpReplyEvent));

  EthernetFrameHandlerRil(kArpRequestFrame.data(), 42, &p);
  EXPECT_TRUE(IsEventSet(gModem.hArpReplyEvent));
  EXPECT_TRUE(log.Has("usbmodem: Received ARP request."));
  gArpReply.CopyTo(reply.data());
  EXPECT_EQ(reply, kArpReplyFrame);
  ResetEvent(gModem.hArpReplyEvent);
}

// ---- DHCP

// The discover and the request as the link's table gives them, field by field.
Bytes DhcpExpected(bool request) {
  // Total length is 14 + 20 + 8 + 300 = 342 bytes, which the IP length 0x0148 (328) and the UDP
  // length 0x0134 (308) match. The request's IP identification is one higher than the discover's,
  // so its header checksum is one lower, 0x39A5 against 0x39A6.
  Bytes f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00, 0x08, 0x00,  // Ethernet
             0x45, 0x00, 0x01, 0x48, 0x00, static_cast<uint8_t>(request ? 0x01 : 0x00), 0x00, 0x00, 128, 17,
             0x39, static_cast<uint8_t>(request ? 0xA5 : 0xA6), 0, 0, 0, 0, 255, 255, 255, 255,  // IP
             0x00, 68, 0x00, 67, 0x01, 0x34, static_cast<uint8_t>(request ? 0xD8 : 0xC3),
             static_cast<uint8_t>(request ? 0xAD : 0x1E),  // UDP
             1, 1, 6, 0, 0xB1, 0x65, 0xE5, static_cast<uint8_t>(request ? 0xCD : 0xCC), 0x00, 0x00, 0x80, 0x00};
  f.resize(70, 0);  // ciaddr, yiaddr, siaddr, giaddr
  const Bytes chaddr = {0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00};
  f.insert(f.end(), chaddr.begin(), chaddr.end());
  f.resize(278, 0);  // the rest of chaddr, sname, file
  const Bytes cookie = {0x63, 0x82, 0x53, 0x63};
  f.insert(f.end(), cookie.begin(), cookie.end());
  // The options start at 282, after the cookie. In the request, type takes 282 to 284, so the
  // value of option 54 lies at 287 to 290 and that of option 50 at 293 to 296. An offer is written
  // to these places, so the order of the options must not change.
  const Bytes type = request ? Bytes{53, 1, 3, 54, 4, 10, 45, 249, 193, 50, 4, 10, 45, 249, 195} : Bytes{53, 1, 1};
  const Bytes common = {61, 7, 0x01, 0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00, 55, 7, 1, 3, 6, 15, 44, 46, 47, 255};
  f.insert(f.end(), type.begin(), type.end());
  f.insert(f.end(), common.begin(), common.end());
  f.resize(342, 0);
  return f;
}

// RFC 1071 over a range, and the UDP checksum with its pseudo-header.
uint16_t OnesSum(const Bytes& b, size_t from, size_t to, uint32_t sum = 0) {
  // Adds big-endian 16-bit words; an odd last byte counts as the high half of a word. Folding is
  // repeated because adding the carry can carry again: 0x2FFFF becomes 0x10001 and then 2. `sum`
  // lets a caller put a pseudo-header in front.
  for (size_t i = from; i + 1 < to; i += 2) sum += (b[i] << 8) | b[i + 1];
  if ((to - from) % 2 != 0) sum += b[to - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}
uint16_t UdpSum(const Bytes& f) {
  // The pseudo-header is the two IP addresses at 26 to 33, protocol 17 and the UDP length at 38.
  // The sum then runs to the end of the frame with the stored checksum included, so a correct one
  // gives 0xFFFF. The frame must end where the UDP datagram ends.
  uint32_t pseudo = OnesSum(f, 26, 34) + 17 + ((f[38] << 8) | f[39]);
  return OnesSum(f, 34, f.size(), pseudo);
}

TEST(DhcpTemplatesTest, DiscoverAndRequestBytes) {
  DhcpTemplates dhcp;
  Bytes discover(342), request(342);
  dhcp.CopyDiscover(discover.data());
  dhcp.CopyRequest(request.data());
  EXPECT_EQ(discover, DhcpExpected(false));
  EXPECT_EQ(request, DhcpExpected(true));
  // The stored checksums hold: every sum comes to all ones.
  for (const Bytes* f : {&discover, &request}) {
    EXPECT_EQ(OnesSum(*f, 14, 34), 0xFFFF);
    EXPECT_EQ(UdpSum(*f), 0xFFFF);
  }
}

// An offer from 192.168.7.1 of 192.168.7.20, in a 20-byte IP header.
Bytes Offer(uint8_t type) {
  // The IP and UDP lengths and checksums are left zero, and the handler has to accept the message
  // all the same. There is no option 54 either, so the server's address can come only from the IP
  // source or siaddr, which both hold 192.168.7.1. The address offered sits at 58, in yiaddr.
  Bytes f = {0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00, 0x02, 0x50, 0xF3, 0x00, 0x00, 0x00, 0x08, 0x00,
             0x45, 0,    0,    0,    0,    0,    0,    0,    64,   17,   0,    0,    192,  168,
             7,    1,    255,  255,  255,  255,  0,    67,   0,    68,   0,    0,    0,    0,
             2,    1,    6,    0,    0xB1, 0x65, 0xE5, 0xCC};
  f.resize(58, 0);
  const Bytes yiaddr = {192, 168, 7, 20}, siaddr = {192, 168, 7, 1};
  f.insert(f.end(), yiaddr.begin(), yiaddr.end());
  f.insert(f.end(), siaddr.begin(), siaddr.end());
  f.resize(278, 0);
  const Bytes tail = {0x63, 0x82, 0x53, 0x63, 53, 1, type, 255};
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

TEST_F(KwdTest, OfferFillsTheRequestAndGoesUp) {
  const DWORD_PTR open = Open();
  RILNDISFUNCTIONS fn{};
  ASSERT_TRUE(Bind(open, 6, &fn));
  PLAINLINK_CHANNEL& p = gModem.PlainlinkChannel;
  struct Case {
    const char* name;
    uint8_t type;
    bool requestSent;
    const char* trace;
  };
  // The offer comes last because it sets the request event, which would otherwise still be set
  // when the ack and the nak are checked.
  const Case cases[] = {{"ack", 5, false, nullptr},
                        {"nak", 6, false, "EthernetFrameHandlerRilPacket unexpected DHCP message 0x6"},
                        {"offer", 2, true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Captured log;
    RilPacketEntry* e = m_mdd->pRilPacketPool->Allocate();
    ASSERT_NE(e, nullptr);
    const Bytes offer = Offer(c.type);
    memcpy(e->frame, offer.data(), offer.size());
    // The count covers the IP packet alone, 286 - 14 = 272 bytes, although the copy above fills
    // the entry from its Ethernet header on.
    e->packet.NDISBuffer[0].cByteCount = static_cast<DWORD>(offer.size() - 14);
    m_platform.received.clear();
    // TRUE means the entry now belongs to the stack and the caller must not release it. It returns
    // to the pool through RilNdisReceivePacketDone, as the stack would do it.
    EXPECT_TRUE(EthernetFrameHandlerRilPacket(&p, e));  // passed up in every case
    EXPECT_EQ(m_platform.received, std::vector<RILNDISPACKET*>{&e->packet});
    EXPECT_EQ(e->packet.dwContextId, 6u);
    EXPECT_EQ(IsEventSet(gModem.hDhcpRequestEvent), c.requestSent);
    if (c.trace != nullptr) {
      EXPECT_TRUE(log.Has(c.trace));
    }
    RilNdisReceivePacketDone(&e->packet);
  }
  Bytes request(342);
  gDhcp.CopyRequest(request.data());
  Bytes expected = DhcpExpected(true);
  // The new addresses no longer match the template's UDP checksum, and zero is how UDP over IPv4
  // says that none was computed. The IP header does not change, so its checksum stays as it was.
  expected[40] = expected[41] = 0;  // no UDP checksum
  const Bytes server = {192, 168, 7, 1}, address = {192, 168, 7, 20};
  std::copy(server.begin(), server.end(), expected.begin() + 287);   // option 54's value
  std::copy(address.begin(), address.end(), expected.begin() + 293);  // option 50's value
  EXPECT_EQ(request, expected);
  EXPECT_EQ(m_mdd->pRilPacketPool->InUseCount(), 0u);
  ResetEvent(gModem.hDhcpRequestEvent);
  EXPECT_TRUE(KWD_Close(open));
}

// A frame of another type stays with the thread; an IP frame without a
// receive callback too.
TEST_F(KwdTest, FramesThatStay) {
  // FALSE leaves the entry with the caller, who may reuse it: the same one is passed in twice here
  // and is still out for the Release at the end. No handle is opened, so the second call fails for
  // want of a callback even though its type is now IPv4.
  PLAINLINK_CHANNEL& p = gModem.PlainlinkChannel;
  RilPacketEntry* e = m_mdd->pRilPacketPool->Allocate();
  Bytes f = Offer(2);
  f[12] = 0x86;
  f[13] = 0xDD;  // IPv6
  memcpy(e->frame, f.data(), f.size());
  e->packet.NDISBuffer[0].cByteCount = static_cast<DWORD>(f.size() - 14);
  Captured log;
  EXPECT_FALSE(EthernetFrameHandlerRilPacket(&p, e));
  EXPECT_TRUE(log.Has("usbmodem: EthernetFrameHandlerRil unhandled ethernet type 0x86 0xdd"));
  e->frame[12] = 0x08;
  e->frame[13] = 0x00;
  EXPECT_FALSE(EthernetFrameHandlerRilPacket(&p, e));  // nobody bound
  EXPECT_TRUE(log.Has("usbmodem: EthernetFrameHandlerRil no receive callback"));
  EXPECT_TRUE(m_mdd->pRilPacketPool->Release(&e->packet));
  ResetEvent(gModem.hDhcpRequestEvent);
}

}  // namespace

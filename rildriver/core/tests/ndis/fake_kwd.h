// A small stand-in for the packet device "KWD1" that follows its exchange
// with the radio driver: one open at a time; IOCTL_RILNDIS_SET_CB_FN_PTR keeps
// the stack's four values (refused, though kept, when one is 0) until the
// handle closes;
// IOCTL_RILNDIS_GET_FN_PTR takes the context id and gives the send and
// receive-done entry points; every other code is TRUE without effect. Sent
// packets are recorded and reported complete at once; a test hands received
// packets to the stack's callback and sees them come back.
#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <host/kio.h>
#include <rilndis.h>
#include <winerror.h>

namespace rctest {

struct FakeKwdState {
  std::mutex lock;
  bool open = false;
  size_t opens = 0;
  size_t refusedOpens = 0;
  std::vector<DWORD> codes;        // every I/O control, in order
  RILNDISCALLBACKS callbacks = {};
  DWORD contextId = 0xFFFFFFFF;    // from GET_FN
  bool absent = false;             // the device is not there (opens fail)
  bool refuseSetCb = false;        // answer SET_CB with FALSE (ERROR_INVALID_PARAMETER)
  DWORD getFnReturned = sizeof(RILNDISFUNCTIONS);  // the count GET_FN reports
  std::vector<std::vector<BYTE>> sent;  // bytes of every packet sent
  std::vector<PRILNDISPACKET> returned;  // packets given back through receive-done
};

inline FakeKwdState& Kwd() {
  static FakeKwdState state;
  return state;
}

namespace fakekwd {

inline void SendPacket(PRILNDISPACKET packet) {
  RILNDISCALLBACKS callbacks;
  {
    std::lock_guard<std::mutex> guard(Kwd().lock);
    std::vector<BYTE> bytes;
    for (DWORD i = 0; i < packet->cBufferCount && i < 1; ++i) {
      bytes.insert(bytes.end(), packet->NDISBuffer[i].pbyBytes,
                   packet->NDISBuffer[i].pbyBytes + packet->NDISBuffer[i].cByteCount);
    }
    Kwd().sent.push_back(bytes);
    callbacks = Kwd().callbacks;
  }
  if (callbacks.pfnNdisTransmitCompleteCB) callbacks.pfnNdisTransmitCompleteCB(callbacks.pRilCallbackContext, packet);
}

inline void ReceivePacketDone(PRILNDISPACKET packet) {
  std::lock_guard<std::mutex> guard(Kwd().lock);
  Kwd().returned.push_back(packet);
}

// Hands a received IP packet to the stack (as the device's bulk-in side does).
inline bool Receive(RILNDISPACKET* packet) {
  RILNDISCALLBACKS callbacks;
  {
    std::lock_guard<std::mutex> guard(Kwd().lock);
    callbacks = Kwd().callbacks;
    packet->dwContextId = Kwd().contextId;
  }
  if (!callbacks.pfnNdisReceivingPacketCB) return false;
  callbacks.pfnNdisReceivingPacketCB(callbacks.pRilCallbackContext, packet);
  return true;
}

class Handle : public host::KIoObject {
 public:
  Handle() : host::KIoObject(host::KType::Device) {}
  ~Handle() override {
    std::lock_guard<std::mutex> guard(Kwd().lock);
    Kwd().open = false;
    Kwd().callbacks = {};
    Kwd().contextId = 0xFFFFFFFF;
  }
  BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    if (returned) *returned = 0;
    std::lock_guard<std::mutex> guard(Kwd().lock);
    FakeKwdState& k = Kwd();
    k.codes.push_back(code);
    if (code == IOCTL_RILNDIS_SET_CB_FN_PTR) {
      if (!in || inSize < sizeof(RILNDISCALLBACKS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      std::memcpy(&k.callbacks, in, sizeof(RILNDISCALLBACKS));
      if (k.refuseSetCb || !k.callbacks.pfnNdisTransmitCompleteCB || !k.callbacks.pfnNdisReceivingPacketCB ||
          !k.callbacks.pfnNdisStatusCB || !k.callbacks.pRilCallbackContext) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      return TRUE;
    }
    if (code == IOCTL_RILNDIS_GET_FN_PTR) {
      if (!in || inSize < 4 || !out || outSize < sizeof(RILNDISFUNCTIONS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      std::memcpy(&k.contextId, in, 4);
      RILNDISFUNCTIONS functions = {&SendPacket, &ReceivePacketDone};
      std::memcpy(out, &functions, sizeof(functions));
      if (returned) *returned = k.getFnReturned;
      return TRUE;
    }
    return TRUE;
  }
};

}  // namespace fakekwd

// Registers "KWD1:" (once a process) and resets its state.
inline void InstallFakeKwd() {
  static bool registered = false;
  if (!registered) {
    registered = host::devices::Register(u"KWD1:", [](DWORD, DWORD) -> std::shared_ptr<host::KIoObject> {
      std::lock_guard<std::mutex> guard(Kwd().lock);
      if (Kwd().absent) {
        SetLastError(ERROR_DEV_NOT_EXIST);
        return nullptr;
      }
      if (Kwd().open) {
        ++Kwd().refusedOpens;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      Kwd().open = true;
      ++Kwd().opens;
      return std::make_shared<fakekwd::Handle>();
    });
  }
  std::lock_guard<std::mutex> guard(Kwd().lock);
  FakeKwdState& k = Kwd();
  k.opens = 0;
  k.refusedOpens = 0;
  k.codes.clear();
  k.callbacks = {};
  k.contextId = 0xFFFFFFFF;
  k.absent = false;
  k.refuseSetCb = false;
  k.getFnReturned = sizeof(RILNDISFUNCTIONS);
  k.sent.clear();
  k.returned.clear();
}

}  // namespace rctest

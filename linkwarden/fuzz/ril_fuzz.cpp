// libFuzzer target: linkwarden's RIL client and main window fed by a hostile
// RIL proxy. Each input is a run of operations: a request of the client and
// its result (code and bytes from the fuzzer), a notification of any code,
// or a result for an id nobody asked for. The bytes are handed over in a
// heap block of exactly their size, as the proxy hands its callback data,
// and the window (on this thread, so each send is handled at once) reads the
// copies the client gives it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include <windows.h>

#include <host/registry.h>
#include <host/window.h>

#include "app.h"
#include "mainframe.h"

namespace {

using namespace linkwarden;

// The proxy: every request is taken with the next command id.
class FuzzProxy : public CRilProxy {
 public:
  HRESULT Initialize(DWORD, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify, DWORD, DWORD_PTR dwParam,
                     HRIL* phRil) override {
    m_pfnResult = pfnResult;
    m_pfnNotify = pfnNotify;
    m_dwParam = dwParam;
    *phRil = reinterpret_cast<HRIL>(0x4242);
    return S_OK;
  }
  HRESULT Deinitialize(HRIL) override { return S_OK; }
  HRESULT GetEquipmentState(HRIL) override { return Next(); }
  HRESULT GetCallList(HRIL) override { return Next(); }
  HRESULT GetRegistrationStatus(HRIL) override { return Next(); }
  HRESULT GetSubscriberNumbers(HRIL) override { return Next(); }
  HRESULT GetSystemTime(HRIL) override { return Next(); }
  HRESULT SendSupServiceData(HRIL, const BYTE*, DWORD) override { return Next(); }
  HRESULT CancelSupServiceDataSession(HRIL) override { return Next(); }
  HRESULT DevSpecific(HRIL, const BYTE*, DWORD) override { return Next(); }

  void Result(DWORD code, HRESULT id, const std::vector<uint8_t>& bytes) {
    Deliver(bytes, [&](const void* p, DWORD cb) { m_pfnResult(code, id, p, cb, m_dwParam); });
  }
  void Notify(DWORD code, const std::vector<uint8_t>& bytes) {
    Deliver(bytes, [&](const void* p, DWORD cb) { m_pfnNotify(code, p, cb, m_dwParam); });
  }
  HRESULT Last() const { return m_next - 1; }

 private:
  HRESULT Next() { return m_next++; }
  template <typename Fn>
  static void Deliver(const std::vector<uint8_t>& bytes, Fn fn) {
    if (bytes.empty()) {
      fn(nullptr, 0);
      return;
    }
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    fn(block.get(), static_cast<DWORD>(bytes.size()));
  }
  RILRESULTCALLBACK m_pfnResult = nullptr;
  RILNOTIFYCALLBACK m_pfnNotify = nullptr;
  DWORD_PTR m_dwParam = 0;
  HRESULT m_next = 1;
};

// Remote access without connections.
class NoRas : public CRasApi {
 public:
  DWORD EnumConnections(LPRASCONN, LPDWORD pcb, LPDWORD pcConnections) override {
    *pcb = 0;
    *pcConnections = 0;
    return 0;
  }
  DWORD GetConnectStatus(HRASCONN, LPRASCONNSTATUS) override { return ERROR_INVALID_HANDLE; }
  DWORD HangUp(HRASCONN) override { return ERROR_INVALID_HANDLE; }
};

// The notification codes the client reads, and a few it does not.
const DWORD kNotifications[] = {
    RIL_NOTIFY_RING,
    RIL_NOTIFY_DISCONNECT,
    RIL_NOTIFY_CALLSTATECHANGED,
    RIL_NOTIFY_DIAL,
    RIL_NOTIFY_EMERGENCYMODEENTERED,
    RIL_NOTIFY_EMERGENCYMODEEXITED,
    RIL_NOTIFY_EMERGENCYHANGUP,
    RIL_NOTIFY_REGSTATUSCHANGED,
    RIL_NOTIFY_SUPSERVICEDATA,
    RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED,
    RIL_NOTIFY_DEVSPC_MIP_ERROR,
    RIL_NOTIFY_MIN_ACTIVE_STATE,
    RIL_NOTIFY_PACKETDATASTATUS_ADV,
    RIL_NOTIFY_DEVSPC_PDP_INACTIVE_FAIL,
    RIL_NOTIFY_DEVSPC_CARRIER_CHANGED,
    RIL_NOTIFY_DEVSPC_WPS_CALL,
    RIL_NOTIFY_PRIVACYCHANGED,
    0x80000004u,
};

// Sizes the records care about.
const size_t kSizes[] = {0, 1, 3, 4, 7, 8, 11, 12, 13, 16, 19, 20, 23, 24, 26, 267, 268, 1063, 1064, 1071, 1072, 2144};

struct Program {
  FuzzProxy proxy;
  NoRas ras;
  CResultList results;
  RegisteredMessageSet messages{kProgramLinkwarden};
  CMainFrame frame;
  std::unique_ptr<CLINKWARDENApp> app;

  Program() {
    host::registry::Reset();
    app = std::make_unique<CLINKWARDENApp>(results, messages, frame, proxy, ras);
    app->m_hResources = LoadLibraryW(u"dialogpack.dll");
    app->m_dwAutoTime = 1;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &CMainFrame::ClassProc;
    windowClass.lpszClassName = u"LinkwardenFuzz";
    RegisterClassW(&windowClass);
    frame.Bind(app.get(), &messages);
    frame.m_hWnd = CreateWindowExW(0, u"LinkwardenFuzz", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    app->m_Modem.Init(frame.m_hWnd);
  }
};

Program& TheProgram() {
  static Program* program = new Program;  // kept for the whole run
  return *program;
}

std::vector<uint8_t> Bytes(FuzzedDataProvider& in) {
  const size_t size = in.ConsumeBool() ? in.PickValueInArray(kSizes) : in.ConsumeIntegralInRange<size_t>(0, 2200);
  std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size);
  bytes.resize(size, 0);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Program& program = TheProgram();
  CWinModemStat& modem = program.app->m_Modem;
  program.app->m_nCarrier = 1;  // Mobile-IP errors are shown for carrier 1
  FuzzedDataProvider in(data, size);
  for (int op = 0; op < 16 && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: {
        switch (in.ConsumeIntegralInRange<int>(0, 11)) {
          case 0: modem.GetEquipmentState(); break;
          case 1: modem.GetCallList(); break;
          case 2: modem.GetRegistrationStatus(); break;
          case 3: modem.GetSubscriberNumber(); break;
          case 4: modem.GetNetworkTime(); break;
          case 5: modem.SendUssd(u"1", 1); break;
          case 6: modem.CancelUssd(); break;
          case 7: modem.ExecSimpleDevSpecific(kDsGetMinActiveState); break;
          case 8: modem.ExecSimpleDevSpecific(kDsGetCarrierIndex); break;
          case 9: modem.ReadNvItem(in.ConsumeIntegralInRange<DWORD>(1, 2)); break;
          case 10: modem.StartDMMode(1); break;
          default: modem.EndEmergencyMode(); break;
        }
        const DWORD code = in.ConsumeBool() ? RIL_RESULT_OK : in.ConsumeIntegral<DWORD>();
        program.proxy.Result(code, program.proxy.Last(), Bytes(in));
        break;
      }
      case 1: {
        const DWORD code = in.ConsumeBool() ? in.PickValueInArray(kNotifications) : in.ConsumeIntegral<DWORD>();
        program.proxy.Notify(code, Bytes(in));
        break;
      }
      default:
        program.proxy.Result(in.ConsumeIntegral<DWORD>(), in.ConsumeIntegral<HRESULT>(), Bytes(in));
        break;
    }
    // What the window posted to itself (a Mobile-IP report of the provisioning client).
    host::window::PumpMessages();
  }
  return 0;
}

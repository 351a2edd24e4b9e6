// libFuzzer target: RIL_IOControl of the driver, booted once on the simulated
// module with its modem session up, as a hostile client would call it. Each
// input is a run of operations whose function codes, sizes, buffers and
// record words come from the fuzzer: requests on standing clients, on a
// client without a notification queue and on a closed context's neighbour,
// fetches of records with any offered size, clients opened and closed with
// any event name, and the request gates switched. Buffers are allocated at
// exactly their size (or passed as NULL with a size), so the sanitizers see
// every read or write outside what the caller gave.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include <windows.h>

#include <host/clock.h>
#include <host/registry.h>
#include <ril.h>

#include "ioctl_table.h"
#include "rildrv.h"
#include "rilhandle.h"

namespace {

// The handset's configuration: the driver's settings and the module's, as
// the session tests use them.
const char kRegistry[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"NetworkPreference\"=dword:2\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n";

const DWORD kCodes[] = {
    0x00321000u,  // power capabilities
    0x00321004u,  // power get
    0x00321008u,  // power set
    0x010303FFu,  // process-exit notice
    0x8000u, 0x8001u, 0x8002u, 0x8003u,
};

// Sizes that the request rows and records care about.
const DWORD kSizes[] = {0,   1,   3,   4,   5,   7,   8,   11,  12,   15,   16,   17,   20,   24,   28,
                        32,  47,  48,  52,  84,  256, 260, 263, 264,  268,  272,  284,  516,  520,  528,
                        536, 548, 1052, 1076, 2759, 2760, 3088, 3089, 3090, 4219, 4220, 4221};

struct Client {
  DWORD_PTR open = 0;
  HANDLE clientEvent = NULL;
};

struct Harness {
  DWORD_PTR device = 0;
  Client standing[2];   // with notification queues
  DWORD_PTR bare = 0;   // open, no notification queue
  Client transient;     // opened and closed by the input
  DWORD networkType = 0;
  DWORD features = 0;
};

Harness* g_harness = nullptr;

// A buffer of exactly `size` bytes (NULL when `null`), filled from the input.
class Buffer {
 public:
  Buffer(FuzzedDataProvider& fdp, bool null, DWORD size) : m_size(size) {
    if (null) return;
    m_bytes.reset(new BYTE[size]);
    const std::vector<BYTE> fill = fdp.ConsumeBytes<BYTE>(size);
    for (DWORD i = 0; i < size; ++i) m_bytes[i] = i < fill.size() ? fill[i] : static_cast<BYTE>(i);
  }
  BYTE* Data() { return m_bytes.get(); }
  DWORD Size() const { return m_size; }

 private:
  std::unique_ptr<BYTE[]> m_bytes;
  DWORD m_size;
};

DWORD PickSize(FuzzedDataProvider& fdp, DWORD max) {
  if (fdp.ConsumeBool()) return fdp.PickValueInArray(kSizes);
  return fdp.ConsumeIntegralInRange<DWORD>(0, max);
}

DWORD PickCode(FuzzedDataProvider& fdp) {
  switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return RIL_IOCTL_CODE(fdp.ConsumeIntegralInRange<DWORD>(0, 170));
    case 1:
      return fdp.PickValueInArray(kCodes);
    case 2:  // a request code with its low bits or device type changed
      return RIL_IOCTL_CODE(fdp.ConsumeIntegralInRange<DWORD>(0, 170)) ^ fdp.ConsumeIntegral<uint32_t>();
    default:
      return fdp.ConsumeIntegral<uint32_t>();
  }
}

DWORD_PTR PickTarget(FuzzedDataProvider& fdp) {
  switch (fdp.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return g_harness->standing[0].open;
    case 1:
      return g_harness->standing[1].open;
    case 2:
      return g_harness->bare;
    case 3:
      return g_harness->transient.open ? g_harness->transient.open : g_harness->standing[0].open;
    default:
      return 0;  // no context at all
  }
}

void Ioctl(FuzzedDataProvider& fdp) {
  const DWORD_PTR target = PickTarget(fdp);
  const DWORD code = PickCode(fdp);
  const bool inNull = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;
  Buffer in(fdp, inNull, PickSize(fdp, 6000));
  const bool outNull = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;
  Buffer out(fdp, outNull, PickSize(fdp, 9000));
  DWORD actual = 0xA5A5A5A5u;
  const bool actualNull = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;
  RIL_IOControl(target, code, in.Data(), in.Size(), out.Data(), out.Size(), actualNull ? NULL : &actual);
  // No more output reported than the buffer holds, except the two fixed
  // counts the driver reports whatever the buffer: the watchdog
  // registration's 1 and the carrier switch's 12345678 (neither writes).
  const bool fixedCount = code == IOCTL_RIL_REGISTERWITHCPM || code == 0x8000u;
  if (!actualNull && actual != 0xA5A5A5A5u && !fixedCount && actual > out.Size()) {
    std::fprintf(stderr, "code 0x%08x reported %u bytes of output for a buffer of %u\n", code, actual, out.Size());
    __builtin_trap();
  }
}

// Function 5 with an offered size (the record's first word) of the input's choosing.
void Fetch(FuzzedDataProvider& fdp) {
  const DWORD_PTR target = PickTarget(fdp);
  const DWORD room = PickSize(fdp, 9000);
  Buffer out(fdp, false, room);
  if (room >= 4) {
    const DWORD offered = fdp.ConsumeBool() ? room : fdp.ConsumeIntegral<uint32_t>();
    for (int i = 0; i < 4; ++i) out.Data()[i] = static_cast<BYTE>(offered >> (8 * i));
  }
  DWORD actual = 0;
  if (RIL_IOControl(target, IOCTL_RIL_GETNEXTNOTIFICATION, NULL, 0, out.Data(), room, &actual) && actual > room)
    __builtin_trap();
}

// Opens the transient client with an event name of the input's choosing (or
// closes it when it is open).
void OpenOrClose(FuzzedDataProvider& fdp) {
  Client& client = g_harness->transient;
  if (client.open) {
    RIL_Close(client.open);
    client.open = 0;
    if (client.clientEvent) CloseHandle(client.clientEvent);
    client.clientEvent = NULL;
    return;
  }
  client.open = RIL_Open(g_harness->device, 0, 0);
  if (!client.open || fdp.ConsumeBool()) return;
  std::u16string name;
  if (fdp.ConsumeBool()) name = u"RILClientEvent_";
  const std::string tail = fdp.ConsumeRandomLengthString(80);
  for (char c : tail) name.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  if (fdp.ConsumeBool()) client.clientEvent = CreateEventW(NULL, TRUE, FALSE, name.c_str());
  const bool terminated = fdp.ConsumeBool();
  const DWORD cbName = static_cast<DWORD>((name.size() + (terminated ? 1 : 0)) * sizeof(char16_t));
  Buffer in(fdp, false, cbName);
  std::memcpy(in.Data(), name.c_str(), cbName);
  Buffer out(fdp, false, PickSize(fdp, 300));
  DWORD actual = 0;
  RIL_IOControl(client.open, IOCTL_RIL_INITNOTIFICATIONS, in.Data(), in.Size(), out.Data(), out.Size(), &actual);
}

void Gates(FuzzedDataProvider& fdp) {
  g_dwNetworkType = fdp.ConsumeIntegralInRange<DWORD>(0, 2);
  g_dwDriverFeatures = fdp.ConsumeIntegral<uint32_t>();
}

// Takes every record a client has now.
void Drain(DWORD_PTR open) {
  std::vector<BYTE> out(64 * 1024);
  for (int i = 0; i < 4096; ++i) {
    out[0] = out[1] = 0;
    out[2] = 1;  // offers 64 KB
    out[3] = 0;
    DWORD actual = 0;
    if (!RIL_IOControl(open, IOCTL_RIL_GETNEXTNOTIFICATION, NULL, 0, out.data(), (DWORD)out.size(), &actual)) return;
  }
}

Client OpenStanding(DWORD_PTR device, int index) {
  Client client;
  client.open = RIL_Open(device, 0, 0);
  std::u16string name = u"RILClientEvent_fuzz_";
  name.push_back(static_cast<char16_t>(u'0' + index));
  client.clientEvent = CreateEventW(NULL, TRUE, FALSE, name.c_str());
  WCHAR queueName[MAX_PATH] = {};
  DWORD actual = 0;
  if (!RIL_IOControl(client.open, IOCTL_RIL_INITNOTIFICATIONS,
                     reinterpret_cast<BYTE*>(const_cast<char16_t*>(name.c_str())),
                     static_cast<DWORD>((name.size() + 1) * sizeof(char16_t)), reinterpret_cast<BYTE*>(queueName),
                     sizeof(queueName), &actual)) {
    std::abort();
  }
  return client;
}

// At exit, before the statics of the driver and the simulated module are
// destroyed: the driver's threads would go on calling into them otherwise.
void StopDriver() {
  if (!g_harness || !g_harness->device) return;
  if (g_harness->transient.open) RIL_Close(g_harness->transient.open);
  if (g_harness->bare) RIL_Close(g_harness->bare);
  for (const Client& client : g_harness->standing) {
    if (client.open) RIL_Close(client.open);
  }
  RIL_Deinit(g_harness->device);
  g_harness->device = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::getenv("HANDSET_ROOT")) setenv("HANDSET_ROOT", "radiocore-fuzz-root-%p", 1);
  host::registry::Reset();
  std::string error;
  if (!host::registry::LoadText(kRegistry, &error)) std::abort();

  HANDLE presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
  g_harness = new Harness;
  // The driver starts on the real clock: its start-up gives its own threads
  // 10 s of handset time to start, which the fast clock would make a moment
  // of a loaded machine's time (the start-up then fails). Once it has
  // started, time runs 50 times as fast.
  g_harness->device = RIL_Init(u"Drivers\\Active\\01", NULL);
  if (!g_harness->device) std::abort();
  host::clock::SetScaled(50);
  CRilHandle* pDevice = reinterpret_cast<CRilHandle*>(g_harness->device);
  for (int i = 0; i < 2; ++i) g_harness->standing[i] = OpenStanding(g_harness->device, i);
  g_harness->bare = RIL_Open(g_harness->device, 0, 0);
  // The module attaches and the modem session comes up.
  SetEvent(presence);
  if (WaitForSingleObject(pDevice->GetInitEvent(), 600000) != WAIT_OBJECT_0 || !pDevice->IsModemInitialized())
    std::abort();
  g_harness->networkType = g_dwNetworkType.load();
  g_harness->features = g_dwDriverFeatures.load();
  // Registered after the boot, so that it runs before the destructors of the
  // statics the boot made.
  std::atexit(StopDriver);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  for (int op = 0; op < 48 && fdp.remaining_bytes() > 0; ++op) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        Ioctl(fdp);
        break;
      case 5:
      case 6:
        Fetch(fdp);
        break;
      case 7:
        OpenOrClose(fdp);
        break;
      case 8:
        Gates(fdp);
        break;
      default:
        Drain(fdp.ConsumeBool() ? g_harness->standing[0].open : g_harness->standing[1].open);
        break;
    }
  }
  // The next input starts from the booted state: gates back, awake, queues
  // taken, the transient client closed.
  g_dwNetworkType = g_harness->networkType;
  g_dwDriverFeatures = g_harness->features;
  if (gLastDeviceDx.load() != 0) {
    BYTE d0[4] = {0, 0, 0, 0};
    DWORD actual = 0;
    RIL_IOControl(g_harness->standing[0].open, 0x00321008u, NULL, 0, d0, sizeof(d0), &actual);
  }
  if (g_harness->transient.open) {
    FuzzedDataProvider none(nullptr, 0);
    OpenOrClose(none);
  }
  for (const Client& client : g_harness->standing) Drain(client.open);
  Drain(g_harness->bare);  // it may have been given a queue
  return 0;
}

// The module library "OrloApi.dll": every OrloApi function by name, the tool
// functions and the ordinal table the service programs import by. Each process
// loads its own instance, and each instance is one client of the module
// (clients.cpp): the calls made through it are its client's, and its callbacks
// are its own. The module's model (libOrloSim) is one for every instance.
#include <type_traits>

#include "host/module.h"
#include "host/usb.h"
#include "sim.h"
#include "tools.h"

using orlosim::Client;

extern "C" {
Client* OrloSimOpenClient();
void OrloSimCloseClient(Client* client);
Client* OrloSimClosedClient();
Client* OrloSimEnter(Client* client);
void OrloSimLeave(Client* previous);
void OrloSimModuleDetached();
host::usb::Device* OrloSim_UsbDevice();
}

namespace {

// This instance's client, from its load to its unload (DllMain). An instance
// that never hears its unload (the handset's exit) leaves its client open:
// nothing is waited for while the process ends. Once closed, a call through
// the instance (another module's detach) is an unconnected client's.
class Instance {
 public:
  Instance() : m_client(OrloSimOpenClient()) {}
  ~Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  Client* client() const { return m_client; }
  void Close() {
    if (m_closed) return;
    m_closed = true;
    OrloSimCloseClient(m_client);
    m_client = OrloSimClosedClient();
  }

 private:
  Client* m_client;
  bool m_closed = false;
};

Instance g_instance;

class CallerScope {
 public:
  CallerScope() : m_previous(OrloSimEnter(g_instance.client())) {}
  ~CallerScope() { OrloSimLeave(m_previous); }
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  Client* m_previous;
};

}  // namespace

// ---- The exports.
#define ORLOAPI_DECLARE_(Orlo, Member, Params) extern "C" ULONG OrloSim_##Orlo Params;
#define ORLOAPI_DECLARE_REG_(Method, Orlo, Member, Params, Log) ORLOAPI_DECLARE_(Orlo, Member, Params)
ORLO_BOUND_FUNCTIONS(ORLOAPI_DECLARE_)
ORLO_REGISTRATION_FUNCTIONS(ORLOAPI_DECLARE_REG_)
#define ORLOAPI_DECLARE_TOOL_(Ordinal, Name, Params) extern "C" ULONG OrloSimTool_##Name Params;
ORLO_TOOL_OWN_ORDINALS(ORLOAPI_DECLARE_TOOL_)

#define ORLOAPI_EXPORT_(Orlo, Member, Params)               \
  extern "C" ORLOSIM_EXPORT ULONG Orlo(VEK_PARAMS Params) { \
    CallerScope scope;                                      \
    return OrloSim_##Orlo(VEK_ARGS Params);                 \
  }
#define ORLOAPI_EXPORT_REG_(Method, Orlo, Member, Params, Log) ORLOAPI_EXPORT_(Orlo, Member, Params)
ORLO_BOUND_FUNCTIONS(ORLOAPI_EXPORT_)
ORLO_REGISTRATION_FUNCTIONS(ORLOAPI_EXPORT_REG_)
#define ORLOAPI_EXPORT_TOOL_(Ordinal, Name, Params)         \
  extern "C" ORLOSIM_EXPORT ULONG Name(VEK_PARAMS Params) { \
    CallerScope scope;                                      \
    return OrloSimTool_##Name(VEK_ARGS Params);             \
  }
ORLO_TOOL_OWN_ORDINALS(ORLOAPI_EXPORT_TOOL_)

// ---- The ordinal table the loader serves GetProcAddressW(MAKEINTRESOURCE(n)) from.
#define ORLOAPI_ORDINAL_ENTRY_(Ordinal, Name, Params) {Ordinal, #Name},
HR_MODULE_ORDINALS(ORLO_TOOL_ORDINALS(ORLOAPI_ORDINAL_ENTRY_));
#undef ORLOAPI_ORDINAL_ENTRY_

// An ordinal that names a bridge function is that very export: one signature.
#define ORLOAPI_SAME_TYPE_(Ordinal, Name, Params)                                        \
  static_assert(std::is_same_v<ULONG Params, orlosim::OrloFnType<OrloFn::Name>::Type>, \
                "ordinal " #Ordinal " has the signature of the bridge's " #Name);
ORLO_TOOL_SHARED_ORDINALS(ORLOAPI_SAME_TYPE_)
#undef ORLOAPI_SAME_TYPE_
#define ORLOAPI_SAME_BYNAME_TYPE_(Name, Params)                                          \
  static_assert(std::is_same_v<ULONG Params, orlosim::OrloFnType<OrloFn::Name>::Type>, \
                #Name " is bound by name with the bridge's signature");
ORLO_BY_NAME_FUNCTIONS(ORLOAPI_SAME_BYNAME_TYPE_)
#undef ORLOAPI_SAME_BYNAME_TYPE_

// The module on the USB bus (host/usb.h): one device whichever instance names it.
extern "C" ORLOSIM_EXPORT host::usb::Device* HrUsbSimulatedDevice() { return OrloSim_UsbDevice(); }

extern "C" ORLOSIM_EXPORT BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_DETACH) {
    OrloSimModuleDetached();
    // Nothing of this instance's client is called once it is unloaded.
    g_instance.Close();
  }
  return TRUE;
}

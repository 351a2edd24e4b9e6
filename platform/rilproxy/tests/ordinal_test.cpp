// The proxy's ordinal table: the ordinals the system's programs use reach the
// functions of those names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "host/rilproxy.h"
#include "rilproxy_test_util.h"
#include "windows.h"

namespace {

// Compares function addresses, so an entry that names the right function but points to another one
// fails. An ordinal is not the driver's function number: RIL_Dial is ordinal 34 but function 33,
// and RIL_GetSystemTime is ordinal 112 but function 115.
TEST(RilProxyOrdinals, TheProgramsOrdinalsReachTheirFunctions) {
  struct Case {
    WORD ordinal;
    FARPROC proc;
  };
  const Case cases[] = {
      {1, reinterpret_cast<FARPROC>(&RIL_Initialize)},
      {3, reinterpret_cast<FARPROC>(&RIL_Deinitialize)},
      {4, reinterpret_cast<FARPROC>(&RIL_EnableNotifications)},
      {5, reinterpret_cast<FARPROC>(&RIL_DisableNotifications)},
      {8, reinterpret_cast<FARPROC>(&RIL_GetSubscriberNumbers)},
      {16, reinterpret_cast<FARPROC>(&RIL_GetRegistrationStatus)},
      {32, reinterpret_cast<FARPROC>(&RIL_SendSupServiceData)},
      {33, reinterpret_cast<FARPROC>(&RIL_CancelSupServiceDataSession)},
      {34, reinterpret_cast<FARPROC>(&RIL_Dial)},
      {41, reinterpret_cast<FARPROC>(&RIL_GetCallList)},
      {85, reinterpret_cast<FARPROC>(&RIL_GetEquipmentState)},
      {86, reinterpret_cast<FARPROC>(&RIL_SetEquipmentState)},
      {102, reinterpret_cast<FARPROC>(&RIL_GetCostInfo)},
      {106, reinterpret_cast<FARPROC>(&RIL_DevSpecific)},
      {112, reinterpret_cast<FARPROC>(&RIL_GetSystemTime)},
      {134, reinterpret_cast<FARPROC>(&RIL_GetRadioPresence)},
      {151, reinterpret_cast<FARPROC>(&RIL_SendAKey)},
      {165, reinterpret_cast<FARPROC>(&RIL_DataDormant)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordinal);
    EXPECT_EQ(host::rilproxy::ProcByOrdinal(c.ordinal), c.proc);
  }
  // Gaps between used ordinals (2 lies between 1 and 3), the value after 165, and both ends of the
  // WORD range must give null rather than a neighbouring entry.
  for (WORD unused : {0, 2, 10, 43, 71, 103, 166, 0xFFFF}) {
    SCOPED_TRACE(unused);
    EXPECT_EQ(host::rilproxy::ProcByOrdinal(unused), nullptr);
  }
}

// Walks the whole table, where the test above takes samples. The count is exact, so adding or
// removing an entry means changing it here too.
TEST(RilProxyOrdinals, TheTableIsOrderedAndUnique) {
  size_t count = 0;
  const host::rilproxy::OrdinalEntry* table = host::rilproxy::Ordinals(&count);
  ASSERT_EQ(count, 69u);
  std::set<const void*> procs;
  std::set<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].name);
    if (i > 0) {
      // Strictly less, so this rules out a repeated ordinal as well as a wrong order.
      EXPECT_LT(table[i - 1].ordinal, table[i].ordinal);
    }
    EXPECT_EQ(std::strncmp(table[i].name, "RIL_", 4), 0);
    EXPECT_NE(table[i].proc, nullptr);
    procs.insert(reinterpret_cast<const void*>(table[i].proc));
    names.insert(table[i].name);
  }
  // A set drops duplicates, so two entries sharing a function would leave it smaller than the
  // table. The names are held as std::string to compare their text, not their addresses.
  EXPECT_EQ(procs.size(), count);
  EXPECT_EQ(names.size(), count);
}

// The module "ril.dll": every function of the table by its ordinal and by its
// name, each a call into the driver through the host layer's proxy.
using RilModuleTest = rilproxy_test::RilProxyTest;

// Looks up each table entry in the loaded module both ways, then runs a session using only
// pointers obtained from it.
TEST_F(RilModuleTest, EachFunctionByOrdinalAndByNameReachesTheProxy) {
  HMODULE ril = LoadLibraryW(u"ril.dll");
  ASSERT_NE(ril, nullptr) << GetLastError();
  size_t count = 0;
  const host::rilproxy::OrdinalEntry* table = host::rilproxy::Ordinals(&count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].name);
    const FARPROC byOrdinal = GetProcAddressW(ril, MAKEINTRESOURCEW(table[i].ordinal));
    EXPECT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal, GetProcAddress(ril, table[i].name));
  }
  // A second spelling, beside the RIL_Deinitialize that ordinal 3 stands for; the session below is
  // closed through it.
  EXPECT_NE(GetProcAddressW(ril, u"RIL_DeInitialize"), nullptr);
  EXPECT_EQ(GetProcAddressW(ril, MAKEINTRESOURCEW(2)), nullptr);
  // Read straight after the failed lookup, before another call can replace the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  // A session opened, used and closed through the module alone.
  auto initialize = reinterpret_cast<decltype(&RIL_Initialize)>(GetProcAddressW(ril, MAKEINTRESOURCEW(1)));
  auto dial = reinterpret_cast<decltype(&RIL_Dial)>(GetProcAddressW(ril, MAKEINTRESOURCEW(34)));
  auto devSpecific = reinterpret_cast<decltype(&RIL_DevSpecific)>(GetProcAddressW(ril, u"RIL_DevSpecific"));
  auto deinitialize = reinterpret_cast<decltype(&RIL_DeInitialize)>(GetProcAddressW(ril, u"RIL_DeInitialize"));
  HRIL hRil = nullptr;
  // An assertion, because the calls below need the session handle.
  ASSERT_EQ(initialize(1, &ResultCallback, &NotifyCallback, 0, 0, &hRil), S_OK);
  const HRESULT dialId = dial(hRil, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE);
  EXPECT_GT(dialId, 0);
  const BYTE bare[] = {46, 0, 0, 0};
  const HRESULT devId = devSpecific(hRil, bare, sizeof(bare));
  // The fake numbers its commands upwards, so the later request has the larger id.
  EXPECT_GT(devId, dialId);
  // The number is missing, so the call fails without a request; the count of two below depends on
  // that.
  EXPECT_EQ(dial(hRil, nullptr, RIL_CALLTYPE_VOICE, 0), E_INVALIDARG);  // refused by the proxy, as linked
  EXPECT_EQ(deinitialize(hRil), S_OK);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 0u);

  const std::vector<fakeril::Request> requests = Requests();
  // The fake does not log the notification calls, functions 4 and 5, so only the dial and the
  // device-specific command are left.
  ASSERT_EQ(requests.size(), 2u);
  // The code is 0x03000000 plus four times the function number: 4 * 33 is 0x84, and 4 * 105 is
  // 0x1A4.
  EXPECT_EQ(requests[0].code, 0x03000084u);  // function 33, the dial
  EXPECT_EQ(requests[1].code, 0x030001A4u);  // function 105, device-specific
  EXPECT_EQ(requests[1].input, std::vector<BYTE>(bare, bare + sizeof(bare)));
  // Last, since the function pointers taken from the module must not be called after it.
  FreeLibrary(ril);
}

}  // namespace

// The proxy's ordinal table: the ordinals the system's programs use reach the
// functions of those names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "host/rilproxy.h"

namespace {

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
  for (WORD unused : {0, 2, 10, 43, 71, 103, 166, 0xFFFF}) {
    SCOPED_TRACE(unused);
    EXPECT_EQ(host::rilproxy::ProcByOrdinal(unused), nullptr);
  }
}

TEST(RilProxyOrdinals, TheTableIsOrderedAndUnique) {
  size_t count = 0;
  const host::rilproxy::OrdinalEntry* table = host::rilproxy::Ordinals(&count);
  ASSERT_EQ(count, 69u);
  std::set<const void*> procs;
  std::set<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].name);
    if (i > 0) {
      EXPECT_LT(table[i - 1].ordinal, table[i].ordinal);
    }
    EXPECT_EQ(std::strncmp(table[i].name, "RIL_", 4), 0);
    EXPECT_NE(table[i].proc, nullptr);
    procs.insert(reinterpret_cast<const void*>(table[i].proc));
    names.insert(table[i].name);
  }
  EXPECT_EQ(procs.size(), count);
  EXPECT_EQ(names.size(), count);
}

}  // namespace

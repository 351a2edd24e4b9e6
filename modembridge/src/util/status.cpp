// MapOrloStatus: folds OrloApi's status numbers into the few VEK_RCODE values
// the driver tells apart.
#include <array>
#include <initializer_list>
#include <utility>

#include "commonkit.h"
#include "vekstatus.h"

namespace {

// A table of `N` entries of `fill`, with the given {index, value} exceptions.
template <std::size_t N>
constexpr std::array<DWORD, N> MakeTable(DWORD fill, std::initializer_list<std::pair<std::size_t, DWORD>> named) {
  // Entries are filled first and the exceptions written over them, so a repeated index takes its
  // last value. The tables are constexpr, so an index of `N` or more stops the build.
  std::array<DWORD, N> table{};
  for (DWORD& entry : table) entry = fill;
  for (const auto& [index, value] : named) table[index] = value;
  return table;
}

// Outside statuses 0..29.
constexpr auto kTable1 = MakeTable<30>(VEK_RCODE_FAILED, {{0, VEK_RCODE_OK}, {5, VEK_RCODE_BUFFER_TOO_SMALL},
                                                          {15, VEK_RCODE_ORLO_15}});
// Outside statuses 1001..1083.
constexpr auto kTable2 =
    MakeTable<83>(VEK_RCODE_FAILED, {{1025 - 1001, VEK_RCODE_NOT_APPLICABLE}, {1026 - 1001, VEK_RCODE_NO_EFFECT}});
// Outside statuses 62441..62445.
constexpr auto kTable3 = MakeTable<5>(VEK_RCODE_FAILED, {});

// These pin both the offsets and the numeric result codes: status 1025 must sit at 1025 - 1001 =
// 24. Renumbering a code breaks the build here.
static_assert(kTable1[0] == 0 && kTable1[5] == 2 && kTable1[15] == 7 && kTable1[29] == 5, "table 1");
static_assert(kTable2[24] == 1 && kTable2[25] == 600 && kTable2[82] == 5, "table 2");

}  // namespace

// Each row holds the first status, the count and the entries. The three ranges do not overlap, so
// their order does not affect the result.
const OrloStatusTable OrloStatusMap[3] = {
    {62441, static_cast<ULONG>(kTable3.size()), kTable3.data()},
    {1001, static_cast<ULONG>(kTable2.size()), kTable2.data()},
    {0, static_cast<ULONG>(kTable1.size()), kTable1.data()},
};

VEK_RCODE MapOrloStatus(ULONG status) {
  if (status != 0) {
    KW_LOG_HERE();
    LogW(u"Got OrloAPI error = %d", status);
  }
  for (const OrloStatusTable& table : OrloStatusMap) {
    // The first test keeps the unsigned subtraction from wrapping. Status 1026 gives index 25,
    // VEK_RCODE_NO_EFFECT; 1084 gives 83, which is past the table.
    if (status >= table.first && status - table.first < table.count) {
      return static_cast<VEK_RCODE>(table.entries[status - table.first]);
    }
  }
  KWLOG_C(u"Out of range uError = %d", status);
  return VEK_RCODE_FAILED;
}

// The operator-name table. Its rows are carrier data: a product build
// replaces them with the carriers it ships for. The rows here are the
// networks the test equipment and the simulated module announce.
#include "operatornames.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr OPERATORNAMEROW kOperatorNames[] = {
    {101, "Test PLMN 1-1", "XX"},
    {102, "Test PLMN 1-2", "XX"},
    {31015, "Orlo Net", "US"},
    {99999, "Test PLMN 999-99", "XX"},
};

constexpr bool IsSorted() {
  for (size_t i = 1; i < std::size(kOperatorNames); ++i)
    if (kOperatorNames[i - 1].dwKey >= kOperatorNames[i].dwKey) return false;
  return true;
}
static_assert(IsSorted(), "the operator-name table is searched by key: keep it sorted and unique");

}  // namespace

const OPERATORNAMEROW* GetOperatorNameTable(size_t* pcRows) {
  if (pcRows) *pcRows = std::size(kOperatorNames);
  return kOperatorNames;
}

const OPERATORNAMEROW* FindOperatorName(DWORD dwKey) {
  const OPERATORNAMEROW* pEnd = std::end(kOperatorNames);
  const OPERATORNAMEROW* pRow = std::lower_bound(
      std::begin(kOperatorNames), pEnd, dwKey, [](const OPERATORNAMEROW& row, DWORD key) { return row.dwKey < key; });
  return (pRow != pEnd && pRow->dwKey == dwKey) ? pRow : NULL;
}

// The host's records of what programs asked (start records, shell requests):
// each keeps its newest entries only, so that a handset that runs for months
// keeps them at a fixed size.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace host {

inline constexpr size_t kHistoryKept = 256;

// Appends `record`, dropping the oldest so that at most `kept` stay.
template <typename Record>
void KeepNewest(std::vector<Record>& history, Record record, size_t kept = kHistoryKept) {
  if (kept == 0) return;
  if (history.size() >= kept) history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kept - 1));
  history.push_back(std::move(record));
}

}  // namespace host

// The process's one registry: its tree, the open key handles and the backing file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "tree.h"

namespace host::registry::detail {

struct State {
  // Guards every member. Lock order: taken after Persist::mutex when both are held;
  // nothing else is taken while it is held.
  std::mutex mutex;
  Tree tree;
  // Open handles. Numbers are never reused, so a closed handle stays invalid.
  std::unordered_map<uintptr_t, std::shared_ptr<Key>> handles;
  uintptr_t nextHandle = 0x10000;
  // Counts changes; the backing file is current when it holds this generation.
  uint64_t generation = 1;
  std::string backingFile;
  uint64_t backingEpoch = 0;  // bumped when the backing file is set or forgotten
  // Values a test hides from readers (HideValue): the folded path of the key
  // from its root's name, a '\\', the folded value name.
  std::set<std::u16string> hidden;
};

// The registry of this process (created on first use, never destroyed, so that
// threads still running at exit find it).
State& GetState();

// Brings the backing file up to date with the tree when one is set and it is not
// current. Called after every change with no lock held. True when the file is
// current (or none is set). A failure is reported on stderr once, until a write
// succeeds again.
bool WriteThrough(std::string* error = nullptr);

}  // namespace host::registry::detail

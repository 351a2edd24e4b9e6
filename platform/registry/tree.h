// The registry tree: keys with their subkeys and typed values.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace host::registry::detail {

// Deepest key below a root.
inline constexpr size_t kMaxDepth = 512;

struct Value {
  std::u16string name;    // as created
  std::u16string folded;  // sort and look-up key
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct Key : std::enable_shared_from_this<Key> {
  std::u16string name;
  std::u16string folded;
  Key* parent = nullptr;  // nullptr for a root and for a deleted key
  bool deleted = false;   // set when the key leaves the tree; its handles answer ERROR_KEY_DELETED
  size_t depth = 0;       // 0 for a root
  std::vector<std::shared_ptr<Key>> subkeys;  // sorted by folded name
  std::vector<Value> values;                  // sorted by folded name

  Key* FindSubkey(std::u16string_view foldedName) const;
  // Adds a subkey; the caller has checked that none of that name exists.
  Key* AddSubkey(std::u16string_view name);
  // Detaches the subkey and marks it and everything below it deleted.
  bool RemoveSubkey(std::u16string_view foldedName);

  const Value* FindValue(std::u16string_view foldedName) const;
  // Adds or replaces a value.
  void SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
  bool RemoveValue(std::u16string_view foldedName);
};

// Marks a key and its whole subtree deleted.
void MarkDeleted(Key& key);

struct RootInfo {
  uintptr_t handle;  // the predefined HKEY's value
  const char* name;  // its name in the text form
};
inline constexpr std::array<RootInfo, 4> kRoots = {{
    {static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000u))), "HKEY_CLASSES_ROOT"},
    {static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u))), "HKEY_CURRENT_USER"},
    {static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u))), "HKEY_LOCAL_MACHINE"},
    {static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(0x80000003u))), "HKEY_USERS"},
}};

// The four roots of one registry.
struct Tree {
  std::array<std::shared_ptr<Key>, kRoots.size()> roots;
  Tree();
};

// Index into kRoots of a predefined handle value, or -1.
int RootIndex(uintptr_t handle);

}  // namespace host::registry::detail

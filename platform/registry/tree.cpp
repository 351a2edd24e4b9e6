// The registry tree: keys with their subkeys and typed values.
#include "tree.h"

#include <algorithm>

#include "names.h"

namespace host::registry::detail {

namespace {

// Keeps each key's subkeys and values in vectors sorted by folded name, so look-up, insertion and
// removal share one binary search. The Find and Remove methods expect a name that is already
// folded, while AddSubkey and SetValue take the name as given and fold it themselves. A parent
// owns its subkeys through shared_ptr and a subkey points back with a raw pointer, which
// MarkDeleted clears when a subtree leaves the tree.
template <typename Vec, typename Get>
auto LowerBound(Vec& items, std::u16string_view folded, Get get) {
  // Yields the first item not below the name. That may be the end or a larger name, so callers
  // still compare for equality; when the name is absent it is also the place to insert.
  return std::lower_bound(items.begin(), items.end(), folded,
                          [&](const auto& item, std::u16string_view f) { return get(item) < f; });
}

const std::u16string& KeyFolded(const std::shared_ptr<Key>& key) { return key->folded; }
const std::u16string& ValueFolded(const Value& value) { return value.folded; }

}  // namespace

Key* Key::FindSubkey(std::u16string_view foldedName) const {
  auto it = LowerBound(subkeys, foldedName, KeyFolded);
  return (it != subkeys.end() && (*it)->folded == foldedName) ? it->get() : nullptr;
}

Key* Key::AddSubkey(std::u16string_view keyName) {
  auto key = std::make_shared<Key>();
  key->name = std::u16string(keyName);
  key->folded = Fold(keyName);
  key->parent = this;
  key->depth = depth + 1;
  auto it = LowerBound(subkeys, key->folded, KeyFolded);
  // Inserting at the lower bound keeps the order. A duplicate would land in front of the existing
  // key and hide it from FindSubkey.
  return subkeys.insert(it, std::move(key))->get();
}

bool Key::RemoveSubkey(std::u16string_view foldedName) {
  auto it = LowerBound(subkeys, foldedName, KeyFolded);
  if (it == subkeys.end() || (*it)->folded != foldedName) return false;
  // Holds a reference across the erase, so the key is still alive for MarkDeleted even if the tree
  // had the last one.
  std::shared_ptr<Key> removed = std::move(*it);
  subkeys.erase(it);
  MarkDeleted(*removed);
  return true;
}

const Value* Key::FindValue(std::u16string_view foldedName) const {
  auto it = LowerBound(values, foldedName, ValueFolded);
  // Points into the vector, so adding or removing a value can invalidate it.
  return (it != values.end() && it->folded == foldedName) ? &*it : nullptr;
}

void Key::SetValue(std::u16string_view valueName, DWORD type, std::vector<BYTE> data) {
  std::u16string folded = Fold(valueName);
  auto it = LowerBound(values, folded, ValueFolded);
  if (it != values.end() && it->folded == folded) {
    it->type = type;  // the name keeps the case it was created with
    it->data = std::move(data);
    return;
  }
  Value value;
  value.name = std::u16string(valueName);
  value.folded = std::move(folded);
  value.type = type;
  value.data = std::move(data);
  values.insert(it, std::move(value));
}

bool Key::RemoveValue(std::u16string_view foldedName) {
  auto it = LowerBound(values, foldedName, ValueFolded);
  if (it == values.end() || it->folded != foldedName) return false;
  values.erase(it);
  return true;
}

void MarkDeleted(Key& key) {
  // Depth is bounded by kMaxDepth, so the recursion is too.
  // A deleted key keeps nothing: handles to keys below it hold those keys themselves.
  key.deleted = true;
  // A handle can keep this key alive longer than its parent, so the raw pointer must not stay.
  key.parent = nullptr;
  key.values.clear();
  std::vector<std::shared_ptr<Key>> subkeys = std::move(key.subkeys);
  key.subkeys.clear();
  for (auto& sub : subkeys) MarkDeleted(*sub);
}

Tree::Tree() {
  for (size_t i = 0; i < roots.size(); ++i) {
    roots[i] = std::make_shared<Key>();
    std::string name = kRoots[i].name;
    roots[i]->name.assign(name.begin(), name.end());
    roots[i]->folded = Fold(roots[i]->name);
  }
}

int RootIndex(uintptr_t handle) {
  for (size_t i = 0; i < kRoots.size(); ++i) {
    if (kRoots[i].handle == handle) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace host::registry::detail

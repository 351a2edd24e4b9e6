// Whole-subtree operations: CopyRegKey, DeleteRegKey, RenameRegKey.
#include "kw_registry.h"
#include "reg_path.h"

namespace {

constexpr DWORD kAllAccess = 0xF003F;

struct TreePaths {
  WCHAR szBase[KW_REG_MAX_PATH + 1];
  WCHAR szFrom[KW_REG_MAX_PATH + 1];
  WCHAR szTo[KW_REG_MAX_PATH + 1];
};

// Base is the maker root when asked, else the caller's (NULL: the root itself).
bool BuildPaths(TreePaths& paths, LPCWSTR pszBase, LPCWSTR pszFrom, LPCWSTR pszTo, int bUseMakerRoot) {
  const LPCWSTR pszTheBase = bUseMakerRoot ? KW_MAKER_ROOT : pszBase;
  if (!kwreg::JoinPath(paths.szBase, KW_REG_MAX_PATH + 1, pszTheBase, nullptr)) return false;
  if (!kwreg::JoinPath(paths.szFrom, KW_REG_MAX_PATH + 1, pszTheBase, pszFrom)) return false;
  if (pszTo != nullptr && !kwreg::JoinPath(paths.szTo, KW_REG_MAX_PATH + 1, pszTheBase, pszTo)) return false;
  return true;
}

// Opens base and base\from, creates base\to and copies the subtree.
// Returns 0, an open error, or -1 when the target cannot be made or filled.
LONG CopyTree(HKEY hRoot, const TreePaths& paths, KW_RegistryKey& baseKey) {
  LONG lResult = baseKey.OpenKey(hRoot, paths.szBase[0] ? paths.szBase : nullptr, kAllAccess);
  if (lResult != ERROR_SUCCESS) return lResult;
  KW_RegistryKey source;
  lResult = source.OpenKey(hRoot, paths.szFrom, kAllAccess);
  if (lResult != ERROR_SUCCESS) return lResult;
  // A target inside the source would grow while it is copied.
  if (kwreg::IsSameOrBelow(paths.szTo, paths.szFrom)) return KW_REG_BAD_PATH;
  KW_RegistryKey target;
  if (target.CreateKey(hRoot, paths.szTo, kAllAccess, nullptr) != ERROR_SUCCESS) return KW_REG_BAD_PATH;
  return source.Duplicate(target) ? ERROR_SUCCESS : KW_REG_BAD_PATH;
}

}  // namespace

LONG CopyRegKey(HKEY hRoot, LPCWSTR pszBase, LPCWSTR pszFrom, LPCWSTR pszTo, int bUseMakerRoot) {
  if (pszFrom == nullptr || pszTo == nullptr) return KW_REG_NULL_NAME;
  TreePaths paths;
  if (!BuildPaths(paths, pszBase, pszFrom, pszTo, bUseMakerRoot)) return ERROR_INVALID_PARAMETER;
  KW_RegistryKey baseKey;
  return CopyTree(hRoot, paths, baseKey);
}

LONG DeleteRegKey(HKEY hRoot, LPCWSTR pszBase, LPCWSTR pszKey, int bUseMakerRoot) {
  if (pszKey == nullptr) return KW_REG_NULL_NAME;
  if (pszKey[0] == u'\0') return ERROR_INVALID_PARAMETER;  // never the base itself
  TreePaths paths;
  if (!BuildPaths(paths, pszBase, pszKey, nullptr, bUseMakerRoot)) return ERROR_INVALID_PARAMETER;
  KW_RegistryKey baseKey;
  LONG lResult = baseKey.OpenKey(hRoot, paths.szBase[0] ? paths.szBase : nullptr, kAllAccess);
  if (lResult != ERROR_SUCCESS) return lResult;
  {
    KW_RegistryKey key;
    lResult = key.OpenKey(hRoot, paths.szFrom, kAllAccess);
    if (lResult != ERROR_SUCCESS) return lResult;
  }
  return baseKey.RecurseDeleteKey(pszKey);
}

LONG RenameRegKey(HKEY hRoot, LPCWSTR pszBase, LPCWSTR pszFrom, LPCWSTR pszTo, int bUseMakerRoot) {
  if (pszFrom == nullptr || pszTo == nullptr) return KW_REG_NULL_NAME;
  TreePaths paths;
  if (!BuildPaths(paths, pszBase, pszFrom, pszTo, bUseMakerRoot)) return ERROR_INVALID_PARAMETER;
  KW_RegistryKey baseKey;
  const LONG lResult = CopyTree(hRoot, paths, baseKey);
  if (lResult == ERROR_SUCCESS) {
    baseKey.RecurseDeleteKey(pszFrom);
    return ERROR_SUCCESS;
  }
  // Remove a partial target, but only one this call may have made.
  if (lResult == KW_REG_BAD_PATH && baseKey.IsOpen() && !kwreg::IsSameOrBelow(paths.szTo, paths.szFrom))
    baseKey.RecurseDeleteKey(pszTo);
  return lResult;
}

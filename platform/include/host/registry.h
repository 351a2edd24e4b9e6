// Host control of the registry: loading the handset's configuration, the file
// every change is written through to, and a clean tree for tests.
//
// The text form (UTF-8; lines end with LF, a CR before it is ignored):
//
//   HandsetRegistry 1
//   ; a comment: a line whose first non-blank character is ';'
//
//   [HKEY_LOCAL_MACHINE\Drivers\Builtin\RIL]
//   @="default value"
//   "Dll"="radiocore.dll"
//   "Index"=dword:00000001
//   "Raw"=hex:01,02,ff
//   "List"=multi_sz:"COM1:","COM2:"
//   "Path"=expand_sz:"%ROOT%\\Windows"
//   "Odd"=hex(4):01,02
//
// - The first line is the header "HandsetRegistry 1" (a UTF-8 byte order mark
//   before it is allowed). Blank lines and comment lines may appear anywhere after it.
// - A section line names a key by its full path, starting with one of the roots
//   HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS. The key
//   (and every key above it) exists after loading, even with no values. A key may
//   have several sections; a value may be given only once per key.
// - A value line is `"Name"=data` or `@=data` (the default value), inside a
//   section. After the data only blanks or a ';' comment may follow.
// - Data forms and the bytes they stand for:
//     "text"              REG_SZ: UTF-16 text and its terminator
//     expand_sz:"text"    REG_EXPAND_SZ: likewise
//     multi_sz:"a","b"    REG_MULTI_SZ: each text with its terminator, then one
//                         more terminator; `multi_sz:` alone is the empty list
//                         (one terminator). Items cannot be empty.
//     dword:0000001f      REG_DWORD: 1 to 8 hex digits, 4 bytes little-endian
//     hex:01,02           REG_BINARY: the bytes; `hex:` alone is no bytes
//     hex(N):01,02        type N (hex digits) with exactly these bytes
// - Quoted text (names and data) escapes \\ \" \n \r \t, and \xHH for other
//   control characters; every other character is itself, in UTF-8.
// - A hex or multi_sz list may continue on the next line: the line ends with
//   ",\" and the next line carries on (its leading blanks are skipped).
//
// Dump writes every key (roots only when they hold values), depth first with
// subkeys and values sorted as enumeration gives them. A value whose bytes do
// not have the canonical form of its type (a REG_SZ without terminator, with an
// embedded NUL or an unpaired surrogate, a REG_DWORD that is not 4 bytes, ...)
// is written as hex(N) so that every value goes through the file unchanged.
#pragma once

#include <string>

namespace host::registry {

// Replaces the whole tree with the contents of the file. A file that cannot be
// read or is malformed is refused whole: the registry is left unchanged, false is
// returned and *error (when given) names the file, the line and what is wrong.
// Handles open on the former tree answer ERROR_KEY_DELETED. When a backing file
// is set, the new tree is written to it.
bool Load(const std::string& path, std::string* error);

// The same from text in memory ("<text>" stands for the file name in errors).
bool LoadText(const std::string& text, std::string* error);

// From now on every change (key created or deleted, value set or deleted, Load)
// is written to `path` before the call that made it returns: the whole tree is
// written to a temporary file beside it, synced and renamed over it, so that the
// file always holds one complete registry. The current tree is written at once;
// false (and *error) when that fails, the path is kept all the same and later
// changes retry. A write that fails is reported on stderr once (until a write
// succeeds again); the change in memory stands. An empty path stops writing through.
bool SetBackingFile(const std::string& path, std::string* error = nullptr);

// The backing file, empty when none is set.
std::string BackingFile();

// Writes the tree to `path` the same atomic way.
bool Save(const std::string& path, std::string* error = nullptr);

// Empties the tree, invalidates every open key handle (they answer
// ERROR_INVALID_HANDLE) and forgets the backing file without writing it, as when
// the handset process stops. For tests.
void Reset();

// The tree in the text form above.
std::string Dump();

// For tests: while hidden, a value reads as missing (RegQueryValueExW answers
// ERROR_FILE_NOT_FOUND) though it is still written, enumerated and deleted as
// usual; shown again, it reads as it was last written. `keyPath` names the key
// from its root ("HKEY_CURRENT_USER\\Software\\Halvard Inc"); names are
// compared without case. The hiding outlasts Load and LoadText; Reset shows
// every value again.
void HideValue(const std::u16string& keyPath, const std::u16string& name, bool hidden);

}  // namespace host::registry

// Write-through to the backing file: every change is on disk when its call
// returns, so a stop without saving loses nothing.
#include <filesystem>
#include <functional>

#include "registry_test_util.h"

namespace regtest {
namespace {

using RegistryPersistTest = RegistryTest;

// Makes changes of several kinds with a backing file set, drops the tree in memory without saving,
// then loads the file and checks that each change is there. Deletions count as changes too: what
// was removed must not come back.
TEST_F(RegistryPersistTest, CrashStyleStopLosesNothing) {
  std::string file = Path("handset.reg");
  std::string error;
  ASSERT_TRUE(host::registry::SetBackingFile(file, &error)) << error;
  EXPECT_EQ(host::registry::BackingFile(), file);

  HKEY ril = Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL");
  ASSERT_EQ(SetDword(ril, u"NetworkType", 2), ERROR_SUCCESS);
  ASSERT_EQ(Set(ril, u"List", REG_MULTI_SZ, MultiBytes({u"911", u"*911", u"#911"})), ERROR_SUCCESS);
  // The quotes and the non-ASCII letter check that text survives being written to the file and
  // parsed again.
  ASSERT_EQ(SetSz(ril, u"Name", u"caf\u00E9 \"x\""), ERROR_SUCCESS);
  // A value with no data must come back as an existing empty value, not as a missing one.
  ASSERT_EQ(Set(ril, u"Blob", REG_BINARY, {}), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(ril, u"Temp", u"gone soon"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(ril, u"Temp"), ERROR_SUCCESS);
  // This key holds no values, so it can only return if the file records keys for their own sake.
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\QDL\\LastActive"));
  HKEY doomed = Create(HKEY_CURRENT_USER, u"Doomed\\Child");
  ASSERT_EQ(SetDword(doomed, u"V", 1), ERROR_SUCCESS);
  // Deleting "Doomed" succeeds although it has a subkey with a value and a handle to that subkey
  // is still open. The handle is closed afterwards as usual.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Doomed"), ERROR_SUCCESS);
  RegCloseKey(doomed);
  // The last change: overwrite a value.
  ASSERT_EQ(SetDword(ril, u"NetworkType", 1), ERROR_SUCCESS);
  RegCloseKey(ril);

  // The process stops: no Save, no flush.
  host::registry::Reset();
  EXPECT_EQ(host::registry::BackingFile(), "");
  HKEY none = nullptr;
  // Proves that the tree in memory is gone, so whatever is found after the load came from the
  // file.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", 0, 0, &none), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(host::registry::Load(file, &error)) << error;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", 0, 0, &ril), ERROR_SUCCESS);
  EXPECT_EQ(Read(ril, u"NetworkType").data, DwordBytes(1));
  EXPECT_EQ(Read(ril, u"List").data, MultiBytes({u"911", u"*911", u"#911"}));
  EXPECT_EQ(Read(ril, u"Name").data, SzBytes(u"caf\u00E9 \"x\""));
  // The return code and type are checked as well, because a failed Read also leaves the data
  // empty.
  ReadResult blob = Read(ril, u"Blob");
  EXPECT_EQ(blob.rc, ERROR_SUCCESS);
  EXPECT_EQ(blob.type, static_cast<DWORD>(REG_BINARY));
  EXPECT_TRUE(blob.data.empty());
  EXPECT_EQ(Read(ril, u"Temp").rc, ERROR_FILE_NOT_FOUND);
  RegCloseKey(ril);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\QDL\\LastActive", 0, 0, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Doomed", 0, 0, &key), ERROR_FILE_NOT_FOUND);
}

// Runs one change after another and compares the file with the tree after each. The steps build on
// each other: the replaced and deleted value is the one set earlier, and the deleted key is the
// one the first step created, so their order matters.
TEST_F(RegistryPersistTest, EveryKindOfChangeIsInTheFileWhenTheCallReturns) {
  std::string file = Path("handset.reg");
  // Created before the backing file is set, so the first comparison covers a tree that already had
  // content.
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Base");
  ASSERT_TRUE(host::registry::SetBackingFile(file));
  EXPECT_EQ(ReadFileText(file), host::registry::Dump());  // written at once

  // A null in either text field skips that check. The replace step sets "v" but looks for "V" in
  // the file, since a value keeps the spelling it was first given.
  struct Step {
    const char* label;
    // The lambdas run when the loop calls them, not when the table is built, so each change
    // happens just before its own checks.
    std::function<LONG()> change;
    const char* inFile;     // a line the file holds afterwards
    const char* notInFile;  // a line it no longer holds
  } steps[] = {
      {"create key", [&] {
         HKEY k = nullptr;
         LONG rc = RegCreateKeyExW(key, u"Sub", 0, nullptr, 0, 0, nullptr, &k, nullptr);
         RegCloseKey(k);
         return rc;
       },
       "[HKEY_LOCAL_MACHINE\\Base\\Sub]", nullptr},
      {"set value", [&] { return SetDword(key, u"V", 0x1F); }, "\"V\"=dword:0000001f", nullptr},
      {"replace value", [&] { return SetSz(key, u"v", u"text"); }, "\"V\"=\"text\"", "\"V\"=dword:0000001f"},
      {"set default value", [&] { return SetSz(key, nullptr, u"d"); }, "@=\"d\"", nullptr},
      {"delete value", [&] { return RegDeleteValueW(key, u"V"); }, nullptr, "\"V\"=\"text\""},
      {"delete key", [&] { return RegDeleteKeyW(key, u"Sub"); }, nullptr, "[HKEY_LOCAL_MACHINE\\Base\\Sub]"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    ASSERT_EQ(step.change(), ERROR_SUCCESS);
    std::string text = ReadFileText(file);
    EXPECT_EQ(text, host::registry::Dump());
    if (step.inFile) {
      // The added newline makes the match run to the end of a line, so a longer line that merely
      // starts this way does not count.
      EXPECT_NE(text.find(std::string(step.inFile) + "\n"), std::string::npos) << text;
    }
    if (step.notInFile) {
      EXPECT_EQ(text.find(std::string(step.notInFile) + "\n"), std::string::npos) << text;
    }
    // No sibling file with this suffix may remain once the call has returned.
    EXPECT_FALSE(FileExists(file + ".tmp"));
  }
  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Reset empties the tree and lets go of the file without writing the empty tree to it. The change
// made afterwards stays in memory only, so the file still holds the earlier text.
TEST_F(RegistryPersistTest, ResetDoesNotTouchTheBackingFile) {
  std::string file = Path("handset.reg");
  ASSERT_TRUE(host::registry::SetBackingFile(file));
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"V", 3), ERROR_SUCCESS);
  std::string saved = ReadFileText(file);
  host::registry::Reset();
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"Other", 4), ERROR_SUCCESS);
  EXPECT_EQ(ReadFileText(file), saved);
}

// Loading replaces the tree, and that counts as a change to write through. The search for the key
// is needed besides the comparison, which would also pass if file and dump both lacked it.
TEST_F(RegistryPersistTest, LoadWritesTheNewTreeToTheBackingFile) {
  std::string file = Path("handset.reg");
  ASSERT_TRUE(host::registry::SetBackingFile(file));
  std::string error;
  ASSERT_TRUE(host::registry::LoadText("HandsetRegistry 1\n[HKEY_CURRENT_USER\\Loaded]\n", &error)) << error;
  EXPECT_EQ(ReadFileText(file), host::registry::Dump());
  EXPECT_NE(ReadFileText(file).find("[HKEY_CURRENT_USER\\Loaded]"), std::string::npos);
}

// The folder is removed after the path was accepted, which makes the later writes fail. The
// setters still answer success, the flush answers ERROR_CANTWRITE, and the three calls together
// print one message.
TEST_F(RegistryPersistTest, AFailedWriteIsReportedOnceAndTheChangeStands) {
  std::string folder = Path("gone");
  // The folder has to exist at first, because setting the backing file writes to it at once and
  // fails if it cannot.
  std::filesystem::create_directory(folder);
  std::string file = folder + "/handset.reg";
  ASSERT_TRUE(host::registry::SetBackingFile(file));
  std::filesystem::remove_all(folder);

  testing::internal::CaptureStderr();
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"First", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"Second", 2), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_CANTWRITE);
  std::string output = testing::internal::GetCapturedStderr();
  // The second search starts one character further on, so finding nothing there proves that the
  // message was printed once.
  size_t first = output.find("not saved");
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find("not saved", first + 1), std::string::npos) << output;
  EXPECT_NE(output.find(file), std::string::npos) << output;

  // The changes stand in memory...
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, u"First").data, DwordBytes(1));
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, u"Second").data, DwordBytes(2));

  // ...and reach the file as soon as it can be written again.
  std::filesystem::create_directory(folder);
  // Captured only to keep any message out of the test output; the text is dropped. The earlier
  // capture had to be collected first, as googletest allows one stderr capture at a time.
  testing::internal::CaptureStderr();
  // The flush brings over both values that missed the file, not just the latest one.
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  testing::internal::GetCapturedStderr();
  host::registry::Reset();
  std::string error;
  ASSERT_TRUE(host::registry::Load(file, &error)) << error;
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, u"First").data, DwordBytes(1));
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, u"Second").data, DwordBytes(2));
}

TEST_F(RegistryPersistTest, UnwritablePathsAreReported) {
  std::string error;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(host::registry::SetBackingFile(Path("no/such/folder/handset.reg"), &error));
  testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
  // Cleared so that the check after Save cannot pass on the text left by the call before.
  error.clear();
  EXPECT_FALSE(host::registry::Save(Path("no/such/folder/copy.reg"), &error));
  EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
  // An empty path stops the writing through.
  EXPECT_TRUE(host::registry::SetBackingFile(""));
  // With no backing file there is nothing to write, so the flush succeeds even after the failed
  // attempt above.
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

// Save works without a backing file. The dump is taken before Reset, and comparing it with the
// dump after loading covers the whole tree rather than single values.
TEST_F(RegistryPersistTest, SaveWritesALoadableCopy) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\RIL");
  ASSERT_EQ(SetSz(key, u"Dll", u"radiocore.dll"), ERROR_SUCCESS);
  RegCloseKey(key);
  std::string copy = Path("copy.reg");
  ASSERT_TRUE(host::registry::Save(copy));
  std::string before = host::registry::Dump();
  host::registry::Reset();
  std::string error;
  ASSERT_TRUE(host::registry::Load(copy, &error)) << error;
  EXPECT_EQ(host::registry::Dump(), before);
}

}  // namespace
}  // namespace regtest

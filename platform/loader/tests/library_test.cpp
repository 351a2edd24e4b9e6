// LoadLibraryW/ExW, FreeLibrary, GetModuleHandleW, GetModuleFileNameW and the
// DllMain hooks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loader_test_support.h"

using namespace loader_test;

namespace {

// These tests drive the loader through its Win32 calls and judge it by the handles, last-error
// values and reference counts that come back. Counters exported by the test modules show when
// DllMain ran, and a PinnedModule keeps such a module mapped so that they can be read after the
// loader has let it go. The loaded modules, the program name and the module folder belong to the
// whole process, so a test frees what it loads and puts settings back; some tests start by
// asserting that LoaderTables is not loaded. The exit test runs in a child process because it has
// to end one.
std::u16string FileNameOf(HMODULE module) {
  WCHAR buffer[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
  return std::u16string(buffer, length);
}

TEST(LoaderLibrary, LoadsByNameWithoutCaseAndWithOrWithoutDll) {
  const HMODULE first = LoadLibraryW(u"LoaderTables.dll");
  ASSERT_NE(first, nullptr);
  const std::u16string names[] = {u"LoaderTables", u"loadertables.dll", u"LOADERTABLES.DLL", u"LoaderTables.Dll",
                                  u"lOaDeRtAbLeS"};
  // The first load holds one reference and the five spellings add one each, so the count reaches 6
  // and the loop at the end has to free six times before the name is unknown again.
  unsigned expectedRefs = 1;
  for (const std::u16string& name : names) {
    // Narrowing each UTF-16 unit to a char loses nothing here, as the names are plain ASCII.
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(LoadLibraryW(name.c_str()), first);
    EXPECT_EQ(host::loader::ModuleReferenceCount(first), ++expectedRefs);
  }
  // The module keeps the folder's spelling of its name.
  EXPECT_EQ(FileNameOf(first), u"\\Windows\\LoaderTables.dll");
  for (unsigned i = 0; i < expectedRefs; ++i) EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(host::loader::ModuleReferenceCount(first), 0u);
  EXPECT_EQ(GetModuleHandleW(u"LoaderTables"), nullptr);
}

TEST(LoaderLibrary, RefusesNamesWithAPathOrDots) {
  // Separators of both kinds, a drive prefix, a wildcard, a control character and a double dot
  // inside a name are all refused in the same way as a module that does not exist. ".dll" has
  // nothing left once its suffix is taken off.
  const std::u16string names[] = {u"",
                                  u"..",
                                  u"..\\LoaderTables.dll",
                                  u"../LoaderTables.dll",
                                  u"sub\\LoaderTables.dll",
                                  u"sub/LoaderTables",
                                  u"\\Windows\\LoaderTables.dll",
                                  u"/tmp/LoaderTables.so",
                                  u"C:LoaderTables.dll",
                                  u"Loader..Tables",
                                  u".dll",
                                  u"LoaderTables.dll\\",
                                  u"LoaderTables*",
                                  u"Loader\tTables"};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    // Cleared before each call, because the previous iteration left the very error that is
    // expected and a call that set nothing would pass.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // A name longer than a path can be is refused without reading past it.
  const std::u16string longName(MAX_PATH + 10, u'a');
  EXPECT_EQ(LoadLibraryW(longName.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(LoaderLibrary, MissingModuleGivesModNotFound) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(LoaderLibrary, AttachesOnceAndDetachesAtTheLastFree) {
  PinnedModule pin("LoaderHooks");
  // Counts are compared with these starting values rather than with zero, so the checks do not
  // depend on what ran earlier. The pin and the loader open the same file and share one mapping,
  // so the counters read here are the ones DllMain changes.
  const int attach = pin.Count("g_attachCount");
  const int detach = pin.Count("g_detachCount");

  const HMODULE module = LoadLibraryW(u"LoaderHooks.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(pin.Count("g_attachCount"), attach + 1);
  // DllMain saw its own handle, a NULL reserved pointer for a dynamic load, and
  // could ask the loader for its file name while attaching.
  EXPECT_EQ(pin.Get<HINSTANCE>("g_attachInstance"), module);
  EXPECT_EQ(pin.Get<LPVOID>("g_attachReserved"), nullptr);
  // The symbol is an array inside the module. Get returns a reference to its first element, whose
  // address is the start of the text; the length comes from a counter of its own.
  const WCHAR* attachName = &pin.Get<WCHAR>("g_attachFileName");
  EXPECT_EQ(std::u16string(attachName, pin.Get<DWORD>("g_attachFileNameLength")), u"\\Windows\\LoaderHooks.dll");

  // Another spelling and the Ex form with no flags find the loaded module, so they raise the count
  // from 1 to 3 without a second attach.
  EXPECT_EQ(LoadLibraryW(u"loaderhooks"), module);
  EXPECT_EQ(LoadLibraryExW(u"LOADERHOOKS.DLL", nullptr, 0), module);
  EXPECT_EQ(pin.Count("g_attachCount"), attach + 1);
  EXPECT_EQ(host::loader::ModuleReferenceCount(module), 3u);

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  // Two of the three references are gone. The module must still be attached and still be found by
  // name.
  EXPECT_EQ(pin.Count("g_detachCount"), detach);
  EXPECT_EQ(GetModuleHandleW(u"LoaderHooks"), module);

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(pin.Count("g_detachCount"), detach + 1);
  EXPECT_EQ(pin.Count("g_otherReasonCount"), 0);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"LoaderHooks"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // The handle is dead now: it is refused, never reused.
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  const HMODULE again = LoadLibraryW(u"LoaderHooks");
  ASSERT_NE(again, nullptr);
  // The pin has kept the image mapped all along, so a handle taken from its address would come out
  // the same again. A new load has to give a new handle, or a stale copy of the old one would
  // start working.
  EXPECT_NE(again, module);
  EXPECT_EQ(pin.Count("g_attachCount"), attach + 2);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(pin.Count("g_detachCount"), detach + 2);
}

TEST(LoaderLibrary, LastFreeUnmapsTheModule) {
  // No PinnedModule in this test: its own dlopen would keep the module mapped and IsMapped could
  // never turn false.
  ASSERT_FALSE(IsMapped("LoaderTables"));
  const HMODULE module = LoadLibraryW(u"LoaderTables");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(IsMapped("LoaderTables"));
  // Only the reference matters here; the second FreeLibrary below gives it back.
  EXPECT_NE(LoadLibraryW(u"LoaderTables"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(IsMapped("LoaderTables"));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(IsMapped("LoaderTables"));
}

TEST(LoaderLibrary, DllMainMayLoadAndFreeOtherModules) {
  // LoaderTables must be absent at the start, or finding it later would not show that the DllMain
  // of LoaderHooks loaded it.
  ASSERT_EQ(GetModuleHandleW(u"LoaderTables"), nullptr);
  const HMODULE hooks = LoadLibraryW(u"LoaderHooks");
  ASSERT_NE(hooks, nullptr);
  const HMODULE tables = GetModuleHandleW(u"LoaderTables.dll");
  EXPECT_NE(tables, nullptr);
  // The single reference is the one LoaderHooks took while attaching. Freeing LoaderHooks lets it
  // go during the detach, which is why LoaderTables disappears without a free from this test.
  EXPECT_EQ(host::loader::ModuleReferenceCount(tables), 1u);  // GetModuleHandleW adds none
  EXPECT_TRUE(FreeLibrary(hooks));
  EXPECT_EQ(GetModuleHandleW(u"LoaderTables"), nullptr);
}

TEST(LoaderLibrary, RefusingDllMainFailsTheLoadAndUnloads) {
  PinnedModule pin("LoaderFailing");
  const int attach = pin.Count("g_attachCount");
  const int detach = pin.Count("g_detachCount");
  // The second round shows that a refused load leaves nothing behind: it must run DllMain again
  // and fail again, not find a half-loaded entry from the first.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"LoaderFailing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(pin.Count("g_attachCount"), attach + round);
    // As on the device, the refused module is told to detach before it goes.
    EXPECT_EQ(pin.Count("g_detachCount"), detach + round);
    EXPECT_EQ(GetModuleHandleW(u"LoaderFailing"), nullptr);
  }
}

TEST(LoaderLibrary, DataFileLoadRunsNoHooks) {
  PinnedModule pin("LoaderHooks");
  const int attach = pin.Count("g_attachCount");
  const int detach = pin.Count("g_detachCount");

  // A data load gives a handle and a reference but skips DllMain. As the module never attached,
  // freeing it must not send a detach either.
  const HMODULE data = LoadLibraryExW(u"LoaderHooks", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(pin.Count("g_attachCount"), attach);
  EXPECT_TRUE(FreeLibrary(data));
  EXPECT_EQ(pin.Count("g_detachCount"), detach);

  // Loaded as data first, then for real: it attaches at the real load.
  const HMODULE first = LoadLibraryExW(u"LoaderHooks", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const HMODULE second = LoadLibraryW(u"LoaderHooks");
  // Both loads share one handle and one count, now 2. The detach comes when that count reaches
  // zero, whichever load is freed last, so the free of the data load is the one that triggers it.
  EXPECT_EQ(first, second);
  EXPECT_EQ(pin.Count("g_attachCount"), attach + 1);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(pin.Count("g_detachCount"), detach);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(pin.Count("g_detachCount"), detach + 1);

  // A refusing module loads fine as data.
  const HMODULE failing = LoadLibraryExW(u"LoaderFailing", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(failing, nullptr);
  SetLastError(0);
  // The real load joins the module already held as data, and its attach is refused. Only the
  // reference of the failed call may be undone; dropping the other would kill a handle the caller
  // still owns.
  EXPECT_EQ(LoadLibraryW(u"LoaderFailing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(host::loader::ModuleReferenceCount(failing), 1u);  // the data load keeps its reference
  EXPECT_TRUE(FreeLibrary(failing));
  EXPECT_EQ(GetModuleHandleW(u"LoaderFailing"), nullptr);
}

TEST(LoaderLibrary, LoadLibraryExRefusesAFileHandle) {
  int dummy = 0;
  SetLastError(0);
  // The address of a local serves as a file handle that is not null; the refusal comes before
  // anything is loaded.
  EXPECT_EQ(LoadLibraryExW(u"LoaderTables", &dummy, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LoaderLibrary, FreeLibraryRefusesUnknownHandles) {
  int local = 0;
  // Null, a small number and a valid address that is no module. Handles have to be matched against
  // the known modules, not read through.
  const HMODULE bogus[] = {nullptr, reinterpret_cast<HMODULE>(0x1234), reinterpret_cast<HMODULE>(&local)};
  for (const HMODULE handle : bogus) {
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_TRUE(FreeLibrary(GetModuleHandleW(nullptr)));  // the program is never unloaded
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

TEST(LoaderLibrary, ProgramFileNameAndHandle) {
  const HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(FileNameOf(nullptr), u"\\Windows\\platform_loader_test.exe");
  EXPECT_EQ(FileNameOf(program), u"\\Windows\\platform_loader_test.exe");
  EXPECT_EQ(GetModuleHandleW(u"platform_loader_test.exe"), program);

  // Sets the name for the whole process. The program's handle stays the same and now answers to
  // the new name, in any case.
  host::loader::SetProgramName(u"handsetkit.exe");
  EXPECT_EQ(FileNameOf(nullptr), u"\\Windows\\handsetkit.exe");
  EXPECT_EQ(GetModuleHandleW(u"HandsetKit.exe"), program);

  // Another thread runs another program.
  std::u16string otherThread;
  std::thread([&] {
    // The name given to a thread covers that thread alone and gets ".exe" added when it has none.
    // The join makes otherThread ready to read, and the main thread still sees handsetkit.exe
    // afterwards.
    host::loader::SetThreadProgramName(u"linkwarden");
    otherThread = FileNameOf(nullptr);
  }).join();
  EXPECT_EQ(otherThread, u"\\Windows\\linkwarden.exe");
  EXPECT_EQ(FileNameOf(nullptr), u"\\Windows\\handsetkit.exe");

  // A program that is itself a loaded module.
  const HMODULE module = LoadLibraryW(u"LoaderTables");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FileNameOf(module), u"\\Windows\\LoaderTables.dll");
  // With a module given, that module becomes what a null handle stands for, and its file name
  // changes from .dll to .exe for every caller.
  host::loader::SetProgramName(u"LoaderTables", module);
  EXPECT_EQ(GetModuleHandleW(nullptr), module);
  EXPECT_EQ(FileNameOf(nullptr), u"\\Windows\\LoaderTables.exe");
  // Its own handle names the program's file too, on any thread.
  EXPECT_EQ(FileNameOf(module), u"\\Windows\\LoaderTables.exe");
  std::u16string fromThread;
  std::thread([&] { fromThread = FileNameOf(module); }).join();
  EXPECT_EQ(fromThread, u"\\Windows\\LoaderTables.exe");
  // Being the program does not keep the module loaded: one load and one free end it, and the null
  // handle falls back to the test program.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(nullptr), program);  // its module is gone

  // Puts the default name back, since the setting would otherwise last into later tests.
  host::loader::SetProgramName(u"");
  EXPECT_EQ(FileNameOf(nullptr), u"\\Windows\\platform_loader_test.exe");
}

TEST(LoaderLibrary, ModuleFileNameTruncatesAndReports) {
  const HMODULE module = LoadLibraryW(u"loadertables");
  ASSERT_NE(module, nullptr);
  WCHAR buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  SetLastError(0);
  // With room for 5 units the call writes 4 and a terminator, "\Win", and returns the size it was
  // given, not the length written. The '#' at index 5 shows that nothing went past the end.
  EXPECT_EQ(GetModuleFileNameW(module, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(buffer), u"\\Win");
  EXPECT_EQ(buffer[5], u'#');

  const std::u16string full = u"\\Windows\\LoaderTables.dll";
  // The path has 25 units, so 26 is the smallest buffer that holds it with its terminator. The
  // call then returns 25 and leaves the last error alone.
  std::vector<WCHAR> exact(full.size() + 1, u'#');
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(module, exact.data(), static_cast<DWORD>(exact.size())), full.size());
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(std::u16string(exact.data()), full);

  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(module, buffer, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // This backslash is left from the truncated call above; a size of zero must not write even a
  // terminator.
  EXPECT_EQ(buffer[0], u'\\');  // untouched

  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(module, nullptr, 10), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(0);
  // A freed handle gives ERROR_MOD_NOT_FOUND here, where FreeLibrary reports ERROR_INVALID_HANDLE
  // for one.
  EXPECT_EQ(GetModuleFileNameW(module, buffer, 8), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(LoaderLibrary, ModuleFolderFromSettingEnvironmentAndDefault) {
  const std::string defaultFolder = host::loader::ModuleFolder();
  TempFolder fromEnv;
  TempFolder fromSetting;
  // Both copies are made before the variable is set, because ModulePath follows the loader's
  // current folder. Their different names tell which folder a load searched.
  std::filesystem::copy_file(ModulePath("LoaderTables"), fromEnv.File("EnvTables.so"));
  std::filesystem::copy_file(ModulePath("LoaderTables"), fromSetting.File("SetTables.so"));

  ASSERT_EQ(setenv("HANDSET_MODULE_DIR", fromEnv.Path().c_str(), 1), 0);
  EXPECT_EQ(host::loader::ModuleFolder(), fromEnv.Path());
  const HMODULE env = LoadLibraryW(u"EnvTables");
  EXPECT_NE(env, nullptr);
  EXPECT_EQ(LoadLibraryW(u"LoaderTables"), nullptr);  // not in that folder
  {
    // The setting wins over the environment variable, which stays set. When the scope ends the
    // setting is cleared.
    ModuleFolderScope scope(fromSetting.Path());
    EXPECT_EQ(host::loader::ModuleFolder(), fromSetting.Path());
    const HMODULE set = LoadLibraryW(u"settables.dll");
    EXPECT_NE(set, nullptr);
    // EnvTables is still loaded at this point, yet a load by name goes by the current folder and
    // does not find it.
    EXPECT_EQ(LoadLibraryW(u"EnvTables"), nullptr);
    EXPECT_TRUE(FreeLibrary(set));
  }
  ASSERT_EQ(unsetenv("HANDSET_MODULE_DIR"), 0);
  EXPECT_EQ(host::loader::ModuleFolder(), defaultFolder);
  // A handle stays good after the folder it came from is no longer the current one.
  EXPECT_TRUE(FreeLibrary(env));
}

TEST(LoaderLibrary, FolderLinksAndOddFiles) {
  namespace fs = std::filesystem;
  // Resolved before the scope below moves the loader to the new folder, after which ModulePath
  // would point there.
  const std::string outside = fs::canonical(ModulePath("LoaderTables")).string();
  TempFolder folder;
  // Declared after the folder, so it is destroyed first and the loader is turned away before the
  // folder is deleted.
  ModuleFolderScope scope(folder.Path());
  fs::copy_file(outside, folder.File("Real.so"));
  fs::create_symlink(outside, folder.File("Escape.so"));         // leads out of the folder
  fs::create_symlink(folder.File("Real.so"), folder.File("Inside.so"));
  fs::create_directory(folder.File("Folder.so"));
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the loader opens it.
  std::ofstream(folder.File("Bogus.so")) << "not a shared object\n";
  fs::copy_file(outside, folder.File("dup.so"));
  // Needs a file system that tells case apart; elsewhere this copy would meet the existing dup.so
  // and throw.
  fs::copy_file(outside, folder.File("DUP.so"));

  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"Escape"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"Folder"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"Bogus.dll"), nullptr);
  // The file exists but cannot be loaded, so the error differs from that of the link and the
  // directory, which count as not found.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));

  // A link inside the folder is the same module as its target.
  const HMODULE real = LoadLibraryW(u"Real");
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(LoadLibraryW(u"Inside"), real);
  EXPECT_EQ(host::loader::ModuleReferenceCount(real), 2u);
  EXPECT_TRUE(FreeLibrary(real));
  EXPECT_TRUE(FreeLibrary(real));

  // Two spellings in the folder: the exact one wins.
  const HMODULE upper = LoadLibraryW(u"DUP");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(FileNameOf(upper), u"\\Windows\\DUP.dll");
  const HMODULE lower = LoadLibraryW(u"dup");
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(FileNameOf(lower), u"\\Windows\\dup.dll");
  // The two copies are separate files, so they are separate modules even though their contents are
  // equal.
  EXPECT_NE(upper, lower);
  EXPECT_TRUE(FreeLibrary(upper));
  EXPECT_TRUE(FreeLibrary(lower));
}

TEST(LoaderLibrary, ConcurrentLoadsAndFreesKeepCountsRight) {
  PinnedModule pin("LoaderHooks");
  const int attach = pin.Count("g_attachCount");
  const int detach = pin.Count("g_detachCount");
  // This reference keeps the count above zero during the 400 load and free pairs of the threads,
  // so none of them may cause an attach or a detach.
  const HMODULE held = LoadLibraryW(u"LoaderHooks");
  ASSERT_NE(held, nullptr);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&failures, held] {
      for (int i = 0; i < 50; ++i) {
        const HMODULE module = LoadLibraryW(i % 2 ? u"loaderhooks.dll" : u"LoaderHooks");
        if (module == nullptr || GetProcAddressW(module, u"HooksAnswer") == nullptr || !FreeLibrary(module))
          ++failures;
        WCHAR name[MAX_PATH];
        // Lookups race with the loads and frees of the other threads; they must succeed
        // throughout, as the held reference keeps the module alive.
        if (GetModuleHandleW(u"LoaderHooks") == nullptr || GetModuleFileNameW(held, name, MAX_PATH) == 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pin.Count("g_attachCount"), attach + 1);
  EXPECT_EQ(pin.Count("g_detachCount"), detach);
  // A lost or doubled update of the count would leave something other than the held reference.
  EXPECT_EQ(host::loader::ModuleReferenceCount(held), 1u);
  EXPECT_TRUE(FreeLibrary(held));
  EXPECT_EQ(pin.Count("g_detachCount"), detach + 1);
}

}  // namespace

namespace {

// A module that still holds another when the process exits lets go of it in a
// destructor that the exit runs, after the module's own last FreeLibrary (its
// object kept mapped until then by the exiting thread's per-thread object of
// it, whose destructor the exit runs first). The exit unloads nothing, so the
// module is not unmapped under that destructor, and the process ends with the
// code it asked for. In a process of its own.
TEST(LoaderExit, AModuleThatLetsGoOfAnotherAtTheExitIsNotUnmappedUnderItself) {
  // In this style the child starts the test program afresh and runs only this test, so no modules
  // or threads from earlier tests take part in its exit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Codes 10 to 13 tell which preparation step failed, and std::_Exit leaves without running
  // destructors. Only std::exit(0) runs them, so a crash during that cleanup ends the child with
  // something other than 0 and fails the test.
  EXPECT_EXIT(
      {
        const HMODULE module = LoadLibraryW(u"LoaderExitRelease.dll");
        if (module == nullptr) std::_Exit(10);
        const auto hold = reinterpret_cast<BOOL (*)()>(GetProcAddressW(module, u"ExitReleaseHold"));
        if (hold == nullptr || !hold()) std::_Exit(11);
        if (!FreeLibrary(module)) std::_Exit(12);
        if (!IsMapped("LoaderExitRelease")) std::_Exit(13);  // kept by this thread's object, as it should be
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

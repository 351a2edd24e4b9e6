// The runtime over a registered in-process server (the test module
// "TestExtension.dll"): registration as the device's tool does it, objects made
// through HKEY_CLASSES_ROOT, the interface contract, and unloading.
#include <gtest/gtest.h>

#include <thread>

#include "host/com.h"
#include "host/registry.h"
#include "objbase.h"
#include "oleauto.h"
#include "ocidl.h"
#include "shlobj.h"
#include "test_extension.h"

namespace {

// Drives the COM runtime from the client's side against a registered in-process server. Each test
// starts with a reset registry, an initialised runtime and the test module registered. TearDown
// frees unused libraries and expects none to remain, so a leaked reference or lock fails the test
// even when its own checks passed. Objects are made through CoCreateInstance or a class factory,
// and the effects are read from the module handle, the runtime's list of loaded servers and the
// counts the module exports.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    // S_OK and not S_FALSE: this must be the thread's first initialisation, so a CoUninitialize
    // missed by an earlier test shows here.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(host::com::RegisterServer(testext::kModule), S_OK);
  }
  void TearDown() override {
    // The sweep and the check come before CoUninitialize, while the runtime is still up; closing
    // it first could unload the servers and hide a leak.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(host::com::LoadedServers().empty()) << "an object or lock was left";
    CoUninitialize();
    host::registry::Reset();
  }

  // GetModuleHandleW adds no reference, so asking does not itself keep the server loaded.
  static bool Loaded() { return GetModuleHandleW(testext::kModule) != nullptr; }
  // Read while the runtime holds the module (no reference of the test's own).
  static testext::Counts Counts() {
    testext::Counts counts{};
    HMODULE module = GetModuleHandleW(testext::kModule);
    // With no module loaded the counts are all zero, so a zero says something about the server
    // only while the module is known to be loaded.
    if (module == nullptr) return counts;
    // The export is looked up on every call, so no address is kept across an unload.
    reinterpret_cast<testext::GetCountsProc>(GetProcAddressW(module, u"TestExt_GetCounts"))(&counts);
    return counts;
  }
  static std::u16string ServerValue(const CLSID& clsid) {
    HKEY key = nullptr;
    // A class without a server key reads as empty text, just like a key whose value is empty.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, host::com::InprocServerKey(clsid).c_str(), 0, KEY_READ, &key) != 0) return u"";
    WCHAR text[MAX_PATH] = {};
    // Holds one WCHAR back from the size offered. The last element of the zeroed buffer then stays
    // null, and the text ends even if the stored value has no terminator.
    DWORD bytes = sizeof(text) - sizeof(WCHAR);
    RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    return text;
  }
  static void SetServerValue(const CLSID& clsid, const std::u16string& value) {
    HKEY key = nullptr;
    // Creates the key when it is not there, so the helper can redirect a registered class and also
    // give a server to an unregistered one. A failed ASSERT leaves only this helper, not the
    // calling test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, host::com::InprocServerKey(clsid).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null, so an empty value is stored as 2
    // bytes.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
  }
};

TEST_F(RuntimeTest, RegistrationWritesTheClassKeysAndUnregistrationRemovesThem) {
  EXPECT_EQ(host::com::ClassKey(testext::kClassA), u"CLSID\\{5E1A7C3B-2F4D-4B6A-8C9E-0D1F2A3B4C5D}");
  // The server names itself by the device path of the module it was loaded as.
  EXPECT_EQ(ServerValue(testext::kClassA), u"\\Windows\\TestExtension.dll");
  EXPECT_EQ(ServerValue(testext::kClassB), u"\\Windows\\TestExtension.dll");
  EXPECT_FALSE(Loaded()) << "the registration tool frees the module again";

  EXPECT_EQ(host::com::UnregisterServer(testext::kModule), S_OK);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, host::com::ClassKey(testext::kClassA).c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  IUnknown* object = nullptr;
  // The module still exists, but with its keys gone the runtime has no way from the class to a
  // server.
  EXPECT_EQ(CoCreateInstance(testext::kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);

  // A module that cannot be found and one that is there but cannot act as a server are told apart
  // by their codes.
  EXPECT_EQ(host::com::RegisterServer(u"Missing.dll"), CO_E_DLLNOTFOUND);
  EXPECT_EQ(host::com::RegisterServer(u"DialogTestPack.dll"), CO_E_ERRORINDLL);
}

TEST_F(RuntimeTest, QueryInterfaceAnswersEachFaceWithOneIdentity) {
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(testext::kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(host::com::LoadedServers(), std::vector<std::u16string>{u"TestExtension.dll"});

  const struct {
    const char* name;
    const IID& iid;
    HRESULT result;
  } cases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IObjectWithSite", IID_IObjectWithSite, S_OK},
      {"IShellExtInit", IID_IShellExtInit, S_OK},
      {"IDispatch", IID_IDispatch, S_OK},
      {"IShellPropSheetExt", IID_IShellPropSheetExt, S_OK},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
      {"IDataObject", IID_IDataObject, E_NOINTERFACE},
      {"IID_NULL", IID_NULL, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* face = reinterpret_cast<void*>(0x1);  // a failure must clear it
    EXPECT_EQ(object->QueryInterface(c.iid, &face), c.result);
    if (FAILED(c.result)) {
      EXPECT_EQ(face, nullptr);
      continue;
    }
    ASSERT_NE(face, nullptr);
    // Every face leads back to the same IUnknown.
    IUnknown* identity = nullptr;
    // The cast from void* holds because each interface begins with the IUnknown functions,
    // whichever base of the object the face points to.
    EXPECT_EQ(static_cast<IUnknown*>(face)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, object);
    identity->Release();
    static_cast<IUnknown*>(face)->Release();
  }

  // Calls through each face reach that face's own functions (the table order
  // agrees on both sides).
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  // Starts away from zero, so the 0 checked below can only have been written by the call.
  UINT typeInfoCount = 7;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&typeInfoCount), S_OK);
  EXPECT_EQ(typeInfoCount, 0u);
  // GetIDsOfNames is the one function of the extension that answers E_NOTIMPL, so a call landing
  // in a neighbouring slot would be noticed.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr), E_NOTIMPL);
  dispatch->Release();
  IObjectWithSite* withSite = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite)), S_OK);
  void* site = nullptr;
  // No site has been set, so the extension answers by itself and has nothing to pass the query to.
  EXPECT_EQ(withSite->GetSite(IID_IUnknown, &site), E_FAIL);
  withSite->Release();
  IShellPropSheetExt* sheetExt = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void**>(&sheetExt)), S_OK);
  EXPECT_EQ(sheetExt->ReplacePage(0, nullptr, 0), E_FAIL);
  sheetExt->Release();

  // Zero shows that the references balance: the one from creation and those added by each
  // successful QueryInterface have all been given back.
  EXPECT_EQ(object->Release(), 0u);
}

TEST_F(RuntimeTest, NullOutPointersAreRefused) {
  EXPECT_EQ(CoCreateInstance(testext::kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(CoGetClassObject(testext::kClassA, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_FALSE(Loaded()) << "nothing is loaded for a call refused up front";

  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(testext::kClassB, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  // This call goes straight to the object, so the code is the extension's own E_INVALIDARG and not
  // the E_POINTER of the runtime's entry points.
  EXPECT_EQ(object->QueryInterface(IID_IDispatch, nullptr), E_INVALIDARG);
  object->Release();
}

TEST_F(RuntimeTest, AggregationIsRefused) {
  IUnknown* outer = nullptr;
  ASSERT_EQ(CoCreateInstance(testext::kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer)),
            S_OK);
  void* inner = reinterpret_cast<void*>(0x1);
  // The factory refuses an outer object before it makes a new one, so the count of 1 checked below
  // is outer alone.
  EXPECT_EQ(CoCreateInstance(testext::kClassA, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &inner),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner, nullptr);
  EXPECT_EQ(Counts().objects, 1) << "no second object is left behind";
  EXPECT_EQ(Counts().factories, 0) << "the runtime released the class factory";
  outer->Release();
}

// Takes the locks through 2, 1 and 0 and the objects through 1 and 0, and expects the module to go
// only when both are zero. The factory is released before each sweep, because a live factory also
// keeps the module and would hide what the locks or the object do.
TEST_F(RuntimeTest, ServerLocksAndLiveObjectsKeepTheModule) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(testext::kClassA, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  ASSERT_TRUE(Loaded()) << "two locks keep the server";
  EXPECT_EQ(Counts().locks, 2);

  // Asked for as IUnknown but kept in an IClassFactory pointer. This works because the test
  // factory answers both identifiers with the same pointer.
  ASSERT_EQ(CoGetClassObject(testext::kClassA, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  // The last lock is dropped only after the object exists. Once the factory is released too, the
  // object is all that holds the module.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  ASSERT_TRUE(Loaded()) << "a live object keeps the server";
  EXPECT_EQ(Counts().locks, 0);
  EXPECT_EQ(Counts().objects, 1);

  object->Release();
  // Releasing the last object does not unload the module by itself; the sweep asks the server
  // whether it can go.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded()) << "unused, the server goes";
  EXPECT_TRUE(host::com::LoadedServers().empty());

  // A later object loads it again.
  ASSERT_EQ(CoCreateInstance(testext::kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  EXPECT_TRUE(Loaded());
  object->Release();
}

TEST_F(RuntimeTest, WhatTheRegistryNamesDecidesWhatIsLoaded) {
  // Differs from kClassA only in the last byte, 5F for 5D, so a comparison that stopped short of
  // the whole identifier would be caught.
  constexpr CLSID kOther = {0x5E1A7C3B, 0x2F4D, 0x4B6A, {0x8C, 0x9E, 0x0D, 0x1F, 0x2A, 0x3B, 0x4C, 0x5F}};
  // The order of the rows matters, because a server value written by one row stays for the next.
  // "no in-process context" runs with the path set just before it, and "class not registered" must
  // come before the rows that give kOther a value.
  const struct {
    const char* name;
    CLSID clsid;
    const char16_t* server;  // null: leave the registration as it is
    DWORD context;
    HRESULT result;
  } cases[] = {
      {"registered", testext::kClassA, nullptr, CLSCTX_INPROC_SERVER, S_OK},
      {"any context with in-process servers", testext::kClassA, nullptr, CLSCTX_ALL, S_OK},
      {"bare module name", testext::kClassA, u"TestExtension.dll", CLSCTX_INPROC_SERVER, S_OK},
      {"name without extension, other case", testext::kClassA, u"testextension", CLSCTX_INPROC_SERVER, S_OK},
      {"a path: only its module name counts", testext::kClassA,
       u"..\\..\\Storage Card\\TestExtension.dll", CLSCTX_INPROC_SERVER, S_OK},
      {"no in-process context", testext::kClassA, nullptr, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"class not registered", kOther, nullptr, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"empty server value", kOther, u"", CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"module missing", kOther, u"\\Windows\\Missing.dll", CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"module without class objects", kOther, u"DialogTestPack.dll", CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {"server does not serve the class", kOther, u"TestExtension.dll", CLSCTX_INPROC_SERVER,
       CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.server != nullptr) SetServerValue(c.clsid, c.server);
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, reinterpret_cast<void**>(&object)),
              c.result);
    if (SUCCEEDED(c.result)) {
      ASSERT_NE(object, nullptr);
      object->Release();
    } else {
      EXPECT_EQ(object, nullptr);
    }
    // Sweeps after every row, so the next one has to load its server from the registry value and
    // cannot find it already in memory.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded());
  }
}

TEST_F(RuntimeTest, EachThreadInitialisesTheRuntimeFirst) {
  // The fixture's initialisation belongs to the test's own thread and does not count for this one.
  std::thread([] {
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(CoCreateInstance(testext::kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // A repeated call answers S_FALSE but still counts, even with another apartment kind. The
    // depth goes 1, 2, then back to 1, where creation works, and to 0, where it is refused again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    ASSERT_EQ(CoCreateInstance(testext::kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(testext::kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
  }).join();
  // This thread is already initialised, yet the bad flag gives an error and not S_FALSE. A failed
  // call owes no CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, 0x8), E_INVALIDARG);
}

}  // namespace

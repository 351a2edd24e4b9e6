// The COM contract of shellpanel: its class object, the faces of the settings
// object, the unload rule, registration, the site and data object, and the
// phone extension's Invoke with its log line.
#include <string>

#include "host/process.h"
#include "ocidl.h"
#include "oleauto.h"
#include "phoneext.h"
#include "shellpanel_test_support.h"
#include "shlobj.h"

namespace {

using sptest::kClass;

// A site or data object that counts its references.
class CountedObject final : public IDataObject {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Two interfaces are answered and the rest refused, which lets the site test ask for IDispatch
    // and see the refusal come through GetSite.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataObject)) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  // Reaching zero deletes nothing, so the object can live on the test's stack and its count can be
  // read after the last release.
  ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
  // The test's own reference is the 1; a count of 2 means the settings object holds one as well.
  ULONG m_refs = 1;
};

// Reaches the library through its exported functions, looked up by name as a host would do it. The
// helpers return interfaces with a reference the test has to release; a settings object left over
// would keep CanUnloadNow at S_FALSE.
class ComTest : public sptest::ShellpanelTest {
 protected:
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return Export<LPFNGETCLASSOBJECT>("DllGetClassObject")(clsid, iid, out);
  }
  HRESULT CanUnloadNow() { return Export<LPFNCANUNLOADNOW>("DllCanUnloadNow")(); }
  IClassFactory* Factory() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(GetClassObject(kClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
  }
  // A new settings object, as its IUnknown.
  IUnknown* NewObject() {
    IClassFactory* factory = Factory();
    IUnknown* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    // The factory can go at once, since the object does not depend on it.
    factory->Release();
    return object;
  }
  template <typename T>
  T* Face(IUnknown* object, REFIID iid) {
    T* face = nullptr;
    // QueryInterface adds a reference, so each face needs a Release besides the one for the
    // object.
    EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK);
    return face;
  }
  static std::u16string KeyDefault(const char16_t* key) {
    WCHAR text[MAX_PATH] = {};
    // The size is in bytes and one character short of the buffer: 518 of 520 for a MAX_PATH of
    // 260. The last character stays zero, which ends the string even when the stored value has no
    // terminator of its own.
    DWORD size = sizeof(text) - sizeof(WCHAR);
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return u"<none>";
    const LONG result = RegQueryValueExW(handle, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    // A key without a default value reads the same as a missing key, and neither can be confused
    // with an empty string.
    return result == ERROR_SUCCESS ? std::u16string(text) : u"<none>";
  }
};

// The child of `parent` of a window class, or NULL.
HWND ChildOfClass(HWND parent, const char16_t* className) {
  // Walks the direct children in their Z order; grandchildren are not searched.
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    WCHAR name[64] = {};
    GetClassNameW(child, name, 64);
    if (std::u16string(name) == className) return child;
  }
  return nullptr;
}

constexpr char16_t kClassKey[] = u"CLSID\\{9113EF8F-E0E5-487B-8559-EA34753D8E8D}";
constexpr char16_t kInprocKey[] = u"CLSID\\{9113EF8F-E0E5-487B-8559-EA34753D8E8D}\\InprocServer32";

TEST_F(ComTest, EveryLoadStartsTheSessionArbitratorByItsFullPath) {
  // Loaded again (SetUp's load was the first): the start-up runs again.
  FreeLibrary(m_module);
  // The record is cleared and the program registered before the load, because the load is what
  // starts it. started[0] then belongs to this load and not to the one in SetUp.
  host::process::Reset();
  host::process::RegisterOutsideProgram(u"linkwarden");
  m_module = LoadLibraryW(sptest::kModule);
  ASSERT_NE(m_module, nullptr);
  // The start need not have happened by the time LoadLibraryW returns, so the test polls for it.
  ASSERT_TRUE(sptest::WaitUntil([] { return !host::process::Started().empty(); }));
  const auto started = host::process::Started();
  EXPECT_EQ(started[0].imageName, u"\\Windows\\linkwarden.exe");
  EXPECT_EQ(started[0].commandLine, u"");
  host::process::UnregisterOutsideProgram(u"linkwarden");
}

TEST_F(ComTest, TheClassObjectServesItsClassOnly) {
  const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  const struct {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
  } cases[] = {
      {"class factory", &kClass, &IID_IClassFactory, S_OK},
      {"unknown", &kClass, &IID_IUnknown, S_OK},
      {"a face of the object, not of its factory", &kClass, &IID_IDispatch, E_NOINTERFACE},
      {"another class", &other, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null start value, so that finding null afterwards proves the call cleared the pointer.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    const HRESULT hr = GetClassObject(*c.clsid, *c.iid, reinterpret_cast<void**>(&out));
    EXPECT_EQ(hr, c.expected);
    if (hr == S_OK) {
      ASSERT_NE(out, nullptr);
      // A successful call hands over a reference even when the interface asked for is plain
      // IUnknown.
      out->Release();
    } else if (c.expected == E_NOINTERFACE) {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(GetClassObject(kClass, IID_IClassFactory, nullptr), E_INVALIDARG);
  EXPECT_EQ(CanUnloadNow(), S_OK) << "a factory alone does not hold the library";
}

TEST_F(ComTest, TheSettingsObjectHasFourFacesAndOneIdentity) {
  IUnknown* object = NewObject();
  ASSERT_NE(object, nullptr);
  const struct {
    const char* name;
    const IID* iid;
    HRESULT expected;
    // Null where no log line is expected: for IUnknown and for refused interfaces.
    const char* logged;
  } cases[] = {
      {"IUnknown", &IID_IUnknown, S_OK, nullptr},
      {"IObjectWithSite", &IID_IObjectWithSite, S_OK, "CKW_SysSettings::QueryInterface()==>IID_IObjectWithSite"},
      {"IShellExtInit", &IID_IShellExtInit, S_OK, "CKW_SysSettings::QueryInterface()==>IID_IShellExtInit"},
      {"IDispatch", &IID_IDispatch, S_OK, "CKW_SysSettings::QueryInterface()==>IID_IDispatch"},
      {"IShellPropSheetExt", &IID_IShellPropSheetExt, S_OK,
       "CKW_SysSettings::QueryInterface()==>IID_IShellPropSheetExt"},
      {"IClassFactory", &IID_IClassFactory, E_NOINTERFACE, nullptr},
      {"IDataObject", &IID_IDataObject, E_NOINTERFACE, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IUnknown* face = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(object->QueryInterface(*c.iid, reinterpret_cast<void**>(&face)), c.expected);
    if (c.expected != S_OK) {
      EXPECT_EQ(face, nullptr);
      continue;
    }
    // Every face answers for the first one.
    IUnknown* identity = nullptr;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // The faces may be different addresses within the object, but asking any of them for IUnknown
    // must give the pointer the factory returned.
    EXPECT_EQ(identity, object);
    identity->Release();
    face->Release();
    if (c.logged != nullptr) {
      EXPECT_TRUE(sptest::LogHas(c.logged));
    }
  }
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  object->Release();
}

TEST_F(ComTest, CreationRefusesAggregationAndUnknownFaces) {
  IClassFactory* factory = Factory();
  // Passed as the outer object so that its count can show the refused call kept no reference on
  // it.
  CountedObject outer;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  // IClassFactory is an interface of the factory and not of the object it makes, so the request
  // fails in the object's QueryInterface.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outer.m_refs, 1u);
  // Nothing made is left behind.
  EXPECT_EQ(CanUnloadNow(), S_OK);
  factory->Release();
}

TEST_F(ComTest, TheLibraryUnloadsOnlyWithoutObjectsLocksAndPages) {
  IClassFactory* factory = Factory();
  EXPECT_EQ(CanUnloadNow(), S_OK);
  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "an object";
  // The lock is taken before the object goes, so the next S_FALSE can come from the lock alone.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  object->Release();
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "a lock";
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_OK);

  // Pages hold the library while they exist; AddPages itself keeps no
  // reference on the object.
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  auto* extension = Face<IShellPropSheetExt>(object, IID_IShellPropSheetExt);
  std::vector<HPROPSHEETPAGE> pages;
  // A lambda without captures converts to the plain callback pointer; the vector travels through
  // lParam instead.
  const LPFNADDPROPSHEETPAGE take = [](HPROPSHEETPAGE page, LPARAM lParam) -> BOOL {
    reinterpret_cast<std::vector<HPROPSHEETPAGE>*>(lParam)->push_back(page);
    return TRUE;
  };
  // Returning TRUE accepts a page, which leaves the test to destroy it.
  ASSERT_EQ(extension->AddPages(take, reinterpret_cast<LPARAM>(&pages)), S_OK);
  EXPECT_EQ(pages.size(), 7u);
  extension->Release();
  // With the extension face released, the creation reference is the last one. A result of 0
  // therefore shows that AddPages kept none.
  EXPECT_EQ(object->Release(), 0u) << "the host's release frees the object";
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "pages";
  // The object is gone by now, so the pages alone hold the library, and it becomes unloadable once
  // they have been destroyed.
  for (HPROPSHEETPAGE page : pages) EXPECT_TRUE(DestroyPropertySheetPage(page));
  EXPECT_EQ(CanUnloadNow(), S_OK);

  // Pages the host refuses are destroyed at once.
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellPropSheetExt, reinterpret_cast<void**>(&extension)), S_OK);
  const LPFNADDPROPSHEETPAGE refuse = [](HPROPSHEETPAGE, LPARAM) -> BOOL { return FALSE; };
  // The refusal is not reported: AddPages returns S_OK whatever the callback answers. The unload
  // check below shows that no page was left behind.
  EXPECT_EQ(extension->AddPages(refuse, 0), S_OK);
  extension->Release();
  EXPECT_EQ(CanUnloadNow(), S_OK);
  factory->Release();
}

TEST_F(ComTest, RegistrationWritesAndRemovesTheClassKeys) {
  // SetUp registered the server as the registration tool does.
  WCHAR path[MAX_PATH] = {};
  // The expected path is asked from the loaded module, so the test does not depend on where the
  // library lies.
  ASSERT_NE(GetModuleFileNameW(m_module, path, MAX_PATH), 0u);
  EXPECT_EQ(KeyDefault(kClassKey), u"SHELLPANELCPL");
  EXPECT_EQ(KeyDefault(kInprocKey), path);
  HKEY inproc = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kInprocKey, 0, KEY_READ, &inproc), ERROR_SUCCESS);
  // The server registers no threading model, and the query has to fail for that reason; the key
  // itself was opened successfully just before.
  EXPECT_NE(RegQueryValueExW(inproc, u"ThreadingModel", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(inproc);

  const auto unregister = Export<LPFNREGISTERSERVER>("DllUnregisterServer");
  EXPECT_EQ(unregister(), S_OK);
  EXPECT_EQ(KeyDefault(kInprocKey), u"<none>");
  EXPECT_EQ(KeyDefault(kClassKey), u"<none>");
  EXPECT_EQ(unregister(), E_FAIL) << "nothing left to delete";
  // Puts back the registration that SetUp had made.
  EXPECT_EQ(Export<LPFNREGISTERSERVER>("DllRegisterServer")(), S_OK);
  EXPECT_EQ(KeyDefault(kClassKey), u"SHELLPANELCPL");
}

TEST_F(ComTest, TheSiteAndTheDataObjectAreHeldAndGivenBack) {
  IUnknown* object = NewObject();
  auto* withSite = Face<IObjectWithSite>(object, IID_IObjectWithSite);
  auto* init = Face<IShellExtInit>(object, IID_IShellExtInit);
  CountedObject site;
  CountedObject data;
  // Without a site GetSite must fail and also clear the pointer, which the non-null start value
  // makes visible.
  IUnknown* got = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(withSite->GetSite(IID_IUnknown, reinterpret_cast<void**>(&got)), E_FAIL);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(withSite->SetSite(&site), S_OK);
  EXPECT_EQ(site.m_refs, 2u);
  EXPECT_EQ(withSite->GetSite(IID_IUnknown, reinterpret_cast<void**>(&got)), S_OK);
  EXPECT_EQ(got, &site);
  // Gives back the reference that the site's QueryInterface added for this caller.
  got->Release();
  EXPECT_EQ(withSite->GetSite(IID_IDispatch, reinterpret_cast<void**>(&got)), E_NOINTERFACE) << "the site's answer";
  EXPECT_EQ(init->Initialize(nullptr, &data, nullptr), S_OK);
  EXPECT_EQ(data.m_refs, 2u);
  // A null data object is accepted and drops the held one, taking the count from 2 back to 1.
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(data.m_refs, 1u);
  // Handed in again so that the destructor has a data object to release as well as a site.
  EXPECT_EQ(init->Initialize(nullptr, &data, nullptr), S_OK);
  withSite->Release();
  init->Release();
  // The two faces are already released, so this is the last reference and runs the destructor.
  object->Release();
  EXPECT_EQ(site.m_refs, 1u) << "the object's end gives the site back";
  EXPECT_EQ(data.m_refs, 1u);
  EXPECT_TRUE(sptest::LogHas("CKW_PhoneExtn::SetSite(0x"));
  EXPECT_TRUE(sptest::LogHas("CKW_SysSettings::Initialize()"));
}

TEST_F(ComTest, InvokeServesMethodCallsAndLogsEachArgument) {
  IUnknown* object = NewObject();
  auto* dispatch = Face<IDispatch>(object, IID_IDispatch);
  // Starts at 9 so that the zero below must have been written by the call.
  UINT count = 9;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, nullptr), E_FAIL);
  // Null pointers will do here, since both methods return their code without looking at the
  // arguments.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr), E_NOTIMPL);

  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  // PEDISP_CALLER_ID(number, name): the name is rgvarg[0].
  args[1].vt = VT_BSTR;
  // Automation passes arguments in reverse order, so the first parameter, the number, is in the
  // last element.
  args[1].bstrVal = SysAllocString(u"5551234");
  args[0].vt = VT_BSTR;
  // A null BSTR counts as an empty string; the log shows it as [s,].
  args[0].bstrVal = nullptr;
  // Two arguments, none of them named.
  DISPPARAMS params{args, nullptr, 2, 0};
  const struct {
    const char* name;
    WORD flags;
    LCID lcid;
    const IID* iid;
    HRESULT expected;
  } cases[] = {
      {"a method call", DISPATCH_METHOD, 0, &IID_NULL, S_OK},
      {"a property get", DISPATCH_PROPERTYGET, 0, &IID_NULL, E_FAIL},
      {"a locale", DISPATCH_METHOD, 0x409, &IID_NULL, E_FAIL},
      {"an interface id", DISPATCH_METHOD, 0, &IID_IDispatch, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case meets all the conditions: a method call, locale 0 and IID_NULL. The other
    // three each change one of them and must be refused.
    EXPECT_EQ(dispatch->Invoke(PEDISP_CALLER_ID, *c.iid, c.lcid, c.flags, &params, nullptr, nullptr, nullptr),
              c.expected);
  }
  auto invokeLines = [] {
    std::vector<std::string> lines;
    for (const std::string& line : sptest::LogLines()) {
      const size_t at = line.find("CKW_PhoneExtn::Invoke(");
      // Cuts off whatever the log puts in front of the call's own text, so that lines can be
      // compared whole.
      if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
  };
  // The log lists the arguments in the order of the call, from the last element to the first:
  // number, then name.
  EXPECT_EQ(invokeLines(), std::vector<std::string>{"CKW_PhoneExtn::Invoke(    PEDISP_CALLER_ID ( 100))[s,5551234][s,]"})
      << "one line, for the served call only";

  // One argument of each kind, and a dispid the table does not know.
  VARIANT kinds[5];
  for (VARIANT& v : kinds) VariantInit(&v);
  // Filled from index 4 down to 0 so that the log shows them in the order written here.
  kinds[4].vt = VT_BOOL;
  kinds[4].boolVal = VARIANT_TRUE;
  kinds[3].vt = VT_BOOL;
  kinds[3].boolVal = VARIANT_FALSE;
  kinds[2].vt = VT_INT;
  kinds[2].intVal = -7;
  kinds[1].vt = VT_UINT;
  kinds[1].uintVal = 12;
  // VT_I4 is not among the kinds the log spells out, unlike VT_INT; it appears as [?] and the call
  // still succeeds.
  kinds[0].vt = VT_I4;
  kinds[0].lVal = 3;
  DISPPARAMS mixed{kinds, nullptr, 5, 0};
  EXPECT_EQ(dispatch->Invoke(200, IID_NULL, 0, DISPATCH_METHOD, &mixed, nullptr, nullptr, nullptr), S_OK);
  // A name far longer than the line: the line stays bounded, the call is served.
  VARIANT longName;
  longName.vt = VT_BSTR;
  longName.bstrVal = SysAllocString(std::u16string(5000, u'x').c_str());
  DISPPARAMS one{&longName, nullptr, 1, 0};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(dispatch->Invoke(PEDISP_CALLER_ID, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  const auto lines = invokeLines();
  // One line from the served case above, one for dispid 200 and eight for the long name make 10.
  ASSERT_EQ(lines.size(), 10u);
  // An unknown dispid is logged with blanks in place of a name, and the call is served all the
  // same.
  EXPECT_EQ(lines[1], "CKW_PhoneExtn::Invoke(                     ( 200))[b,T][b,F][i,-7][ui,12][?]");
  EXPECT_EQ(lines[2].rfind("CKW_PhoneExtn::Invoke(    PEDISP_CALLER_ID ( 100))[s,xxxx", 0), 0u);
  // The name alone has 5000 characters, so a line below 512 must have been cut; the check before
  // this one shows that its beginning survives.
  EXPECT_LT(lines[2].size(), 512u);
  SysFreeString(longName.bstrVal);
  SysFreeString(args[1].bstrVal);

  auto* extension = Face<IShellPropSheetExt>(object, IID_IShellPropSheetExt);
  EXPECT_EQ(extension->ReplacePage(0, nullptr, 0), E_FAIL);
  extension->Release();
  dispatch->Release();
  object->Release();
}

TEST_F(ComTest, TheDialersSiteWindowGetsTheRoamingIndicatorWindow) {
  namespace dialer = host::shellhost::dialer;
  std::string error;
  ASSERT_TRUE(dialer::Start(&error)) << error;
  HWND site = dialer::SiteWindow();
  HWND eri = ChildOfClass(site, u"CKW_PhoneExtnERI");
  ASSERT_NE(eri, nullptr);
  RECT client{}, at{};
  GetClientRect(site, &client);
  GetWindowRect(eri, &at);
  // A RECT is two points, hence the 2. The mapping turns the screen coordinates into those of the
  // site's client area, which the checks below compare against.
  MapWindowPoints(nullptr, site, reinterpret_cast<POINT*>(&at), 2);
  // The window is 130 wide and starts 140 from the right edge, which leaves a gap of 10. In a
  // client area 240 wide it would span 100 to 230.
  EXPECT_EQ(at.left, client.right - 140);
  EXPECT_EQ(at.top, client.top + 20);
  EXPECT_EQ(at.right - at.left, 130);
  EXPECT_EQ(at.bottom - at.top, 20);
  EXPECT_TRUE(sptest::LogHas("KW_EmExtn - CreateERIWindow() SUCCEEDED"));
  // The window shows the text it is given, right-aligned, and keeps it while
  // calls come and go.
  SetWindowTextW(eri, u"Roaming");
  EXPECT_EQ(dialer::Incoming(true), S_OK);
  EXPECT_EQ(dialer::Talking(true), S_OK);
  // Painting may lag behind the text change, so the test polls the dump until the painted text
  // appears.
  EXPECT_TRUE(sptest::WaitUntil([&] {
    return host::window::Dump(eri).find("painted=\"Roaming\"") != std::string::npos;
  })) << host::window::Dump(eri);
  // A new site window: the class is there already, so no second window.
  EXPECT_EQ(dialer::NewSiteWindow(), S_OK);
  EXPECT_EQ(ChildOfClass(dialer::SiteWindow(), u"CKW_PhoneExtnERI"), nullptr);
  EXPECT_TRUE(sptest::LogHas("KW_EmExtn - CreateERIWindow() FAILED"));
  dialer::Stop();
}

TEST_F(ComTest, TheDataIconHooksGiveBackOnlyTheirOwnIcons) {
  const auto load = Export<HICON (*)(BOOL)>("LoadOemDataIcon");
  const auto free = Export<BOOL (*)(HICON)>("FreeOemDataIcon");
  ASSERT_NE(load, nullptr);
  ASSERT_NE(free, nullptr);
  // Without a radio driver there is no status and no icon.
  EXPECT_EQ(load(TRUE), nullptr);
  EXPECT_TRUE(sptest::LogHas("LoadOemDataIcon  GetRilStatus failed, error descr = "));
  // Null is not an icon of the hook's, so it is refused as well.
  EXPECT_FALSE(free(nullptr));
  HMODULE pack = LoadLibraryW(u"dialogpack.dll");
  // Taken from the resource library directly and not through LoadOemDataIcon: what counts is who
  // handed the icon out, not where its image comes from.
  HICON foreign = LoadIconW(pack, MAKEINTRESOURCEW(dialogpack::shellpanel::kIconDataDormant));
  ASSERT_NE(foreign, nullptr);
  EXPECT_FALSE(free(foreign)) << "an icon the hook did not hand out";
  // A refused icon must stay alive, since it still belongs to the caller; the test destroys it
  // itself.
  EXPECT_TRUE(host::window::IsLiveIcon(foreign));
  EXPECT_TRUE(sptest::LogHas("FreeOemDataIcon Not an OEM icon - hicon = 0x"));
  DestroyIcon(foreign);
  FreeLibrary(pack);
}

}  // namespace

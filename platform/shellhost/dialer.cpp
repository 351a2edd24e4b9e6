// The dialer: the phone-extension host. On its own thread it makes its window
// and the site window it hands its extension, makes the extension its registry
// value names, gives it the dialer's site and calls it with call events.
#include <mutex>

#include "host/shellhost.h"
#include "host/window.h"
#include "phoneext.h"
#include "shellhost_internal.h"

namespace host::shellhost::dialer {
namespace {

// Child identifier of the site window; for a WS_CHILD window CreateWindowExW takes it in the menu
// parameter, hence the cast to HMENU in MakeSiteWindow.
constexpr int kSiteId = 1;

// The dialer's site object: all it offers is its identity.
class CDialerSite final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = --m_cRef;
    if (count == 0) delete this;
    return count;
  }
  ULONG References() const { return m_cRef; }

 private:
  // Starts at one for the creator: TearDown's Release gives that reference back, and
  // SiteReferences leaves it out of its answer.
  std::atomic<ULONG> m_cRef{1};
};

// Everything but the thread and the records lives on the dialer's thread.
struct State {
  detail::HostThread thread;
  // window and site are atomic because Window, SiteWindow and the callers of RunOn read them from
  // other threads while the dialer's thread changes them.
  std::atomic<HWND> window{nullptr};
  std::atomic<HWND> site{nullptr};
  CDialerSite* siteObject = nullptr;
  IObjectWithSite* withSite = nullptr;
  IDispatch* dispatch = nullptr;
  std::vector<InvokeRecord> invocations;  // under Lock()
};

// Guards the records; never held while the dialer's thread is sent a
// message. Lock order: taken alone.
std::mutex& Lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
State& S() {
  // Nothing deletes this object, so no destructor runs at exit; destroying a std::thread that is
  // still joinable would end the process through std::terminate.
  static auto* state = new State;
  return *state;
}

// On the dialer's thread: one call of the extension.
HRESULT InvokeNow(DISPID dispid, const std::vector<Argument>& arguments, WORD flags, LCID lcid, const IID& riid) {
  if (S().dispatch == nullptr) return E_FAIL;
  // The last argument goes first.
  std::vector<VARIANT> args(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    // IDispatch takes its positional arguments in reverse. CallerId's {number, name} has size 2: i
    // = 0 reads index 1, the name, and i = 1 reads index 0, the number.
    const Argument& from = arguments[arguments.size() - 1 - i];
    VARIANT& to = args[i];
    VariantInit(&to);
    to.vt = from.vt;
    switch (from.vt) {
      case VT_BSTR:
        // A null BSTR and an allocated empty one are different pointers, so an extension that
        // looks at the pointer can tell missing text from empty text.
        to.bstrVal = from.nullText ? nullptr : SysAllocStringLen(from.text.data(), static_cast<UINT>(from.text.size()));
        break;
      case VT_BOOL:
        to.boolVal = from.value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case VT_UINT:
        to.uintVal = static_cast<UINT>(from.value);
        break;
      default:
        to.lVal = from.value;
        break;
    }
  }
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  const HRESULT result = S().dispatch->Invoke(dispid, riid, lcid, flags, &params, nullptr, nullptr, nullptr);
  // The arguments stay the caller's under IDispatch, so the strings allocated above are freed
  // here, whether or not the call succeeded.
  for (VARIANT& arg : args) VariantClear(&arg);
  std::lock_guard<std::mutex> guard(Lock());
  S().invocations.push_back(InvokeRecord{dispid, result});
  return result;
}

Argument WindowArgument(HWND window) {
  // The extension reads the window as a 32-bit value; the host's windows fit.
  return Argument::Int(static_cast<LONG>(reinterpret_cast<UINT_PTR>(window)));
}

// The client rectangle starts at 0,0, so its right and bottom are the width and height; the site
// covers the frame's whole client area as it is at this moment.
HWND MakeSiteWindow(HWND frame) {
  RECT client{};
  GetClientRect(frame, &client);
  return CreateWindowExW(0, kSiteClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                         client.bottom, frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSiteId)), nullptr, nullptr);
}

// On the dialer's thread: lets go of the extension and the windows.
void TearDown() {
  // SetSite(nullptr) comes first so the extension can drop the site while the host's own reference
  // still keeps that object alive. A start that failed halfway comes here too, hence the null
  // checks.
  if (S().withSite != nullptr) {
    S().withSite->SetSite(nullptr);
    S().withSite->Release();
    S().withSite = nullptr;
  }
  if (S().dispatch != nullptr) {
    S().dispatch->Release();
    S().dispatch = nullptr;
  }
  if (S().siteObject != nullptr) {
    S().siteObject->Release();
    S().siteObject = nullptr;
  }
  // The handle is withdrawn before the window goes, so other threads stop seeing it. Destroying
  // the frame destroys its child, the site window, as well.
  HWND window = S().window.exchange(nullptr);
  S().site = nullptr;
  if (window != nullptr) DestroyWindow(window);
  CoFreeUnusedLibraries();
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == detail::kRunTask) return detail::HandleTask(lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT SiteProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProcW(hwnd, msg, wParam, lParam); }

// The dialer's thread: its start's outcome goes to `started` ("" when it runs).
void RunDialer(std::promise<std::string> started) {
  {
    std::lock_guard<std::mutex> guard(Lock());
    S().invocations.clear();
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::string error;
  std::vector<CLSID> classes;
  HWND frame = nullptr;
  if (!detail::RegisterHostClass(kWindowClass, FrameProc) || !detail::RegisterHostClass(kSiteClass, SiteProc)) {
    error = "the dialer's window classes cannot be registered";
  } else if (detail::ReadClasses(kDialerKey, kDialerValue, &classes, &error)) {
    frame = CreateWindowExW(0, kWindowClass, kWindowText, WS_VISIBLE, 0, 0, host::window::ScreenWidth(),
                            host::window::ScreenHeight(), nullptr, nullptr, nullptr, nullptr);
    S().window = frame;
    S().site = frame != nullptr ? MakeSiteWindow(frame) : nullptr;
    IUnknown* object = nullptr;
    // Only the first class is used, even if the value lists several. Without a site window nothing
    // is created, and E_FAIL leads to the window error below.
    const HRESULT created = S().site != nullptr ? CoCreateInstance(classes.front(), nullptr, CLSCTX_INPROC_SERVER,
                                                                   IID_IUnknown, reinterpret_cast<void**>(&object))
                                                : E_FAIL;
    if (FAILED(created) || object == nullptr) {
      error = S().site == nullptr ? "the dialer's windows cannot be made"
                                  : "the phone extension cannot be made: " + detail::HresultText(created);
    } else {
      // IDispatch is required, since InvokeNow works through it; IObjectWithSite is optional, and
      // without it the extension simply gets no site object.
      if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&S().dispatch)))) {
        S().dispatch = nullptr;
        error = "the phone extension has no IDispatch";
      } else if (SUCCEEDED(object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&S().withSite)))) {
        S().siteObject = new CDialerSite;
        S().withSite->SetSite(S().siteObject);
      } else {
        S().withSite = nullptr;
      }
      object->Release();
    }
  }
  if (!error.empty()) {
    TearDown();
    CoUninitialize();
    started.set_value(error);
    return;
  }
  // The extension hears of its window before the start is reported, so this call comes first in
  // the records. Its result is recorded but does not fail the start.
  InvokeNow(PEDISP_NEW_SITE_HWND, {WindowArgument(S().site)}, DISPATCH_METHOD, 0, IID_NULL);
  started.set_value("");
  detail::RunMessageLoop();
  TearDown();
  CoUninitialize();
}

// Runs `work` on the dialer's thread; E_FAIL when the dialer does not run.
HRESULT OnDialer(const std::function<HRESULT()>& work) {
  HRESULT result = E_FAIL;
  detail::RunOn(S().window, [&] { result = work(); });
  return result;
}

}  // namespace

bool Start(std::string* error) { return S().thread.Start(RunDialer, "the dialer runs already", error); }

bool IsRunning() { return IsWindow(S().window); }

HWND Window() { return S().window; }

HWND SiteWindow() { return S().site; }

HRESULT NewSiteWindow() {
  return OnDialer([] {
    // The replacement is made and announced before the old window is destroyed, so the extension
    // can move its own windows over while both exist. The old one goes whatever the extension
    // answers.
    HWND old = S().site;
    S().site = MakeSiteWindow(S().window);
    if (S().site == nullptr) return E_FAIL;
    const HRESULT result = InvokeNow(PEDISP_NEW_SITE_HWND, {WindowArgument(S().site)}, DISPATCH_METHOD, 0, IID_NULL);
    if (old != nullptr) DestroyWindow(old);
    return result;
  });
}

// Empty text becomes a null string: CallerId(u"", u"Office") sends the number as a null BSTR and
// the name as text.
HRESULT CallerId(const std::u16string& number, const std::u16string& name) {
  return Invoke(PEDISP_CALLER_ID,
                {number.empty() ? Argument::NullText() : Argument::Text(number),
                 name.empty() ? Argument::NullText() : Argument::Text(name)});
}

HRESULT Incoming(bool incoming) { return Invoke(PEDISP_INCOMING, {Argument::Bool(incoming)}); }
HRESULT Talking(bool talking) { return Invoke(PEDISP_TALKING, {Argument::Bool(talking)}); }
HRESULT Held(bool held) { return Invoke(PEDISP_HELD, {Argument::Bool(held)}); }
HRESULT Connected(bool connected) { return Invoke(PEDISP_CONNECTED, {Argument::Bool(connected)}); }
HRESULT CallOid(ULONG oid) { return Invoke(PEDISP_CALL_OID, {Argument::Uint(oid)}); }

HRESULT Invoke(DISPID dispid, const std::vector<Argument>& arguments, WORD flags, LCID lcid, const IID& riid) {
  return OnDialer([&] { return InvokeNow(dispid, arguments, flags, lcid, riid); });
}

std::vector<InvokeRecord> Invocations() {
  std::lock_guard<std::mutex> guard(Lock());
  return S().invocations;
}

// Counts the references others hold on the site: with the host's own and one from the extension
// the counter is 2 and the answer 1. Zero also when there is no site object or the dialer does not
// run.
ULONG SiteReferences() {
  ULONG references = 0;
  detail::RunOn(S().window, [&] {
    if (S().siteObject != nullptr) references = S().siteObject->References() - 1;
  });
  return references;
}

void Stop() {
  // PostQuitMessage ends the loop of the thread that calls it, so it must run on the dialer's
  // thread. Join then waits for TearDown, and also collects a thread whose window is already gone.
  detail::RunOn(S().window, [] { PostQuitMessage(0); });
  S().thread.Join();
}

}  // namespace host::shellhost::dialer

/*
 * Records what windows receive and runs the program's objects around a main window for the tests.
 * SetUp clears the host state and builds the app and a Listener on the test's thread;
 * StartMainWindow then creates the main window on a second thread and returns once its handle is
 * known. Post broadcasts to the windows, and Send also waits for the main one to go idle.
 * Listener::Proc stores what arrives under a mutex, and the getters pump the queue before copying
 * it out.
 */
#include "lw_test_support.h"

#include "host/clock.h"

namespace lwtest {

namespace {

constexpr char16_t kListenerClass[] = u"LinkwardenTestListener";
constexpr char16_t kMainClass[] = u"LinkwardenTestMain";


}  // namespace

Listener::Listener() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &Listener::Proc;
  windowClass.lpszClassName = kListenerClass;
  RegisterClassW(&windowClass);
  m_hWnd = CreateWindowExW(0, kListenerClass, u"listener", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Messages sent during CreateWindowExW arrive before this pointer is set, so Proc hands them to
  // DefWindowProcW.
  SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Listener::~Listener() {
  // Cleared first, so that the messages DestroyWindow sends no longer reach this object.
  SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
  DestroyWindow(m_hWnd);
}

// Gives fixed sizes only; Proc measures the subscriber number and USSD records itself, so they
// fall under 0 here.
size_t Listener::DataSize(UINT msg) {
  switch (msg) {
    case WM_MODEM_NV_ITEM:
      return sizeof(CNvItemAnswer);
    case WM_MODEM_SYSTEM_TIME:
      return sizeof(SYSTEMTIME);
    case WM_MODEM_MIN_ACTIVE_STATE:
    case WM_MODEM_MIN_ACTIVE_CHANGED:
    case WM_MODEM_PACKET_STATE:
      return 4;
    case WM_MODEM_PDP_INACTIVE_FAIL:
    case WM_MODEM_CARRIER_CHANGED:
      return 8;
    default:
      return 0;
  }
}

LRESULT CALLBACK Listener::Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Listener*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hWnd, msg, wParam, lParam);
  const int member = self->m_messages.Find(msg);
  if (member >= 0) {
    // Tool requests are swallowed without being recorded, so they never show up in Broadcasts().
    if (!IsToolRequest(member)) {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->m_broadcasts.push_back({member, static_cast<LONG>(wParam)});
    }
    return 0;
  }
  if (msg >= WM_MODEM_ERROR_RESULT && msg <= WM_MODEM_USSD) {
    // Called before the mutex is taken, so the callback may itself use the getters, which lock it.
    if (self->onMessage) self->onMessage(msg);
    Heard heard{msg, wParam, lParam, {}};
    const BYTE* pb = reinterpret_cast<const BYTE*>(lParam);
    if (msg == WM_MODEM_SUBSCRIBER_NUMBER && pb != nullptr) {
      // Copies up to and including the terminating zero, low byte first: ten digits give 22 bytes.
      for (const WCHAR* p = reinterpret_cast<const WCHAR*>(pb);; ++p) {
        heard.data.push_back(static_cast<BYTE>(*p & 0xFF));
        heard.data.push_back(static_cast<BYTE>(*p >> 8));
        if (*p == 0) break;
      }
    } else if (msg == WM_MODEM_USSD && pb != nullptr) {
      // The record's first four bytes hold its whole length, header included: 12 bytes plus the 9
      // characters of "Enter PIN" make 30.
      DWORD size = 0;
      std::memcpy(&size, pb, 4);
      heard.data.assign(pb, pb + size);
    } else if (DataSize(msg) != 0 && pb != nullptr) {
      heard.data.assign(pb, pb + DataSize(msg));
    }
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_heard.push_back(std::move(heard));
    return 0;
  }
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

std::vector<Broadcast> Listener::Broadcasts() {
  // Pumping must come before the lock: it can run Proc on this thread, which takes the same
  // non-recursive mutex.
  host::window::PumpMessages();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_broadcasts;
}

std::vector<Heard> Listener::Messages() {
  host::window::PumpMessages();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_heard;
}

void Listener::Clear() {
  host::window::PumpMessages();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_broadcasts.clear();
  m_heard.clear();
}

void ProgramFixture::SetUp() {
  host::registry::Reset();
  host::process::Reset();
  host::shellui::Reset();
  host::window::ResetMessageBoxes();
  m_app = std::make_unique<CLINKWARDENApp>(m_results, m_messages, m_frame, m_proxy, m_ras);
  m_app->m_hResources = LoadLibraryW(u"dialogpack.dll");
  ASSERT_NE(m_app->m_hResources, nullptr);
  m_app->m_nCarrier = 0;
  // mainframe_test.cpp scripts a remote access connection with this device name; change both
  // together.
  m_app->m_Arbitrator.SetModemName(u"Norvane Modem");
  m_app->m_Arbitrator.SetResources(m_app->m_hResources);
  m_listener = std::make_unique<Listener>();
}

void ProgramFixture::TearDown() {
  // The main thread goes first, since its loop still uses m_app and m_frame. It is not joinable
  // when a test never called StartMainWindow.
  if (m_mainThread.joinable()) {
    PostThreadMessageW(m_dwMainThreadId, WM_QUIT, 0, 0);
    m_mainThread.join();
  }
  if (m_app) {
    m_app->m_Arbitrator.StopWorker(kWorkerStopBoundMs);
    m_app->m_Modem.Deinit();
    FreeLibrary(m_app->m_hResources);
    m_app.reset();
  }
  m_listener.reset();
  host::window::ResetMessageBoxes();
  host::shellui::Reset();
  host::process::Reset();
  host::registry::Reset();
}

void ProgramFixture::StartMainWindow(bool bInitModem) {
  std::mutex mutex;
  std::condition_variable ready;
  bool bReady = false;
  m_mainThread = std::thread([&, bInitModem] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &CMainFrame::ClassProc;
    windowClass.lpszClassName = kMainClass;
    RegisterClassW(&windowClass);
    // Bound before the window is created, because CreateWindowExW already calls the class
    // procedure.
    m_frame.Bind(m_app.get(), &m_messages);
    HWND hWnd = CreateWindowExW(0, kMainClass, u"linkwarden", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    m_frame.m_hWnd = hWnd;
    if (bInitModem) m_app->m_Modem.Init(hWnd);
    {
      // Told under the lock: the waiter's stack (the condition) may go as soon as it wakes.
      std::lock_guard<std::mutex> lock(mutex);
      m_hMain = hWnd;
      m_dwMainThreadId = GetCurrentThreadId();
      bReady = true;
      ready.notify_all();
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // A window can be destroyed only by the thread that created it, so this follows the loop here
    // and not in TearDown.
    DestroyWindow(hWnd);
    m_frame.m_hWnd = nullptr;
  });
  std::unique_lock<std::mutex> lock(mutex);
  ready.wait(lock, [&] { return bReady; });
}

void ProgramFixture::Post(ERegisteredMessage message, WPARAM wParam) {
  // A failed assertion returns from Post alone; Send still goes on to wait.
  ASSERT_TRUE(m_messages.Broadcast(message, wParam));
}

void ProgramFixture::Send(ERegisteredMessage message, WPARAM wParam) {
  Post(message, wParam);
  ASSERT_TRUE(WaitMainIdle());
}

bool ProgramFixture::WaitMainIdle() { return host::window::WaitForIdle(m_hMain); }

void ProgramFixture::OnMainThread(std::function<void()> fn) {
  ASSERT_TRUE(host::window::RunAsUser(m_hMain, std::move(fn)));
}

}  // namespace lwtest

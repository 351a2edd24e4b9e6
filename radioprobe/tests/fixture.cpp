/*
 * Builds a RilApi table whose entries log their arguments in one process-wide ProxyRecorder, and
 * drives a dialog created over that table. A test acts through the helpers, the dialog calls into
 * the table, and the test then reads the recorder or the texts in the windows. SetUp replaces the
 * recorder and resets the host's message boxes and file dialogs before the dialog exists, so
 * nothing carries over from the test before. Helpers that send input or move the clock pump
 * messages before they return, so a test can check the outcome at once.
 */
#include "fixture.h"

#include <algorithm>
#include <cstring>

#include "probe_log.h"
#include "radioprobe_ids.h"

namespace radioprobe::testing {

namespace {

// A forced result wins and leaves nextId alone, so the ids go on without a gap once the forcing
// ends. With nextId at 7, two unforced calls return 7 and 8.
HRESULT Answer() {
  ProxyRecorder& r = Recorder();
  if (r.forcedResult != 0) return r.forcedResult;
  return r.nextId++;
}

// The handle is dropped, so numbers starts with the first argument after it.
void Add(ProxyCall&, HRIL) {}
void Add(ProxyCall& call, DWORD value) { call.numbers.push_back(value); }
// A negative value keeps its bit pattern: -1 is logged as 0xFFFFFFFF.
void Add(ProxyCall& call, int value) { call.numbers.push_back(static_cast<DWORD>(value)); }
// std::string can't be built from a null pointer, and the marker keeps null apart from an empty
// text.
void Add(ProxyCall& call, LPCSTR text) { call.texts.push_back(text != nullptr ? text : "<null>"); }
// Copies the record's bytes at the time of the call, so later changes by the caller don't reach
// the log. assign replaces what was there: of two record arguments the last non-null one remains.
// A null record leaves the bytes as they were.
template <typename T>
void Add(ProxyCall& call, const T* record) {
  if (record == nullptr) return;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(record);
  call.record.assign(bytes, bytes + sizeof(T));
}

template <const char* kName, typename F>
struct Recording;
// Splits a function pointer type into its argument list. A plain function pointer can't carry
// state, so the name is a template argument, which gives each entry a Call of its own with the
// signature the table expects.
template <const char* kName, typename... A>
struct Recording<kName, HRESULT (*)(A...)> {
  static HRESULT Call(A... args) {
    // The fold over the comma operator runs left to right, so numbers and texts keep the parameter
    // order: (handle, 3, "x", 5) gives numbers {3, 5} and texts {"x"}.
    ProxyCall call{kName, {}, {}, {}};
    (Add(call, args), ...);
    Recorder().calls.push_back(std::move(call));
    return Answer();
  }
};

// Keeps both callbacks so that a test can play the driver and call them itself. It doesn't go
// through Answer and so uses up no command id: the first asynchronous call after it still gets
// nextId.
HRESULT RecordInitialize(DWORD index, RILRESULTCALLBACK result, RILNOTIFYCALLBACK notify, DWORD classes,
                         DWORD_PTR param, LPHRIL handle) {
  ProxyRecorder& r = Recorder();
  r.calls.push_back({"RIL_Initialize", {index, classes, static_cast<DWORD>(param)}, {}, {}});
  r.resultCallback = result;
  r.notifyCallback = notify;
  *handle = reinterpret_cast<HRIL>(static_cast<uintptr_t>(0x77));
  return S_OK;
}

HRESULT RecordDeinitialize(HRIL) {
  Recorder().calls.push_back({"RIL_Deinitialize", {}, {}, {}});
  return S_OK;
}

HRESULT RecordRadioPresence(HRIL, DWORD* presence) {
  Recorder().calls.push_back({"RIL_GetRadioPresence", {}, {}, {}});
  *presence = Recorder().radioPresence;
  return S_OK;
}

HRESULT RecordSerialPort(HRIL, HANDLE* port) {
  Recorder().calls.push_back({"RIL_GetSerialPortHandle", {}, {}, {}});
  *port = Recorder().serialPort;
  return S_OK;
}

HRESULT RecordDevSpecific(HRIL, const BYTE* params, DWORD size) {
  ProxyCall call{"RIL_DevSpecific", {size}, {}, {}};
  call.record.assign(params, params + size);
  Recorder().calls.push_back(std::move(call));
  return Answer();
}

// Logs the structure as the caller passed it in and writes nothing back to it.
HRESULT RecordSerialStats(HRIL, RILSERIALPORTSTATS* stats) {
  ProxyCall call{"RIL_GetSerialPortStatistics", {}, {}, {}};
  Add(call, static_cast<const RILSERIALPORTSTATS*>(stats));
  Recorder().calls.push_back(std::move(call));
  return S_OK;
}

// A string literal can't be a template argument, so each function name becomes a named constexpr
// array. Functions with recorders of their own leave theirs unused, hence maybe_unused.
#define RADIOPROBE_TEST_NAME(fn) [[maybe_unused]] constexpr char kName_##fn[] = #fn;
RADIOPROBE_RIL_FUNCTIONS(RADIOPROBE_TEST_NAME)
#undef RADIOPROBE_TEST_NAME

RilApi MakeApi() {
  RilApi api;
// The signature comes from the function's own declaration, so an argument type that no Add accepts
// stops the build here.
#define RADIOPROBE_TEST_BIND(fn) api.fn = &Recording<kName_##fn, decltype(&::fn)>::Call;
  // Functions with outputs get their own recorders below.
  RADIOPROBE_TEST_BIND(RIL_EnableNotifications)
  RADIOPROBE_TEST_BIND(RIL_DisableNotifications)
  RADIOPROBE_TEST_BIND(RIL_GetSubscriberNumbers)
  RADIOPROBE_TEST_BIND(RIL_GetOperatorList)
  RADIOPROBE_TEST_BIND(RIL_GetCurrentOperator)
  RADIOPROBE_TEST_BIND(RIL_GetRegistrationStatus)
  RADIOPROBE_TEST_BIND(RIL_GetCallForwardingSettings)
  RADIOPROBE_TEST_BIND(RIL_AddCallForwarding)
  RADIOPROBE_TEST_BIND(RIL_RemoveCallForwarding)
  RADIOPROBE_TEST_BIND(RIL_SetCallForwardingStatus)
  RADIOPROBE_TEST_BIND(RIL_GetCallWaitingSettings)
  RADIOPROBE_TEST_BIND(RIL_SetCallWaitingStatus)
  RADIOPROBE_TEST_BIND(RIL_Dial)
  RADIOPROBE_TEST_BIND(RIL_Answer)
  RADIOPROBE_TEST_BIND(RIL_Hangup)
  RADIOPROBE_TEST_BIND(RIL_SendDTMF)
  RADIOPROBE_TEST_BIND(RIL_GetCallList)
  RADIOPROBE_TEST_BIND(RIL_ManageCalls)
  RADIOPROBE_TEST_BIND(RIL_GetLineStatus)
  RADIOPROBE_TEST_BIND(RIL_GetAudioGain)
  RADIOPROBE_TEST_BIND(RIL_SetAudioGain)
  RADIOPROBE_TEST_BIND(RIL_GetAudioDevices)
  RADIOPROBE_TEST_BIND(RIL_SetAudioDevices)
  RADIOPROBE_TEST_BIND(RIL_GetAudioMuting)
  RADIOPROBE_TEST_BIND(RIL_SetAudioMuting)
  RADIOPROBE_TEST_BIND(RIL_GetMsgServiceOptions)
  RADIOPROBE_TEST_BIND(RIL_SetMsgServiceOptions)
  RADIOPROBE_TEST_BIND(RIL_GetMsgConfig)
  RADIOPROBE_TEST_BIND(RIL_SetMsgConfig)
  RADIOPROBE_TEST_BIND(RIL_ReadMsg)
  RADIOPROBE_TEST_BIND(RIL_DeleteMsg)
  RADIOPROBE_TEST_BIND(RIL_SendMsg)
  RADIOPROBE_TEST_BIND(RIL_SendStoredMsg)
  RADIOPROBE_TEST_BIND(RIL_SendMsgAcknowledgement)
  RADIOPROBE_TEST_BIND(RIL_GetUserIdentity)
  RADIOPROBE_TEST_BIND(RIL_GetPhoneLockedState)
  RADIOPROBE_TEST_BIND(RIL_UnlockPhone)
  RADIOPROBE_TEST_BIND(RIL_GetLockingStatus)
  RADIOPROBE_TEST_BIND(RIL_SetLockingStatus)
  RADIOPROBE_TEST_BIND(RIL_ChangeLockingPassword)
  RADIOPROBE_TEST_BIND(RIL_GetEquipmentInfo)
  RADIOPROBE_TEST_BIND(RIL_GetEquipmentState)
  RADIOPROBE_TEST_BIND(RIL_SetEquipmentState)
  RADIOPROBE_TEST_BIND(RIL_GetCostInfo)
  RADIOPROBE_TEST_BIND(RIL_GetSignalQuality)
  RADIOPROBE_TEST_BIND(RIL_GetCellTowerInfo)
  RADIOPROBE_TEST_BIND(RIL_GetDevCaps)
  RADIOPROBE_TEST_BIND(RIL_GetSystemTime)
  RADIOPROBE_TEST_BIND(RIL_GetCurrentAddressId)
  RADIOPROBE_TEST_BIND(RIL_SetCurrentAddressId)
  RADIOPROBE_TEST_BIND(RIL_GetPacketByteCount)
  RADIOPROBE_TEST_BIND(RIL_ResetPacketByteCount)
  RADIOPROBE_TEST_BIND(RIL_GetCurrentSystemType)
  RADIOPROBE_TEST_BIND(RIL_SendFlash)
  RADIOPROBE_TEST_BIND(RIL_GetRoamingMode)
  RADIOPROBE_TEST_BIND(RIL_SetRoamingMode)
  RADIOPROBE_TEST_BIND(RIL_GetPreferredPrivacyMode)
  RADIOPROBE_TEST_BIND(RIL_SetPreferredPrivacyMode)
  RADIOPROBE_TEST_BIND(RIL_GetCurrentPrivacyStatus)
  RADIOPROBE_TEST_BIND(RIL_SendAKey)
  RADIOPROBE_TEST_BIND(RIL_DataDormant)
#undef RADIOPROBE_TEST_BIND
  api.RIL_Initialize = &RecordInitialize;
  api.RIL_Deinitialize = &RecordDeinitialize;
  api.RIL_GetRadioPresence = &RecordRadioPresence;
  api.RIL_GetSerialPortHandle = &RecordSerialPort;
  api.RIL_GetSerialPortStatistics = &RecordSerialStats;
  api.RIL_DevSpecific = &RecordDevSpecific;
  return api;
}

// Text after the time stamp (12 characters), the space and the tag (6).
std::u16string TextOf(const std::u16string& line) { return line.size() > 20 ? line.substr(20) : line; }

}  // namespace

ProxyRecorder& Recorder() {
  static ProxyRecorder recorder;
  return recorder;
}

// The entries hold no state, so one table serves all tests; being static, it outlives the dialogs
// built over it.
const RilApi& RecordingApi() {
  static const RilApi api = MakeApi();
  return api;
}

// The answer is taken only after whileOpen has run, so a prompt nested in it is served first: with
// answers {a, b} the inner prompt gets a and the outer one b. On cancel, value is left untouched,
// though the label is still logged.
bool ScriptedPrompt::Ask(const char16_t* label, std::u16string* value) {
  labels.push_back(label);
  ++open;
  mostOpen = std::max(mostOpen, open);
  if (whileOpen && open == 1) whileOpen();  // a prompt opened under another is answered at once
  --open;
  if (answers.empty() || answers.front() == u"<cancel>") {
    if (!answers.empty()) answers.pop_front();
    return false;
  }
  *value = answers.front();
  answers.pop_front();
  return true;
}

void ProbeTest::SetUp() {
  Recorder() = ProxyRecorder{};
  host::window::ResetMessageBoxes();
  host::window::ResetFileDialogs();
  m_dlg = std::make_unique<CRadioProbeDlg>(RecordingApi(), &m_prompt);
  m_hwnd = m_dlg->Create(nullptr);
  ASSERT_NE(m_hwnd, nullptr);
  Pump();
}

// The window goes first and its last messages are pumped while the dialog object still exists. The
// null check matters because gtest runs TearDown even after a fatal failure in SetUp.
void ProbeTest::TearDown() {
  if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
  Pump();
  m_dlg.reset();
}

void ProbeTest::Advance(uint64_t ms) {
  host::clock::Advance(ms);
  Pump();
}

// Sends the parent the message a button would send, without asking whether the button is enabled.
void ProbeTest::Click(int id) {
  SendMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(m_hwnd, id)));
  Pump();
}

// Each call overwrites the same file. A failed ASSERT ends only this helper, not the calling test.
void ProbeTest::LoadScript(const std::u16string& fileText) {
  const std::u16string path = u"\\test.rts";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<BYTE> bytes;
  // Low byte first, with no byte order mark: 'a' becomes 0x61, 0x00.
  for (char16_t c : fileText) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // The path must be queued before the click, because the click is what opens the dialog.
  host::window::ScriptFileDialog(path);
  Click(IDC_OPEN_SCRIPT);
}

std::vector<std::u16string> ProbeTest::OutputLines() {
  return host::screen::Window(GetDlgItem(m_hwnd, IDC_OUTPUT_LIST)).Items();
}

// TextOf cuts 20 characters: 12 of time, a space, 6 of tag and one more space. A line of 20 or
// fewer comes back whole.
std::vector<std::u16string> ProbeTest::OutputTexts() {
  std::vector<std::u16string> texts;
  for (const std::u16string& line : OutputLines()) texts.push_back(TextOf(line));
  return texts;
}

std::vector<std::u16string> ProbeTest::StatusLines() {
  return host::screen::Window(GetDlgItem(m_hwnd, IDC_STATUS_LIST)).Items();
}

std::vector<std::u16string> ProbeTest::MessageBoxTexts() {
  std::vector<std::u16string> texts;
  for (const auto& box : host::window::MessageBoxLog()) texts.push_back(box.text);
  return texts;
}

std::u16string ProbeTest::GroupCaption() {
  return host::screen::Window(GetDlgItem(m_hwnd, IDC_SCRIPT_STATUS_GROUP)).Text();
}

std::u16string ProbeTest::ButtonText(int id) { return host::screen::Window(GetDlgItem(m_hwnd, id)).Text(); }

bool ProbeTest::Enabled(int id) { return IsWindowEnabled(GetDlgItem(m_hwnd, id)) != FALSE; }

// The log is cleared afterwards so that tests count calls from zero; the stored callbacks stay.
void ProbeTest::Initialize() {
  m_prompt.answers = {u"1", u"-1", u"1"};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(44));
  Recorder().calls.clear();
}

}  // namespace radioprobe::testing

// The run command's driver session: the simulated module attaches on the USB
// bus, the USB modem driver signals its presence, the radio driver brings its
// modem session up, a program sends a short message and receives one, places
// a voice call and ends it, and answers one, and a RIL proxy session prints
// the driver's notifications as they arrive.
#include "rilsession.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/orloapi.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "ril.h"
#include "runexit.h"
#include "windows.h"

namespace {

// The device-presence event the USB modem driver sets while the module is attached.
const char16_t kPresenceEvent[] = u"activelow_vekmdmreset_signal";

struct NotificationName {
  DWORD code;
  const char* name;
};

// Readable names of the driver's notification codes.
const NotificationName kNames[] = {
    {0x00010001u, "RIL_NOTIFY_RING"},
    {0x00010002u, "RIL_NOTIFY_CONNECT"},
    {0x00010003u, "RIL_NOTIFY_DISCONNECT"},
    {0x00010004u, "RIL_NOTIFY_DATASVCNEGOTIATED"},
    {0x00010005u, "RIL_NOTIFY_CALLSTATECHANGED"},
    {0x00010006u, "RIL_NOTIFY_EMERGENCYMODEENTERED"},
    {0x00010007u, "RIL_NOTIFY_EMERGENCYMODEEXITED"},
    {0x00010008u, "RIL_NOTIFY_EMERGENCYHANGUP"},
    {0x00010009u, "RIL_NOTIFY_HSCSDPARAMSNEGOTIATED"},
    {0x0001000Au, "RIL_NOTIFY_DIAL"},
    {0x00020001u, "RIL_NOTIFY_MESSAGE"},
    {0x00020002u, "RIL_NOTIFY_BCMESSAGE"},
    {0x00020003u, "RIL_NOTIFY_STATUSMESSAGE"},
    {0x00020004u, "RIL_NOTIFY_MSGSTORED"},
    {0x00020005u, "RIL_NOTIFY_MSGDELETED"},
    {0x00020006u, "RIL_NOTIFY_MSGSTORAGECHANGED"},
    {0x00020007u, "RIL_NOTIFY_MESSAGE_IN_SIM"},
    {0x00020008u, "RIL_NOTIFY_BCMESSAGE_IN_SIM"},
    {0x00020009u, "RIL_NOTIFY_STATUSMESSAGE_IN_SIM"},
    {0x00040001u, "RIL_NOTIFY_REGSTATUSCHANGED"},
    {0x00040002u, "RIL_NOTIFY_CALLMETER"},
    {0x00040003u, "RIL_NOTIFY_CALLMETERMAXREACHED"},
    {0x00040004u, "RIL_NOTIFY_GPRSREGSTATUSCHANGED"},
    {0x00040005u, "RIL_NOTIFY_SYSTEMCHANGED"},
    {0x00040006u, "RIL_NOTIFY_GPRSCONNECTIONSTATUS"},
    {0x00080001u, "RIL_NOTIFY_CALLERID"},
    {0x00080002u, "RIL_NOTIFY_DIALEDID"},
    {0x00080003u, "RIL_NOTIFY_CALLWAITING"},
    {0x00080004u, "RIL_NOTIFY_SUPSERVICEDATA"},
    {0x00100001u, "RIL_NOTIFY_PHONEBOOKENTRYSTORED"},
    {0x00100002u, "RIL_NOTIFY_PHONEBOOKENTRYDELETED"},
    {0x00100003u, "RIL_NOTIFY_PHONEBOOKSTORAGECHANGED"},
    {0x00400002u, "RIL_NOTIFY_DTMFSIGNAL"},
    {0x00400005u, "RIL_NOTIFY_SIGNALQUALITY"},
    {0x00400006u, "RIL_NOTIFY_MAINTREQUIRED"},
    {0x00400007u, "RIL_NOTIFY_PRIVACYCHANGED"},
    {0x00400008u, "RIL_NOTIFY_LOCKEDSTATECHANGED"},
    {0x00400010u, "RIL_NOTIFY_SIMSTATUSCHANGED"},
    {0x00400012u, "RIL_NOTIFY_NITZ"},
    {0x00800001u, "RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED"},
    {0x00800002u, "RIL_NOTIFY_RADIOPRESENCECHANGED"},
    {0x00800003u, "RIL_NOTIFY_RADIORESET"},
    {0x80000002u, "RIL_NOTIFY_DEVSPC_MIP_ERROR"},
    {0x80000004u, "RIL_NOTIFY_MODEM_DBG_INFO"},
    {0x80000008u, "RIL_NOTIFY_MIN_ACTIVE_STATE"},
    {0x80000009u, "RIL_NOTIFY_PACKETDATASTATUS_ADV"},
    {0x8000000Bu, "RIL_NOTIFY_PDP_INACT_FAIL_E"},
    {0x80000018u, "RIL_NOTIFY_DEVSPC_CARRIER_CHANGED"},
    {0x80000019u, "RIL_NOTIFY_DEVSPC_CALL_LIST"},
    {0x80000020u, "RIL_NOTIFY_DEVSPC_TECHHDRSECTOR"},
    {0x80000021u, "RIL_NOTIFY_DEVSPC_TECHHDRSTATS"},
    {0x80000022u, "RIL_NOTIFY_DEVSPC_TECHHDRSESSION"},
    {0x80000023u, "RIL_NOTIFY_DEVSPC_TECHHDRCHANNEL"},
    {0x80000024u, "RIL_NOTIFY_DEVSPC_TECHHDRSTATE"},
    {0x80000025u, "RIL_NOTIFY_DEVSPC_TECHHDRPREV"},
    {0x80000026u, "RIL_NOTIFY_DEVSPC_TECHHDR26"},
    {0x80000027u, "RIL_NOTIFY_DEVSPC_TECHHDRANAUTH"},
    {0x80000028u, "RIL_NOTIFY_DEVSPC_TECHHDRDRCVAL"},
    {0x80000029u, "RIL_NOTIFY_DEVSPC_TECHHDRDRCCOVER"},
    {0x80000030u, "RIL_NOTIFY_DEVSPC_TECHHDRRRI"},
    {0x80000031u, "RIL_NOTIFY_IOTA_STATUS"},
    {0x80000032u, "RIL_NOTIFY_IOTA_WAPPUSH"},
    {0x80000047u, "RIL_NOTIFY_DEVSPC_CALL_BYTE_COUNTER"},
    {0x80000048u, "RIL_NOTIFY_DEVSPC_POWER_SAVE_MODE"},
    {0x80000049u, "RIL_NOTIFY_SMS_SEND_STATUS"},
    {0x80000050u, "RIL_NOTIFY_DEVSPC_EVDO_NETWORKTYPE"},
    {0x80000051u, "RIL_NOTIFY_DEVSPC_WPS_CALL"},
    {0x80000052u, "RIL_NOTIFY_DEVSPC_PLMN_SEARCH_DONE"},
    {0x80008000u, "RIL_NOTIFY_DEVSPC_LOCATION_STATUS"},
    {0x80008001u, "RIL_NOTIFY_DEVSPC_ROAM_STATUS"},
};

const char* ResultText(DWORD code) {
  switch (code) {
    case RIL_RESULT_OK: return "RIL_RESULT_OK";
    case RIL_RESULT_NOCARRIER: return "RIL_RESULT_NOCARRIER";
    case RIL_RESULT_ERROR: return "RIL_RESULT_ERROR";
    case RIL_RESULT_NODIALTONE: return "RIL_RESULT_NODIALTONE";
    case RIL_RESULT_BUSY: return "RIL_RESULT_BUSY";
    case RIL_RESULT_NOANSWER: return "RIL_RESULT_NOANSWER";
    case RIL_RESULT_CALLABORTED: return "RIL_RESULT_CALLABORTED";
    default: return "another result";
  }
}

std::string NotificationText(DWORD code) {
  for (const NotificationName& n : kNames) {
    if (n.code == code) return n.name;
  }
  return "(unnamed)";
}

// Events set by the notifications the run waits for (manual-reset; the run
// resets one before the step that should set it).
struct Session {
  HANDLE up = nullptr;       // the ready state says initialised
  HANDLE cleared = nullptr;  // the ready state is empty: the session closed
  HANDLE startupDone = nullptr;  // the privacy state, the start-up's last report
  HANDLE signal = nullptr;   // a signal-quality report
  HANDLE result = nullptr;   // a command's result
  HANDLE message = nullptr;  // a received short message
  HANDLE connect = nullptr;  // a call connected
  HANDLE disconnect = nullptr;  // a call ended
  HANDLE callerId = nullptr;  // an incoming call's caller id
  HANDLE noCall = nullptr;    // the call list is empty
  HANDLE inCall = nullptr;    // the call list holds a call
  DWORD resultCode = 0;
  unsigned notifications = 0;
};

DWORD Word(const void* data, DWORD size, DWORD offset) {
  if (data == nullptr || offset + 4 > size) return 0;
  const BYTE* b = static_cast<const BYTE*>(data) + offset;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
}

void OnResult(DWORD code, HRESULT id, const void*, DWORD size, DWORD_PTR param) {
  std::printf("  result of command %ld: %s, %u bytes\n", static_cast<long>(id), ResultText(code), size);
  std::fflush(stdout);
  Session* session = reinterpret_cast<Session*>(param);
  session->resultCode = code;
  SetEvent(session->result);
}

// The sender and text of a received message, as a program shows them.
std::string MessageText(const void* data, DWORD size) {
  if (size < sizeof(RILMESSAGE)) return "";
  RILMESSAGE msg;
  std::memcpy(&msg, data, sizeof(msg));
  std::string from;
  std::string text;
  if (msg.dwType == RIL_MSGTYPE_IN_IS637DELIVER) {
    const auto& d = msg.msgIS637InDeliver;
    for (const WCHAR* p = d.raOrigAddress.wszAddress; *p && p < d.raOrigAddress.wszAddress + MAXLENGTH_ADDRESS; ++p)
      from.push_back(static_cast<char>(*p));
    text.assign(reinterpret_cast<const char*>(d.rgbMsg), d.cbMsgLength < MAXLENGTH_MSG ? d.cbMsgLength : 0);
  } else if (msg.dwType == RIL_MSGTYPE_IN_DELIVER) {
    const auto& d = msg.msgInDeliver;
    for (const WCHAR* p = d.raOrigAddress.wszAddress; *p && p < d.raOrigAddress.wszAddress + MAXLENGTH_ADDRESS; ++p)
      from.push_back(static_cast<char>(*p));
    // Default alphabet: one septet after another from bit 0.
    for (DWORD i = 0; i < d.cchMsgLength && (i * 7) / 8 + 1 < MAXLENGTH_MSG; ++i) {
      const DWORD bit = i * 7;
      const unsigned word = d.rgbMsg[bit / 8] | (d.rgbMsg[bit / 8 + 1] << 8);
      text.push_back(static_cast<char>((word >> (bit % 8)) & 0x7F));
    }
  }
  return " from " + from + ": \"" + text + "\"";
}

// The caller's number of a caller-id notification.
std::string CallerText(const void* data, DWORD size) {
  if (size < sizeof(RILREMOTEPARTYINFO)) return "";
  RILREMOTEPARTYINFO party;
  std::memcpy(&party, data, sizeof(party));
  std::string number;
  for (DWORD i = 0; i < MAXLENGTH_ADDRESS && party.raAddress.wszAddress[i]; ++i)
    number.push_back(static_cast<char>(party.raAddress.wszAddress[i]));
  return " caller " + (number.empty() ? std::string("not given") : number);
}

void OnNotify(DWORD code, const void* data, DWORD size, DWORD_PTR param) {
  Session* session = reinterpret_cast<Session*>(param);
  ++session->notifications;
  std::string detail;
  if (size == 4) detail = " value " + std::to_string(Word(data, size, 0));
  DWORD ready = 0xFFFFFFFFu;
  if (code == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED && size >= 20) {
    ready = Word(data, size, 16);
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%X", static_cast<unsigned>(ready));
    detail = std::string(" ready state 0x") + hex;
  }
  if (code == RIL_NOTIFY_SIGNALQUALITY && size >= 12) {
    detail = " strength " + std::to_string(static_cast<int>(Word(data, size, 8))) + " of 4";
  }
  if (code == RIL_NOTIFY_MESSAGE) detail = MessageText(data, size);
  if (code == RIL_NOTIFY_CALLERID) detail = CallerText(data, size);
  std::printf("  notification %s (0x%08X, %u bytes)%s\n", NotificationText(code).c_str(), static_cast<unsigned>(code),
              size, detail.c_str());
  std::fflush(stdout);
  // The run goes on once the notification is shown, so the story reads in order.
  if (ready != 0xFFFFFFFFu && (ready & RIL_READYSTATE_INITIALIZED)) SetEvent(session->up);
  if (ready == RIL_READYSTATE_NONE) SetEvent(session->cleared);
  if (code == RIL_NOTIFY_SIGNALQUALITY && size >= 12) SetEvent(session->signal);
  if (code == RIL_NOTIFY_PRIVACYCHANGED) SetEvent(session->startupDone);
  if (code == RIL_NOTIFY_MESSAGE) SetEvent(session->message);
  if (code == RIL_NOTIFY_CONNECT) SetEvent(session->connect);
  if (code == RIL_NOTIFY_DISCONNECT) SetEvent(session->disconnect);
  if (code == RIL_NOTIFY_CALLERID) SetEvent(session->callerId);
  if (code == RIL_NOTIFY_DEVSPC_CALL_LIST) SetEvent(size == 0 ? session->noCall : session->inCall);
}

// Waits for the step's event; false (and the reason printed) when it does not come.
bool Await(HANDLE event, DWORD waitMs, const char* what) {
  if (WaitForSingleObject(event, waitMs) == WAIT_OBJECT_0) return true;
  std::printf("%s did not happen within %u ms\n", what, waitMs);
  return false;
}

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

RILADDRESS Address(const char16_t* text, DWORD type) {
  RILADDRESS address;
  std::memset(&address, 0, sizeof(address));
  address.cbSize = sizeof(address);
  address.dwParams = RIL_PARAM_A_ALL;
  address.dwType = type;
  address.dwNumPlan = RIL_NUMPLAN_TELEPHONE;
  for (size_t i = 0; text[i] && i + 1 < MAXLENGTH_ADDRESS; ++i) address.wszAddress[i] = text[i];
  return address;
}

// A text to 5551234 as a messaging program writes it for the module's
// technology: an IS-637 submit, or a GSM submit of 7-bit text packed by the
// program.
RILMESSAGE Greeting(bool gsm) {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.cbSize = sizeof(msg);
  const char text[] = "Hello from the handset";
  const DWORD length = sizeof(text) - 1;
  if (gsm) {
    msg.dwType = RIL_MSGTYPE_OUT_SUBMIT;
    msg.dwParams = 0x2 | 0x4 | 0x20 | 0x200 | 0x800 | 0x4000 | 0x1000000 | 0x8000000;
    auto& submit = msg.msgOutSubmit;
    submit.raDestAddress = Address(u"5551234", RIL_ADDRTYPE_UNKNOWN);
    submit.rmdDataCoding.cbSize = sizeof(RILMSGDCS);
    submit.rmdDataCoding.dwParams = 0x1 | 0x8;  // type, alphabet
    submit.rmdDataCoding.dwType = 1;
    submit.rmdDataCoding.dwAlphabet = 1;
    submit.cchMsgLength = length;
    for (DWORD i = 0; i < length; ++i) {
      const DWORD bit = i * 7;
      submit.rgbMsg[bit / 8] |= static_cast<BYTE>(text[i] << (bit % 8));
      if (bit % 8 > 1) submit.rgbMsg[bit / 8 + 1] |= static_cast<BYTE>(text[i] >> (8 - bit % 8));
    }
  } else {
    msg.dwType = RIL_MSGTYPE_OUT_IS637SUBMIT;
    msg.dwParams = 0x2 | 0x20 | 0x400 | 0x20000 | 0x1000000 | 0x8000000 | 0x20000000;
    auto& submit = msg.msgIS637OutSubmit;
    submit.raDestAddress = Address(u"5551234", RIL_ADDRTYPE_UNKNOWN);
    submit.dwTeleservice = 2;  // messaging
    submit.dwMsgID = 1;
    submit.dwMsgEncoding = 2;  // 7-bit ASCII
    submit.cbMsgLength = length;
    std::memcpy(submit.rgbMsg, text, length);
  }
  return msg;
}

// A program sends a short message and gets its result; the network hands the
// module one, and the program hears it.
int SendAndReceive(Session& session, HRIL ril, DWORD waitMs) {
  namespace orlo = host::orloapi;
  const bool gsm = orlo::Config().technology == orlo::Technology::Gsm;
  ResetEvent(session.result);
  Say("a program sends an SMS to 5551234");
  const RILMESSAGE greeting = Greeting(gsm);
  if (FAILED(RIL_SendMsg(ril, &greeting, 0))) {
    Say("the send request was refused");
    return kRunSmsNotSent;
  }
  if (!Await(session.result, waitMs, "the send result")) return kRunModemSession;
  if (session.resultCode != RIL_RESULT_OK) {
    Say("the SMS was not sent");
    return kRunSmsNotSent;
  }
  Say("the SMS is sent");

  ResetEvent(session.message);
  Say("simulated module: an SMS arrives from 5550100");
  const char reply[] = "Got it, thanks";
  if (gsm) {
    orlo::GsmDeliver message;
    message.sender = "5550100";
    message.senderType = 0x81;
    message.text = orlo::GsmSeptets(reply);
    orlo::DeliverGsmSms(message);
  } else {
    orlo::CdmaDeliver message;
    message.origin = "5550100";
    message.text.assign(reply, reply + sizeof(reply) - 1);
    orlo::DeliverCdmaSms(message);
  }
  if (!Await(session.message, waitMs, "the received SMS")) return kRunModemSession;
  return kRunOk;
}

// The module raises a callback only once the bridge has registered it, which
// it does as the session comes up; false (and why) when it does not.
bool AwaitRegistered(host::orloapi::Callback callback, DWORD waitMs, const char* what) {
  for (DWORD waited = 0; !host::orloapi::IsRegistered(callback); waited += 10) {
    if (waited >= waitMs) {
      std::printf("the module's %s were not registered\n", what);
      return false;
    }
    Sleep(10);
  }
  return true;
}

// A program's request answered with a result; false (and why) when it is
// refused or not answered.
bool Request(Session& session, HRESULT command, DWORD waitMs, const char* what) {
  if (FAILED(command)) {
    std::printf("the %s request was refused: 0x%08X\n", what, static_cast<unsigned>(command));
    return false;
  }
  if (!Await(session.result, waitMs, what)) return false;
  if (session.resultCode == RIL_RESULT_OK) return true;
  std::printf("the %s was answered %s\n", what, ResultText(session.resultCode));
  return false;
}

// A program places a voice call, which the far end answers, and hangs it up;
// then a call comes in from the network, the program answers it and the
// caller hangs up.
int CallSteps(Session& session, HRIL ril, DWORD waitMs) {
  namespace orlo = host::orloapi;
  if (!AwaitRegistered(orlo::Callback::CallInfo, waitMs, "call reports")) return kRunModemSession;
  for (HANDLE event : {session.result, session.connect, session.disconnect, session.noCall, session.inCall}) {
    ResetEvent(event);
  }
  Say("a program dials 5551234");
  if (!Request(session, RIL_Dial(ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE), waitMs, "dial")) return kRunModemSession;
  if (!Await(session.connect, waitMs, "the call's connect")) return kRunModemSession;
  if (!Await(session.inCall, waitMs, "the connected call in the call list")) return kRunModemSession;
  Say("the far end answered: the call is connected");
  ResetEvent(session.result);
  Say("the program hangs up");
  if (!Request(session, RIL_Hangup(ril), waitMs, "hang-up")) return kRunModemSession;
  if (!Await(session.disconnect, waitMs, "the call's end")) return kRunModemSession;
  if (!Await(session.noCall, waitMs, "the call's leaving the call list")) return kRunModemSession;
  Say("the call has ended");

  for (HANDLE event :
       {session.result, session.connect, session.disconnect, session.callerId, session.noCall, session.inCall}) {
    ResetEvent(event);
  }
  Say("simulated module: a call comes in from 8585550100");
  const BYTE id = orlo::IncomingCall("8585550100");
  if (id == 0) {
    Say("the module took no incoming call");
    return kRunModemSession;
  }
  if (!Await(session.callerId, waitMs, "the caller id")) return kRunModemSession;
  Say("the program answers");
  ResetEvent(session.inCall);
  if (!Request(session, RIL_Answer(ril), waitMs, "answer")) return kRunModemSession;
  if (!Await(session.connect, waitMs, "the answered call's connect")) return kRunModemSession;
  if (!Await(session.inCall, waitMs, "the answered call in the call list")) return kRunModemSession;
  Say("the call is connected");
  Say("simulated module: the caller hangs up");
  orlo::RemoteHangUp(id);
  if (!Await(session.disconnect, waitMs, "the call's end")) return kRunModemSession;
  if (!Await(session.noCall, waitMs, "the call's leaving the call list")) return kRunModemSession;
  Say("the call has ended");
  return kRunOk;
}

// The module's life as the program sees it: the session comes up, a change
// of signal travels from the module through the bridge and the driver, a
// short message goes out and one comes in, the module goes away and comes
// back. On the way, a program places a call and answers one.
int RunSteps(Session& session, HRIL ril, HANDLE presence, DWORD waitMs) {
  // The module sits on the bus from boot unless the configuration says otherwise.
  if (!host::usb::IsPlugged()) host::usbmodule::Attach();
  Say("simulated module on the USB bus; waiting for usbmodem's \"activelow_vekmdmreset_signal\"");
  if (!Await(presence, waitMs, "the module's attach")) return kRunModemSession;
  Say("usbmodem attached the module");
  if (!Await(session.up, waitMs, "the modem session")) return kRunModemSession;
  Say("modem session is up");
  if (!Await(session.startupDone, waitMs, "the end of the start-up")) return kRunModemSession;

  if (!AwaitRegistered(host::orloapi::Callback::SignalStrength, waitMs, "signal reports")) return kRunModemSession;
  ResetEvent(session.signal);
  Say("simulated module: the signal drops to -100 dBm");
  host::orloapi::SetSignal(-100);
  if (!Await(session.signal, waitMs, "the signal report")) return kRunModemSession;

  if (const int rc = SendAndReceive(session, ril, waitMs); rc != kRunOk) return rc;
  if (const int rc = CallSteps(session, ril, waitMs); rc != kRunOk) return rc;

  ResetEvent(session.cleared);
  ResetEvent(session.up);
  Say("simulated module leaves the USB bus");
  host::usbmodule::Remove();
  if (!Await(session.cleared, waitMs, "the end of the session")) return kRunModemSession;
  Say("modem session closed");
  host::usb::WaitIdle();
  if (WaitForSingleObject(presence, 0) != WAIT_OBJECT_0) Say("usbmodem took the module down");

  Say("simulated module attaches again");
  host::usbmodule::Attach();
  if (!Await(presence, waitMs, "the module's attach")) return kRunModemSession;
  if (!Await(session.up, waitMs, "the modem session")) return kRunModemSession;
  Say("modem session is up again");
  return kRunOk;
}

}  // namespace

int RunRilSession(DWORD waitMs) {
  Session session;
  for (HANDLE* event : {&session.up, &session.cleared, &session.startupDone, &session.signal, &session.result,
                        &session.message, &session.connect, &session.disconnect, &session.callerId, &session.noCall,
                        &session.inCall})
    *event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HRIL ril = nullptr;
  const HRESULT hr = RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL | RIL_NCLASS_DEVSPECIFIC,
                                    reinterpret_cast<DWORD_PTR>(&session), &ril);
  int rc = kRunOk;
  if (FAILED(hr)) {
    std::printf("RIL_Initialize failed: 0x%08X (is radiocore activated?)\n", static_cast<unsigned>(hr));
    rc = kRunNoRilProxy;
  } else {
    std::printf("RIL proxy session open on RIL1:\n");
    HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, kPresenceEvent);
    rc = RunSteps(session, ril, presence, waitMs);
    RIL_Deinitialize(ril);
    std::printf("RIL proxy session closed after %u notifications\n", session.notifications);
    // The module stays attached until the handset shuts down.
    CloseHandle(presence);
  }
  for (HANDLE event : {session.up, session.cleared, session.startupDone, session.signal, session.result,
                       session.message, session.connect, session.disconnect, session.callerId, session.noCall,
                       session.inCall})
    CloseHandle(event);
  return rc;
}

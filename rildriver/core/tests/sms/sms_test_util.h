// Shared pieces of the messaging family's tests: messages as a client writes
// them, modem records as the bridge fills them, and a request through
// RIL_IOControl.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <ril.h>
#include <veknotifyvariant.h>
#include <veksms.h>

#include "byteorder.h"
#include "rctest_util.h"
#include "rildrv.h"

namespace smstest {

inline RILADDRESS Address(const std::u16string& text, DWORD type = RIL_ADDRTYPE_INTERNATIONAL,
                          DWORD plan = RIL_NUMPLAN_TELEPHONE, DWORD params = RIL_PARAM_A_ALL) {
  RILADDRESS address;
  std::memset(&address, 0, sizeof(address));
  address.cbSize = sizeof(address);
  address.dwParams = params;
  address.dwType = type;
  address.dwNumPlan = plan;
  std::memcpy(address.wszAddress, text.c_str(), text.size() * sizeof(char16_t));
  return address;
}

// A GSM submit that passes every check: to "+12 (34) 5", 7-bit "hello"
// (E8 32 9B FD 06 packed), no class, no validity period.
inline RILMESSAGE GsmSubmit() {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.cbSize = sizeof(msg);
  msg.dwType = RIL_MSGTYPE_OUT_SUBMIT;
  msg.dwParams = 0x2 | 0x4 | 0x20 | 0x200 | 0x800 | 0x4000 | 0x1000000 | 0x8000000;
  auto& submit = msg.msgOutSubmit;
  submit.raDestAddress = Address(u"+12 (34) 5");
  submit.rmdDataCoding.cbSize = sizeof(RILMSGDCS);
  submit.rmdDataCoding.dwParams = 0x1 | 0x8;
  submit.rmdDataCoding.dwType = 1;
  submit.rmdDataCoding.dwAlphabet = 1;
  submit.cchMsgLength = 5;
  const BYTE packed[] = {0xE8, 0x32, 0x9B, 0xFD, 0x06};
  std::memcpy(submit.rgbMsg, packed, sizeof(packed));
  return msg;
}

// An IS-637 submit with message id, teleservice (messaging), destination and
// a 7-bit ASCII body.
inline RILMESSAGE CdmaSubmit(DWORD id = 7, const std::string& body = "Hi") {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.cbSize = sizeof(msg);
  msg.dwType = RIL_MSGTYPE_OUT_IS637SUBMIT;
  msg.dwParams = 0x2 | 0x20 | 0x400 | 0x20000 | 0x1000000 | 0x8000000 | 0x20000000;
  auto& submit = msg.msgIS637OutSubmit;
  submit.raDestAddress = Address(u"5551234", RIL_ADDRTYPE_UNKNOWN, RIL_NUMPLAN_TELEPHONE);
  submit.dwTeleservice = 2;
  submit.dwMsgID = id;
  submit.dwMsgEncoding = 2;
  submit.cbMsgLength = static_cast<DWORD>(body.size());
  std::memcpy(submit.rgbMsg, body.data(), body.size() < sizeof(submit.rgbMsg) ? body.size() : sizeof(submit.rgbMsg));
  return msg;
}

// The send request's input: the message and the send options.
inline std::vector<BYTE> SendInput(const RILMESSAGE& msg) {
  std::vector<BYTE> in(sizeof(RILMESSAGE) + 4, 0);
  std::memcpy(in.data(), &msg, sizeof(msg));
  return in;
}

template <typename T>
std::vector<BYTE> Bytes(const T& record) {
  std::vector<BYTE> bytes(sizeof(T));
  std::memcpy(bytes.data(), &record, sizeof(T));
  return bytes;
}

// One request through RIL_IOControl: its 4-byte answer (a command id or an
// HRESULT). A refused request answers 0x7FFFFFFF.
inline HRESULT Request(const rctest::Client& client, DWORD dwCode, const std::vector<BYTE>& in) {
  BYTE out[4] = {};
  DWORD count = 0;
  const BOOL ok = RIL_IOControl(client.open, dwCode, in.empty() ? NULL : const_cast<BYTE*>(in.data()),
                                (DWORD)in.size(), out, sizeof(out), &count);
  return ok ? (HRESULT)ReadLE32(out) : (HRESULT)0x7FFFFFFF;
}

// A modem notification record: id and payload (the size word counts itself).
inline VekNotifyVariant ModemRecord(DWORD id, std::initializer_list<DWORD> words) {
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  BYTE* pb = reinterpret_cast<BYTE*>(&record);
  WriteLE32(pb, id);
  WriteLE32(pb + 4, 4 + 4 * (DWORD)words.size());
  size_t offset = 8;
  for (DWORD w : words) {
    WriteLE32(pb + offset, w);
    offset += 4;
  }
  return record;
}

// The CDMA send status {16, message id, error class, cause} and the GSM one
// {44, 0, result}.
inline VekNotifyVariant CdmaSendStatus(DWORD id, DWORD errorClass) {
  return ModemRecord(VEK_NOTIFY_SmsSendStatus, {id, errorClass, 0});
}
inline VekNotifyVariant GsmSendStatus(DWORD result) {
  VekNotifyVariant record = ModemRecord(VEK_NOTIFY_SmsSendStatus, {0, result});
  WriteLE32(reinterpret_cast<BYTE*>(&record) + 4, 44);
  return record;
}

}  // namespace smstest

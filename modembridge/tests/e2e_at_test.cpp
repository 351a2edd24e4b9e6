// End to end on the AT port: "modembridge.dll" loaded by name brings a GSM
// module up in the driver's order, which opens the AT port that "ComPort"
// names; the simulated module answers the caller identity query, a round trip
// through the SIM's preferred-operator list and SIM reads on that port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/orloapi.h"
#include "host/registry.h"
#include "vekat.h"
#include "vekbridge.h"

namespace orlo = host::orloapi;

namespace {

// A function of the loaded bridge, bound by name as the driver binds it.
#define BOUND(module, name) reinterpret_cast<decltype(&name)>(GetProcAddressW(module, u"" #name))

// Creates the key if need be and writes one REG_SZ value. The length is in bytes and counts the
// terminator, so COM7 goes in as 5 * 2 = 10 bytes. ASSERT needs a void function, which is why
// nothing is returned.
void SetText(HKEY hRoot, const char16_t* path, const char16_t* name, const std::u16string& text) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hRoot, path, 0, nullptr, 0, 0, nullptr, &hKey, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

VEK_STRUCT_OperatorNames Numeric(const char* numeric, DWORD technology) {
  VEK_STRUCT_OperatorNames names = {};
  names.dwSize = 80;
  names.dwParams = VEK_OPNAME_NUMERIC | technology;
  // names starts zeroed and the copy stops one short of the array, so the text is terminated even
  // when numeric is too long.
  std::strncpy(names.szNumName, numeric, sizeof(names.szNumName) - 1);
  return names;
}

// The steps build on each other: technology and registry first, then load, start-up and selection,
// then the AT calls, and shutdown before the port is tried. Moving one ahead of its predecessor
// changes what it finds.
TEST(AtPortEndToEnd, AGsmModuleAnswersIdentityOperatorsAndSimReads) {
  host::registry::Reset();
  orlo::Reset();
  orlo::SetTechnology(orlo::Technology::Gsm);
  SetText(HKEY_CURRENT_USER, u"Software\\Halvard Inc", u"DeviceID", u"USB\\VID_3D21&PID_68C0\\5&1");
  // Has to be in place before the bridge brings the module up. The same port is opened directly at
  // the end.
  SetText(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"ComPort", u"COM7");
  const HMODULE bridge = LoadLibraryW(u"modembridge.dll");
  ASSERT_NE(bridge, nullptr);

  // The driver's bring-up.
  ASSERT_EQ(BOUND(bridge, VekApiStartup)(), VEK_RCODE_OK);
  VEK_STRUCT_AirServerList list = {};
  list.dwSize = 1008;
  ASSERT_EQ(BOUND(bridge, VekGetAvailAirServers)(&list), VEK_RCODE_OK);
  ASSERT_EQ(BOUND(bridge, VekSelectAirServer)(&list.aServers[0]), VEK_RCODE_OK);
  VEK_STRUCT_AirServerInfo info = {};
  ASSERT_EQ(BOUND(bridge, VekGetAirServerInfo)(list.aServers[0], &info), VEK_RCODE_OK);
  EXPECT_EQ(info.dwWirelessTech, 2u);
  // The later check for error 21 depends on this, as that number is taken from the module's +CME
  // ERROR answer.
  EXPECT_EQ(orlo::AtModel().cmee, 1u);  // selection asked for numeric errors

  // Caller identity.
  BYTE presentation = 0xEE, provisioning = 0xEE;
  ASSERT_EQ(BOUND(bridge, VekATGetCLIP)(&presentation, &provisioning), VEK_RCODE_OK);
  EXPECT_EQ(presentation, 0);
  EXPECT_EQ(provisioning, 1);
  ASSERT_EQ(BOUND(bridge, VekATSetCLIP)(1), VEK_RCODE_OK);
  ASSERT_EQ(BOUND(bridge, VekATGetCLIP)(&presentation, &provisioning), VEK_RCODE_OK);
  EXPECT_EQ(presentation, 1);

  // The preferred-operator list: add two, read them back, remove one.
  auto add = BOUND(bridge, VekAddPreferredOperatorOrlo);
  auto read = BOUND(bridge, VekGetPreferredOperatorListOrlo);
  auto remove = BOUND(bridge, VekRemovePreferredOperatorOrlo);
  DWORD error = 0;
  // With index 0xFFFFFFFF the two entries land in places 1 and 2, in the order they are added, as
  // the read below shows.
  ASSERT_EQ(add(0xFFFFFFFF, Numeric("00101", VEK_OPNAME_GSM), &error, 8000), VEK_RCODE_OK);
  ASSERT_EQ(add(0xFFFFFFFF, Numeric("00102", VEK_OPNAME_UTRAN), &error, 8000), VEK_RCODE_OK);
  VEK_STRUCT_OperatorEntry* entries = nullptr;
  DWORD count = 0;
  ASSERT_EQ(read(&entries, &count, VEK_OPFORMAT_NUMERIC, &error, 8000), VEK_RCODE_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(entries[0].dwIndex, 1u);
  EXPECT_STREQ(entries[0].stNames.szNumName, "00101");
  EXPECT_EQ(entries[0].stNames.dwParams, VEK_OPNAME_NUMERIC | VEK_OPNAME_GSM);
  EXPECT_EQ(entries[1].dwIndex, 2u);
  EXPECT_STREQ(entries[1].stNames.szNumName, "00102");
  EXPECT_EQ(entries[1].stNames.dwParams, VEK_OPNAME_NUMERIC | VEK_OPNAME_UTRAN);
  // The list is the caller's to release with free. That has to happen before the next read, which
  // overwrites the pointer.
  free(entries);
  ASSERT_EQ(read(&entries, &count, VEK_OPFORMAT_LONG, &error, 8000), VEK_RCODE_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(entries[0].stNames.szLongName, "Test Network 1");
  free(entries);
  ASSERT_EQ(remove(1, &error, 8000), VEK_RCODE_OK);
  // Removing place 1 does not renumber the list: 00102 stays at place 2.
  EXPECT_EQ(orlo::PreferredOperators(), (std::vector<orlo::PreferredOperator>{{2, "00102", false, false, true}}));
  // The return code only says that the command failed; the module's reason comes back through
  // error.
  EXPECT_EQ(remove(9, &error, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(error, 21u);  // +CME ERROR: 21, invalid index

  // SIM records: a description in either layout, a record read and an APDU.
  auto status = BOUND(bridge, VekGetSIMRecordStatus);
  VEK_STRUCT_SimRecordStatus record = {};
  // VEK_RCODE_OK means the query itself went through. The SIM's own verdict is in dwErrorCode, as
  // the missing file 0x6F99 shows below. This file holds 10 records of 28 bytes, the length used
  // to read one later.
  ASSERT_EQ(status(0x6F3A, &record), VEK_RCODE_OK);
  EXPECT_EQ(record.dwErrorCode, 0u);
  EXPECT_EQ(record.dwParams, 0x7u);
  EXPECT_EQ(record.dwRecordType, VEK_SIMRECORD_TYPE_LINEAR);
  EXPECT_EQ(record.dwItemCount, 10u);
  EXPECT_EQ(record.dwSize, 28u);
  orlo::SetSimResponseLayout(orlo::SimResponseLayout::Gsm1111);
  // Cleared so that the same values must come from parsing the second layout and cannot be left
  // over from the first.
  record = {};
  ASSERT_EQ(status(0x6F3A, &record), VEK_RCODE_OK);
  EXPECT_EQ(record.dwRecordType, VEK_SIMRECORD_TYPE_LINEAR);
  EXPECT_EQ(record.dwItemCount, 10u);
  EXPECT_EQ(record.dwSize, 28u);
  record = {};
  ASSERT_EQ(status(0x6F99, &record), VEK_RCODE_OK);
  EXPECT_EQ(record.dwErrorCode, 0x81000913u);  // 94 04: no such file
  orlo::SetSimResponseLayout(orlo::SimResponseLayout::Fcp);

  VEK_STRUCT_RestrictedSimRsp rsp = {};
  // 178 is 0xB2, READ RECORD: record 1 in absolute mode (4), with 28 bytes asked for to match the
  // record size reported above.
  ASSERT_EQ(BOUND(bridge, VekSendRestrictedSIMCmd)(178, 0xF, 0x6F3A, 1, 4, 28, 0, nullptr, &rsp), VEK_RCODE_OK);
  EXPECT_EQ(rsp.dwStatusWord1, 0x90u);
  ASSERT_EQ(rsp.dwExtraPayloadSize, 28u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rsp.pbExtraPayload), 9), "Voicemail");
  // The payload is the caller's to release with delete[], unlike the operator list, which takes
  // free.
  delete[] rsp.pbExtraPayload;

  auto apdu = BOUND(bridge, VekSendGenericSimCommand);
  // SELECT makes 0x6F07 the current file, and the READ BINARY below, which names no file, then
  // takes 9 bytes from it, so their order matters.
  const BYTE select[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x6F, 0x07};
  const BYTE readImsi[] = {0x00, 0xB0, 0x00, 0x00, 0x09};
  VEK_STRUCT_GenericSimRsp answer = {};
  ASSERT_EQ(apdu(sizeof(select), select, &answer), VEK_RCODE_OK);
  ASSERT_EQ(answer.dwSize, 2u);
  // 61 says the command worked and response data is waiting. The two bytes are the status words
  // alone.
  EXPECT_EQ(answer.pbResponse[0], 0x61);
  delete[] answer.pbResponse;
  ASSERT_EQ(apdu(sizeof(readImsi), readImsi, &answer), VEK_RCODE_OK);
  // Copied out before the buffer is deleted. 9 bytes of data and the status 90 00 make 11.
  const std::vector<BYTE> imsi(answer.pbResponse, answer.pbResponse + answer.dwSize);
  EXPECT_EQ(imsi, (std::vector<BYTE>{0x08, 0x39, 0x01, 0x51, 0x10, 0x32, 0x54, 0x76, 0x98, 0x90, 0x00}));
  delete[] answer.pbResponse;

  ASSERT_EQ(BOUND(bridge, VekApiShutdown)(), VEK_RCODE_OK);
  // The port is free again once the bridge has closed it.
  const HANDLE port = CreateFileW(u"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The open asks for no sharing, so it would fail while the bridge still held the port.
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null.
  EXPECT_NE(port, INVALID_HANDLE_VALUE);
  CloseHandle(port);
  FreeLibrary(bridge);
  // Lets outstanding work finish before the reset puts the simulated module back, since this test
  // switched it to GSM.
  orlo::WaitIdle();
  orlo::Reset();
}

// Unlike the CDMA families, the rows here share a single not-started code, so the table carries no
// expected value.
TEST(AtPortNotStarted, EveryFunctionAnswersTen) {
  host::registry::Reset();
  orlo::Reset();
  const HMODULE bridge = LoadLibraryW(u"modembridge.dll");
  ASSERT_NE(bridge, nullptr);
  BYTE a = 0, b = 0;
  DWORD count = 0, error = 0;
  VEK_STRUCT_OperatorEntry* list = nullptr;
  VEK_STRUCT_RestrictedSimRsp crsm = {};
  VEK_STRUCT_GenericSimRsp csim = {};
  VEK_STRUCT_SimRecordStatus record = {};
  VEK_STRUCT_OperatorNames names = {};
  const std::vector<std::pair<const char*, std::function<VEK_RCODE()>>> calls = {
      {"VekATSetCLIP", [&] { return BOUND(bridge, VekATSetCLIP)(1); }},
      {"VekATGetCLIP", [&] { return BOUND(bridge, VekATGetCLIP)(&a, &b); }},
      {"VekATSetCLIR", [&] { return BOUND(bridge, VekATSetCLIR)(1); }},
      {"VekATGetCLIR", [&] { return BOUND(bridge, VekATGetCLIR)(&a, &b); }},
      {"VekATSetCOLP", [&] { return BOUND(bridge, VekATSetCOLP)(); }},
      {"VekATGetCOLP", [&] { return BOUND(bridge, VekATGetCOLP)(&a, &b); }},
      {"VekATSetCOLR", [&] { return BOUND(bridge, VekATSetCOLR)(); }},
      {"VekATGetCOLR", [&] { return BOUND(bridge, VekATGetCOLR)(&a); }},
      {"VekATReleaseCall", [&] { return BOUND(bridge, VekATReleaseCall)(1); }},
      {"VekATSetEnum", [&] { return BOUND(bridge, VekATSetEnum)("0"); }},
      {"VekATSetSideToneGain", [&] { return BOUND(bridge, VekATSetSideToneGain)(1, 1); }},
      {"VekATReset", [&] { return BOUND(bridge, VekATReset)(); }},
      {"VekATRtnReset", [&] { return BOUND(bridge, VekATRtnReset)(); }},
      {"VekATGetProvisionStatus", [&] { return BOUND(bridge, VekATGetProvisionStatus)(&a); }},
      {"VekSendRestrictedSIMCmd",
       [&] { return BOUND(bridge, VekSendRestrictedSIMCmd)(192, 0xF, 0x6F07, 0, 0, 0, 0, nullptr, &crsm); }},
      {"VekSendGenericSimCommand", [&] { return BOUND(bridge, VekSendGenericSimCommand)(1, &a, &csim); }},
      {"VekGetSIMRecordStatus", [&] { return BOUND(bridge, VekGetSIMRecordStatus)(0x6F07, &record); }},
      {"VekGetPreferredOperatorListOrlo",
       [&] { return BOUND(bridge, VekGetPreferredOperatorListOrlo)(&list, &count, 2, &error, 8000); }},
      {"VekRemovePreferredOperatorOrlo", [&] { return BOUND(bridge, VekRemovePreferredOperatorOrlo)(1, &error, 8000); }},
      {"VekAddPreferredOperatorOrlo",
       [&] { return BOUND(bridge, VekAddPreferredOperatorOrlo)(1, names, &error, 8000); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // Widens the name character by character, which is enough for ASCII export names. It has to
    // come before call(), because BOUND does not test for null and would call through it.
    ASSERT_NE(GetProcAddressW(bridge, std::u16string(name, name + std::strlen(name)).c_str()), nullptr);
    EXPECT_EQ(call(), VEK_RCODE_NOT_STARTED);
  }
  EXPECT_TRUE(orlo::AtCommands().empty());
  FreeLibrary(bridge);
}

}  // namespace

// Every forwarding method of CVekOrloDll, from one table: its arguments reach
// the OrloApi function of its row unchanged and in order, and that function's
// status comes back unchanged. The table is generated from the lists that also
// generate the class and the simulated module's exports and call log; its
// names and its log lines are checked against lists written apart from it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <host/files.h>
#include <kw_log_control.h>

#include "orlo_test_support.h"

using namespace orlotest;

namespace {

// Every method of CVekOrloDll that calls OrloApi, with the OrloApi function it
// calls, as the binding's family list names them (written out apart from the
// generated table).
const std::pair<const char*, const char*> kMethodFunctions[] = {
    {"Connect", "QCWWANConnect"}, {"Disconnect", "QCWWANDisconnect"},
    {"GetConnectedDeviceID", "QCWWANGetConnectedDeviceID"}, {"DialCall", "DialCall"}, {"AnserCall", "AnswerCall"},
    {"EndCall", "EndCall"}, {"ManageCalls", "ManageCalls"}, {"GetCLIR", "GetCLIR"},
    {"GetCallWaiting", "GetCallWaiting"}, {"SetSUPS", "SetSupsService"}, {"GetCallBarring", "GetCallBarring"},
    {"GetCallForwarding", "GetCallForwarding"}, {"GetAllCallInfo", "GetAllCallInfo"}, {"SendFlash", "SendFlash"},
    {"StartDTMF", "StartContDTMF"}, {"StopDTMF", "StopContDTMF"}, {"GetWaitingMessage", "GetWaitingMsgInfo"},
    {"OrigUSSD", "OrigUSSD"}, {"AnswerUSSD", "AnsUSSD"}, {"CancelUSSD", "AbortsUSSD"},
    {"ChangeBarringPwd", "SetCallBarringPassword"}, {"GetSessionState", "GetSessionState"},
    {"GetDormancyState", "GetDormancyState"}, {"GetDunCallInfo", "GetDunCallInfo"},
    {"StartDataSession", "StartDataSession2"}, {"StopDataSession", "StopDataSession"},
    {"GetIPAddress", "GetIPAddress"}, {"GetPacketStatus", "GetPacketStatus"}, {"SetMobileIP", "SetMobileIP"},
    {"GetMobileIP", "GetMobileIP"}, {"SetActiveMobileIPProfile", "SetActiveMobileIPProfile"},
    {"GetActiveMobileIPProfile", "GetActiveMobileIPProfile"}, {"SetMobileIPProfile", "SetMobileIPProfile"},
    {"GetMobileIPProfile", "GetMobileIPProfile"}, {"SetMobileIPParameters", "SetMobileIPParameters"},
    {"GetMobileIPParameters", "GetMobileIPParameters"}, {"GetLastMobileIPError", "GetLastMobileIPError"},
    {"GetAutoconnect", "GetAutoConnect"}, {"SetAutoconnect", "SetAutoConnect"},
    {"SetDefaultProfile", "SetDefaultProfile"}, {"GetDefaultProfile", "GetDefaultProfile"},
    {"GetByteTotals", "GetByteTotals"}, {"GetRFInfo", "GetRFInfo"}, {"PerformNetworkScan", "PerformNetworkScan"},
    {"PerformNetworkRATScan", "PerformNetworkRATScan"},
    {"InitiateNetworkRegistration", "InitiateNetworkRegistration"}, {"InitiateDomainAttach", "InitiateDomainAttach"},
    {"GetNetworkPreference", "GetNetworkPreference"}, {"SetNetworkPreference", "SetNetworkPreference"},
    {"SetCDMANetworkParameters", "SetCDMANetworkParameters"},
    {"GetCDMANetworkParameters", "GetCDMANetworkParameters"}, {"GetACCOLC", "GetACCOLC"}, {"SetACCOLC", "SetACCOLC"},
    {"GetANAAAAuthenticationStatus", "GetANAAAAuthenticationStatus"},
    {"GetDeviceCapabilities", "GetDeviceCapabilities"}, {"GetFirmwareRevisions", "GetFirmwareRevisions"},
    {"GetPRLVersion", "GetPRLVersion"}, {"Set3Gpp2SubscriptionInfo", "Set3Gpp2SubscriptionInfo"},
    {"Get3Gpp2SubscriptionInfo", "Get3Gpp2SubscriptionInfo"}, {"GetERIFile", "GetERIFile"},
    {"ActivateManual", "ActivateManual"}, {"GetPower", "GetPower"}, {"GetOfflineReason", "GetOfflineReason"},
    {"GetNetworkTime", "GetNetworkTime"}, {"ValidateSPC", "ValidateSPC"}, {"DeleteSMS", "DeleteSMS"},
    {"GetSMSList", "GetSMSList"}, {"GetSMS", "GetSMS"}, {"ModifySMSStatus", "ModifySMSStatus"},
    {"SaveSMS", "SaveSMS"}, {"SendSMS", "SendSMS"}, {"GetSMSCAddress", "GetSMSCAddress"},
    {"SetSMSCAddress", "SetSMSCAddress"}, {"SetSMSProtocol", "SetSMSProtocol"}, {"SetSMSRoute", "SetRoutes"},
    {"SetSMSBroadcastActivation", "SetBroadcastActivation"}, {"DMSUIMSetPINProtection", "DMSUIMSetPINProtection"},
    {"UIMGetCardStatus", "UIMGetCardStatus"}, {"UIMVerifyPIN", "UIMVerifyPIN"}, {"UIMUnblockPIN", "UIMUnblockPIN"},
    {"UIMSetPINProtection", "UIMSetPINProtection"}, {"UIMChangePIN", "UIMChangePIN"},
    {"DMSUIMVerifyPIN", "DMSUIMVerifyPIN"}, {"DMSUIMUnblockPIN", "DMSUIMUnblockPIN"},
    {"DMSUIMChangePIN", "DMSUIMChangePIN"}, {"DMSUIMGetPINStatus", "DMSUIMGetPINStatus"},
    {"DMSUIMGetICCID", "DMSUIMGetICCID"}, {"DMSUIMGetControlKeyStatus", "DMSUIMGetControlKeyStatus"},
    {"DMSUIMSetControlKeyProtection", "DMSUIMSetControlKeyProtection"},
    {"DMSUIMUnblockControlKey", "DMSUIMUnblockControlKey"}, {"GetPDSState", "GetPDSState"},
    {"SetPDSState", "SetPDSState"}, {"PDSInjectTimeReference", "PDSInjectTimeReference"},
    {"GetPDSDefaults", "GetPDSDefaults"}, {"SetPDSDefaults", "SetPDSDefaults"},
    {"GetXTRAAutomaticDownload", "GetXTRAAutomaticDownload"},
    {"SetXTRAAutomaticDownload", "SetXTRAAutomaticDownload"}, {"GetXTRANetwork", "GetXTRANetwork"},
    {"SetXTRANetwork", "SetXTRANetwork"}, {"GetXTRAValidity", "GetXTRAValidity"},
    {"SetXTRAValidity", "SetXTRAValidity"}, {"SetXTRAEmbeddedClient", "SetXTRAEmbeddedClient"},
    {"SetNMEAConfig", "SetNMEAConfig"}, {"GetNMEAConfig", "GetNMEAConfig"},
    {"ForceXTRADownload", "ForceXTRADownload"}, {"GetAGPSConfig", "GetAGPSConfig"},
    {"SetAGPSConfig", "SetAGPSConfig"}, {"GetServiceAutomaticTracking", "GetServiceAutomaticTracking"},
    {"SetServiceAutomaticTracking", "SetServiceAutomaticTracking"},
    {"GetPortAutomaticTracking", "GetPortAutomaticTracking"},
    {"SetPortAutomaticTracking", "SetPortAutomaticTracking"}, {"ResetPDSData", "ResetPDSData"},
    {"GetDataBearerTechnology", "GetDataBearerTechnology"}, {"GetSessionDuration", "GetSessionDuration"},
    {"GetSignalStrengths", "GetSignalStrengths"}, {"GetServingNetworkCaps", "GetServingNetworkCapabilities"},
    {"GetConnectionRate", "GetConnectionRate"}, {"GetServingNetwork", "GetServingNetwork"},
    {"GetHomeNetwork", "GetHomeNetwork"}, {"GetFirmwareInfo", "GetFirmwareInfo"},
    {"GetTpkPkgsInfo", "VekGetTpkPkgsInfo"}, {"GetManufacturer", "GetManufacturer"}, {"GetModelID", "GetModelID"},
    {"GetFirmwareRevision", "GetFirmwareRevision"}, {"GetHardwareRevision", "GetHardwareRevision"},
    {"GetVoiceNumber", "GetVoiceNumber"}, {"GetSerialNumbers", "GetSerialNumbers"}, {"GetIMSI", "GetIMSI"},
    {"UpgradeFirmwareW", "UpgradeFirmware2kW"}, {"GetImageStoreW", "GetImageStoreW"},
    {"GetImageInfoW", "GetImageInfoW"}, {"ResetToFactoryDefaults", "ResetToFactoryDefaults"},
    {"SetDeviceRemovalCallback", "VekSetDeviceRemovalCallback"}, {"SetPower", "SetPower"},
    {"ActivateAutomatic", "ActivateAutomatic"}, {"GetActivationState", "GetActivationState"},
    {"GetImagePreference", "GetImagesPreference"}, {"SetImagePreference", "SetImagesPreference"},
    {"OMADMGetFeatureSettings", "OMADMGetFeatureSettings"}, {"OMADMGetSessionInfo", "OMADMGetSessionInfo"},
    {"OMADMSetProvisioningFeature", "OMADMSetProvisioningFeature"},
    {"OMADMSetPRLUpdateFeature", "OMADMSetPRLUpdateFeature"}, {"OMADMStartSession", "OMADMStartSession"},
    {"OMADMCancelSession", "OMADMCancelSession"}, {"OMADMGetPendingNIA", "OMADMGetPendingNIA"},
    {"OMADMSendSelection", "OMADMSendSelection"}, {"GetIPConfiguration", "GetIPConfiguration"},
    {"GetRTREConfig", "GetRTREConfig"}, {"GetCellLocationInfo", "GetCellLocationInfo"},
    {"OMAEXSetEventReport", "VEKOMAEXSetEventReport"}, {"OMAEXSessionStart", "VEKOMAEXSessionStart"},
    {"OMAEXSessionCancel", "VEKOMAEXSessionCancel"}, {"OMAEXSelection", "VEKOMAEXSelection"},
    {"OMAEXGetSettings", "VEKOMAEXGetSettings"}, {"OMAEXSetSettings", "VEKOMAEXSetSettings"},
    {"OMAEXSessionGetInfo", "VEKOMAEXSessionGetInfo"}, {"OMAEXInit", "VEKOMAEXInitApi"},
    {"OMAEXShutdown", "VEKOMAEXShutdownApi"}, {"GetPhonebookCapabilities", "GetPhonebookCapabilities"},
    {"ReadPhonebookRecords", "ReadPhonebookRecords"}, {"WritePhonebookRecord", "WritePhonebookRecord"},
    {"DeletePhonebookRecord", "DeletePhonebookRecord"}, {"GetAudioProfile", "GetAudioProfile"},
    {"SetAudioProfile", "SetAudioProfile"}, {"SetMICMuteStatus", "SetMICMuteStatus"},
    {"SetSpeakerMuteStatus", "SetSpeakerMuteStatus"}, {"SetReceiverVolume", "SetReceiverVolume"},
    {"SetMicVolume", "SetMicVolume"}, {"GetMicVolume", "GetMicVolume"}, {"SetEchoCancelMode", "SetEchoCancelMode"},
    {"GetEchoCancelMode", "GetEchoCancelMode"}, {"SetNoiseSuppression", "SetNoiseSuppression"},
    {"GetNoiseSuppression", "GetNoiseSuppression"}, {"SetAutoOutputGain", "SetAutoOutputGain"},
    {"GetAutoOutputGain", "GetAutoOutputGain"}, {"SetAutoInputGain", "SetAutoInputGain"},
    {"GetAutoInputGain", "GetAutoInputGain"}, {"SetTXPCMFilter", "SetTXPCMFilter"},
    {"GetTXPCMFilter", "GetTXPCMFilter"}, {"SetRXPCMFilter", "SetRXPCMFilter"}, {"GetRXPCMFilter", "GetRXPCMFilter"},
    {"SetRXGainLevel", "SetRXGainLevel"}, {"SetSideToneGain", "SetSideToneGain"},
    {"GetSideToneGain", "GetSideToneGain"}, {"PlayAudioTone", "PlayAudioTone"},
    {"VekM2MAV_AudioGetProfile", "VekM2MAV_AudioGetProfile"},
    {"VekM2MAV_AudioSetProfile", "VekM2MAV_AudioSetProfile"}, {"VekM2MAV_AudioGetVolume", "VekM2MAV_AudioGetVolume"},
    {"VekM2MAV_AudioSetVolume", "VekM2MAV_AudioSetVolume"}, {"VekM2MAV_AudioGetAVMute", "VekM2MAV_AudioGetAVMute"},
    {"VekM2MAV_AudioSetAVMute", "VekM2MAV_AudioSetAVMute"}, {"VekM2MAV_AudioGetAVCFG", "VekM2MAV_AudioGetAVCFG"},
    {"VekM2MAV_AudioSetAVCFG", "VekM2MAV_AudioSetAVCFG"}, {"VekM2MAV_AudioNVDef", "VekM2MAV_AudioNVDef"},
    {"VekM2MAV_AudioSetLPBK", "VekM2MAV_AudioSetLPBK"},
    {"VekM2MAV_AudioGetSpeakerGain", "VekM2MAV_AudioGetSpeakerGain"},
    {"VekM2MAV_AudioSetSpeakerGain", "VekM2MAV_AudioSetSpeakerGain"},
    {"VekM2MAV_AudioGetSTG", "VekM2MAV_AudioGetSTG"}, {"VekM2MAV_AudioSetSTG", "VekM2MAV_AudioSetSTG"},
    {"VekM2MAV_AudioGetTxVolume", "VekM2MAV_AudioGetTxVolume"},
    {"VekM2MAV_AudioSetTxVolume", "VekM2MAV_AudioSetTxVolume"},
    {"VekM2MAV_AudioGetMicGain", "VekM2MAV_AudioGetMicGain"},
    {"VekM2MAV_AudioSetMicGain", "VekM2MAV_AudioSetMicGain"}, {"VekM2MAV_AudioGetVolDB", "VekM2MAV_AudioGetVolDB"},
    {"VekM2MAV_AudioSetVolDB", "VekM2MAV_AudioSetVolDB"}, {"VekM2MAV_AudioGetAVTXG", "VekM2MAV_AudioGetAVTXG"},
    {"VekM2MAV_AudioSetAVTXG", "VekM2MAV_AudioSetAVTXG"}, {"VekM2MAV_AudioGetAVRXG", "VekM2MAV_AudioGetAVRXG"},
    {"VekM2MAV_AudioSetAVRXG", "VekM2MAV_AudioSetAVRXG"}, {"VekM2MAV_AudioGetAVEC", "VekM2MAV_AudioGetAVEC"},
    {"VekM2MAV_AudioSetAVEC", "VekM2MAV_AudioSetAVEC"}, {"VekM2MAV_AudioGetAVNS", "VekM2MAV_AudioGetAVNS"},
    {"VekM2MAV_AudioSetAVNS", "VekM2MAV_AudioSetAVNS"}, {"VekM2MAV_AudioPlayTone", "VekM2MAV_AudioPlayTone"},
    {"SetSessionStateCB", "SetSessionStateCallback"}, {"SetDataCapsCB", "SetDataCapabilitiesCallback"},
    {"SetByteTotalsCB", "SetByteTotalsCallback"}, {"SetDataBearerCB", "SetDataBearerCallback"},
    {"SetDormancyStatusCB", "SetDormancyStatusCallback"}, {"SetMobileIPStatusCB", "SetMobileIPStatusCallback"},
    {"SetActivationStatusCB", "SetActivationStatusCallback"}, {"SetPowerCB", "SetPowerCallback"},
    {"SetRoamingIndicatorCB", "SetRoamingIndicatorCallback"}, {"SetSignalStrengthCB", "SetSignalStrengthCallback"},
    {"SetRFInfoCB", "SetRFInfoCallback"}, {"SetNewSMSCB", "SetNewSMSCallback"},
    {"SetNewSMSCBCB", "SetNewSMSCBCallback"}, {"SetVoiceMessageCB", "SetMsgWaitingCallback"},
    {"SetPhonebookRecordReadCB", "SetPhonebookRecordReadCallback"}, {"SetNITZCB", "SetNetworkTimeCallback"},
    {"SetEmergencyModeCB", "SetSystemSelectionPrefCallback"}, {"SetOMADMStateCB", "SetOMADMStateCallback"},
    {"SetOMADMAlertCB", "SetOMADMAlertCallback"}, {"SetCallInfoCB", "SetCallInfoCallback"},
    {"SetInfoRecCB", "SetInfoRecCallback"}, {"SetUSSDInfoCB", "SetUSSDNotificationCallback"},
    {"SetAllPbInitDoneCB", "SetAllPhonebookInitDoneCallback"}, {"SetEmergencyListCB", "SetEmergencyListCallback"},
    {"SetOMAEXEventCB", "SetVEKOMAEXEventCallback"},
};

// Methods of that list that build their outside calls themselves and so are
// not rows of the forwarding table.
const std::set<std::string> kNotForwarders = {
    "StartDataSession", "GetAudioProfile", "SetAudioProfile", "SetMICMuteStatus",
    "SetSpeakerMuteStatus", "SetReceiverVolume", "SetMicVolume", "GetMicVolume", "SetEchoCancelMode",
    "GetEchoCancelMode", "SetNoiseSuppression", "GetNoiseSuppression", "SetAutoOutputGain", "GetAutoOutputGain",
    "SetAutoInputGain", "GetAutoInputGain", "SetTXPCMFilter", "GetTXPCMFilter", "SetRXPCMFilter", "GetRXPCMFilter",
    "SetRXGainLevel", "SetSideToneGain", "GetSideToneGain", "PlayAudioTone",
};

// Whether the handset's log holds a line whose message ends with `text`.
bool LogHas(const std::u16string& text) {
  // The logger may still hold lines in memory, so they are pushed to disk before the file is
  // opened. This check is non-fatal because the ASSERT macros need a function that returns void,
  // and this one returns bool.
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  // Binary mode keeps the bytes as written. Text mode on Windows would turn CR LF pairs into a
  // single LF, and the UTF-16 decoding and line-end match below would no longer fit. If the file
  // cannot be opened, nothing is copied, the decoded text stays empty and the result is false.
  std::ifstream in(host::files::HostPath(u"\\QL_Log.log"), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  std::u16string log;
  // Takes two bytes per step. Writing the bound as i + 1 < size avoids an unsigned wrap on an
  // empty file and drops an odd last byte: with 5 bytes the loop runs for i = 0 and 2 and stops at
  // 4.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    // The low byte comes first, so the bytes 47 00 become 0x0047, the letter G. The casts to
    // unsigned char matter where char is signed: a low byte of E9 would otherwise widen to 0xFFE9
    // instead of 0x00E9.
    log.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8)));
  }
  // The appended line ending pins the match to the end of a line. Without it, GetSMS would also be
  // found inside GetSMSList or GetSMSCAddress, and "status = 7" inside "status = 70". The front is
  // left open, so whatever precedes the message on its line is accepted.
  return log.find(text + u"\r\n") != std::u16string::npos;
}

// GoogleTest builds a new fixture object for each test, so a test may replace or change m_dll
// without affecting the next one. The simulated module is shared by the whole process, which is
// why it is reset both before and after a test.
class ForwardingTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before Initialize so that the binding is made against a module that carries nothing
    // over from an earlier test.
    host::orloapi::Reset();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs its forwarding
    // checks on an object that did not bind. TearDown still runs in that case.
    ASSERT_TRUE(m_dll->Initialize());
  }
  // GoogleTest calls this before it destroys the fixture, so the module is already reset when the
  // destructor of m_dll runs.
  void TearDown() override { host::orloapi::Reset(); }

  // Created with the fixture but not bound until SetUp calls Initialize. It is held by pointer so
  // that a test can swap in a fresh, unbound object and thereby destroy the bound one.
  std::unique_ptr<CVekOrloDll> m_dll = std::make_unique<CVekOrloDll>();
};

// Invokes each row five times, once per status, and compares what the method was given and what it
// returned with what the module logged. The final count then shows that the rows reach as many
// different functions as there are rows.
TEST_F(ForwardingTable, EveryMethodPassesItsArgumentsAndReturnsTheStatusUnchanged) {
  const std::vector<ForwarderCase>& cases = ForwarderCases();
  // Fatal, so a table that came out short or empty stops here. The loops below would otherwise
  // pass without checking anything for the rows that are absent.
  ASSERT_EQ(cases.size(), kOrloBoundFunctionCount - 9 + kOrloRegistrationFunctionCount);
  // A set, so the five calls of one row add a single name. Two rows that reach the same function
  // leave it smaller than the table.
  std::set<std::string> reached;

  // Each status the module may answer comes back as it is: success, the
  // statuses the bridge maps, and arbitrary ones.
  const ULONG statuses[] = {0, 1, 5, 1026, 0xC0DE0000u};
  for (size_t row = 0; row < cases.size(); ++row) {
    const ForwarderCase& c = cases[row];
    for (ULONG status : statuses) {
      // The last status is made different for each row by adding the row index: row 3 forces
      // 0xC0DE0003, row 4 forces 0xC0DE0004. A value left over from a neighbouring row or a
      // constant returned by the method therefore cannot pass. The other statuses are used as they
      // stand.
      const ULONG forced = status == 0xC0DE0000u ? status + static_cast<ULONG>(row) : status;
      SCOPED_TRACE(std::string(c.method) + " -> " + c.orloFunction + " status " + std::to_string(forced));
      // Empties the log for each status, so that the count of one below refers to this single
      // invocation.
      host::orloapi::ClearCalls();
      // Has to come before the invocation, since it sets the answer the module gives next. It is
      // fatal because the status comparisons below mean nothing if no answer was forced.
      ASSERT_TRUE(host::orloapi::ForceNext(c.orloFunction, forced));

      // A new factory per invocation, so that its record covers the arguments of this call alone.
      // It must outlive the call, because Bits and Inputs are read from it afterwards.
      ArgFactory factory;
      EXPECT_EQ(c.invoke(*m_dll, factory), forced);

      const std::vector<host::orloapi::Call> calls = host::orloapi::Calls();
      // Fatal because calls[0] is read next, and indexing an empty vector is undefined. It also
      // catches a method that calls the module twice, or one that returns the right status without
      // calling it at all.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].name, c.orloFunction);
      // The two sides are recorded independently: the factory keeps what it handed to the method,
      // the log keeps what arrived at the module. An argument that is dropped, swapped or altered
      // on the way shows up as a difference.
      EXPECT_EQ(calls[0].args, factory.Bits());
      EXPECT_EQ(calls[0].inputs, factory.Inputs());
      // The status as the module recorded it. Together with the check on the return value, this
      // shows the same number on both sides of the method.
      EXPECT_EQ(calls[0].status, forced);
      reached.insert(calls[0].name);
    }
  }
  // No two methods share a function: the M2M family included.
  EXPECT_EQ(reached.size(), cases.size());
}

TEST_F(ForwardingTable, EachRowForwardsTheMethodToTheFunctionItsFamilyListNames) {
  // Converting to std::string makes lookups compare text, not the addresses of literals. A map
  // keeps the first entry for a repeated key, so method names in the list need to be unique.
  std::map<std::string, std::string> expected(std::begin(kMethodFunctions), std::end(kMethodFunctions));
  std::set<std::string> rows;
  for (const ForwarderCase& c : ForwarderCases()) {
    SCOPED_TRACE(c.method);
    const auto it = expected.find(c.method);
    // Fatal because the next check dereferences the iterator, which is not allowed for end().
    ASSERT_NE(it, expected.end()) << "a method the family list does not have";
    // The names often differ between the two sides, so they cannot be derived from each other:
    // SetSMSRoute must map to SetRoutes, and GetImagePreference to GetImagesPreference.
    EXPECT_EQ(c.orloFunction, it->second);
    // Keeps the two groups apart. The check after the loop accepts a method found in either group,
    // so without this one a method could sit in both unnoticed.
    EXPECT_EQ(kNotForwarders.count(c.method), 0u);
    rows.insert(c.method);
  }
  // Every method of the list is a row, or one that builds its calls itself.
  for (const auto& [method, function] : expected) {
    // This is the reverse direction: the first loop finds rows that the list lacks, this one finds
    // listed methods that the table lacks. StartDataSession, for example, has no row but passes
    // because it is in kNotForwarders.
    EXPECT_TRUE(rows.count(method) || kNotForwarders.count(method)) << method << " is missing";
  }
}

// The log line each logging forwarder writes, for a status the module forces.
TEST_F(ForwardingTable, LoggingForwardersWriteTheirLines) {
  // The texts are compared literally, so wording differences count: the two default-profile
  // methods write "uStatus" where the others write "status". Forcing 7 shows that the number in
  // the line is the status the module gave and not a fixed text.
  const struct {
    const char* method;
    ULONG status;
    // Given without its line ending, because LogHas appends that itself. It only has to match the
    // tail of the logged line.
    const char16_t* line;
  } cases[] = {
      {"SetDefaultProfile", 7, u"SetDefaultProfile returns uStatus = 7"},
      {"GetDefaultProfile", 7, u"GetDefaultProfile returns uStatus = 7"},
      {"GetSignalStrengths", 7, u"GetSignalStrengths returns status = 7"},
      {"SetDeviceRemovalCallback", 7, u"SetDeviceRemovalCallback returns status = 7"},
      {"GetActivationState", 7, u"GetActivationState returns status = 7"},
      {"OMADMGetFeatureSettings", 7, u"OMADMGetFeatureSettings returns status = 7"},
      {"OMADMGetSessionInfo", 7, u"OMADMGetSessionInfo returns status = 7"},
      {"OMADMSetProvisioningFeature", 7, u"OMADMSetProvisioningFeature returns status = 7"},
      {"OMADMSetPRLUpdateFeature", 7, u"OMADMSetPRLUpdateFeature returns status = 7"},
      {"OMADMStartSession", 7, u"OMADMStartSession returns status = 7"},
      {"OMADMCancelSession", 7, u"OMADMCancelSession returns status = 7"},
      {"OMADMGetPendingNIA", 7, u"OMADMGetPendingNIA returns status = 7"},
      {"OMADMSendSelection", 7, u"OMADMSendSelection returns status = 7"},
      {"GetIPConfiguration", 7, u"GetIPConfiguration returns status = 7"},
      {"OMAEXSetEventReport", 7, u"OMAEXSetEventReport returns status = 7"},
      {"OMAEXSessionStart", 7, u"OMAEXSessionStart returns status = 7"},
      {"OMAEXSessionCancel", 7, u"OMAEXSessionCancel returns status = 7"},
      {"OMAEXSelection", 7, u"OMAEXSelection returns status = 7"},
      {"OMAEXGetSettings", 7, u"OMAEXGetSettings returns status = 7"},
      {"OMAEXSetSettings", 7, u"OMAEXSetSettings returns status = 7"},
      {"OMAEXSessionGetInfo", 7, u"OMAEXSessionGetInfo returns status = 7"},
      {"OMAEXInit", 7, u"OMAEXInit returns status = 7"},
      {"OMAEXShutdown", 7, u"OMAEXShutdown returns status = 7"},
      // The SMS methods write their name on every call.
      {"DeleteSMS", 0, u"DeleteSMS"},
      {"GetSMSList", 0, u"GetSMSList"},
      {"GetSMS", 0, u"GetSMS"},
      {"ModifySMSStatus", 0, u"ModifySMSStatus"},
      {"SaveSMS", 0, u"SaveSMS"},
      {"SendSMS", 0, u"SendSMS"},
      {"GetSMSCAddress", 0, u"GetSMSCAddress"},
      {"SetSMSCAddress", 0, u"SetSMSCAddress"},
      {"SetSMSProtocol", 0, u"SetSMSProtocol"},
      {"SetSMSRoute", 0, u"SetSMSRoute"},
      {"SetSMSBroadcastActivation", 0, u"SetSMSBroadcastActivation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Stays null if no row has this name, which the assertion after the loop turns into a failure.
    // The pointer is used after the loop, so it relies on ForwarderCases returning a list that
    // outlives the loop.
    const ForwarderCase* row = nullptr;
    for (const ForwarderCase& fc : ForwarderCases()) {
      // Converting one side to std::string compares the characters. Comparing two char pointers
      // would compare addresses, which can differ for equal names.
      if (std::string(fc.method) == c.method) row = &fc;
    }
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(host::orloapi::ForceNext(row->orloFunction, c.status));
    ArgFactory factory;
    EXPECT_EQ(row->invoke(*m_dll, factory), c.status);
    // Runs after the invocation, as it flushes and rereads the whole log file for each case.
    EXPECT_TRUE(LogHas(c.line));
  }
}

TEST_F(ForwardingTable, EveryMethodOfAnUnboundObjectAnswersOneAndCallsNothing) {
  // Initialize is deliberately not called on this object, while m_dll stays bound beside it. A
  // method that wrongly used shared state in place of its own pointers would reach the module and
  // be noticed.
  CVekOrloDll unbound;
  host::orloapi::ClearCalls();
  for (const ForwarderCase& c : ForwarderCases()) {
    if (c.isStatic) continue;  // the statics are bound through m_dll
    SCOPED_TRACE(c.method);
    ArgFactory factory;
    // One is also a status that the module itself can answer, so this value alone does not prove
    // that the module was left alone. The empty call log checked after the loop supplies that
    // half.
    EXPECT_EQ(c.invoke(unbound, factory), 1u);
  }
  EXPECT_TRUE(host::orloapi::Calls().empty());
}

TEST_F(ForwardingTable, AMethodWhosePointerIsEmptyAnswersOneAndCallsNothing) {
  // Each row with its own pointer emptied on a copy of the bound object.
  for (const ForwarderCase& c : ForwarderCases()) {
    // A static method has no object, so emptying a pointer in the copy could not affect it.
    if (c.isStatic) continue;
    SCOPED_TRACE(c.method);
    // A new copy per row means one pointer is empty at a time and the rest stay bound. A method
    // that checks or calls the wrong pointer then still reaches the module and fails the log
    // check. Working on a copy leaves m_dll intact for the next row.
    CVekOrloDll copy(*m_dll);
// Expands to one if statement per entry of the bound-function list. A member cannot be chosen by a
// run-time string, so each entry compares its own name with the function of the row. For the row
// that calls DialCall, the entry named DialCall matches and its member is set to null.
#define ORLOTEST_EMPTY_(Orlo, Member, Params) \
  if (std::string(#Orlo) == c.orloFunction) copy.Member = nullptr;
    ORLO_BOUND_FUNCTIONS(ORLOTEST_EMPTY_)
#undef ORLOTEST_EMPTY_
    host::orloapi::ClearCalls();
    ArgFactory factory;
    EXPECT_EQ(c.invoke(copy, factory), 1u);
    // Checked inside the loop, unlike in the unbound-object test, so that the trace names the
    // method whose call got through.
    EXPECT_TRUE(host::orloapi::Calls().empty());
  }
}

TEST_F(ForwardingTable, StaticMethodsAnswerOneOnceNoObjectIsBound) {
  // The new object is constructed first, and the assignment then destroys the old one. Initialize
  // is not called again, so the static methods are left with no bound object to work through.
  m_dll = std::make_unique<CVekOrloDll>();  // the only bound object goes
  host::orloapi::ClearCalls();
  for (const ForwarderCase& c : ForwarderCases()) {
    // The complement of the filter in the unbound-object test: between them, the two tests cover
    // the static and the non-static rows.
    if (!c.isStatic) continue;
    SCOPED_TRACE(c.method);
    ArgFactory factory;
    // The invoker takes an object for every row, so the unbound replacement is passed here merely
    // to satisfy its signature.
    EXPECT_EQ(c.invoke(*m_dll, factory), 1u);
  }
  EXPECT_TRUE(host::orloapi::Calls().empty());
}

}  // namespace

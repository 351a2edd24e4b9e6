// CRadioCaps: the answers to the capability request (API id 94) and the
// product feature word that decides which calls are allowed.
#pragma once

#include <windows.h>

// Capability types the driver answers.
#define RIL_CAPSTYPE_DIAL 1u
#define RIL_CAPSTYPE_DTMFDURATIONRANGE 6u
#define RIL_CAPSTYPE_CALLMGTCMDS 7u
#define RIL_CAPSTYPE_BEARERSERVICE 8u
#define RIL_CAPSTYPE_RLP 9u
#define RIL_CAPSTYPE_LOCKINGFACILITIES 16u
#define RIL_CAPSTYPE_LOCKINGPWDLENGTHS 17u
#define RIL_CAPSTYPE_SIGNALQUALITYIMPLEMENTATION 31u
#define RIL_CAPSTYPE_SIMSUPPORT 32u
#define RIL_CAPSTYPE_CALLPROGRESSNOTIFICATION 34u
#define RIL_CAPSTYPE_NOTIFICATIONSUPPORT 35u
// The highest type a client may ask for.
#define RIL_CAPSTYPE_LAST 35u

// Product feature bits ("ProductFeatureBits").
#define PRODUCT_FEATURE_MOVOICE 0x1u
#define PRODUCT_FEATURE_MTVOICE 0x2u
#define PRODUCT_FEATURE_SPECIALNUMBERONLY 0x4u
#define PRODUCT_FEATURE_EMERGENCYONLY 0x8u
#define PRODUCT_FEATURE_VOICESUPPORTED 0x80u
#define PRODUCT_FEATURE_MODATA 0x100u
#define PRODUCT_FEATURE_MTDATA 0x200u
#define PRODUCT_FEATURE_DATASUPPORTED 0x8000u
#define PRODUCT_FEATURE_SMSSENDSTATUS 0x10000u
#define PRODUCT_FEATURE_SMSSTATUS 0x20000u
#define PRODUCT_FEATURE_SMS 0x800000u
// The word when the product features cannot be read: data only.
#define PRODUCT_FEATURES_DEFAULT 0x8100u

// One password-length record of type 17.
typedef struct _RILCAPSLOCKINGPWDLENGTH {
  DWORD cbSize;
  DWORD dwParams;
  DWORD dwFacility;
  DWORD dwPasswordLength;
} RILCAPSLOCKINGPWDLENGTH;
static_assert(sizeof(RILCAPSLOCKINGPWDLENGTH) == 16, "a password-length record is 16 bytes");
#define RIL_LOCKING_FACILITY_COUNT 10u

class CRadioCaps {
 public:
  CRadioCaps();
  ~CRadioCaps();
  CRadioCaps(const CRadioCaps&) = delete;
  CRadioCaps& operator=(const CRadioCaps&) = delete;

  // Fills the records, reads "PollingForRSSI" and the product features. S_OK.
  HRESULT Init();
  // Technology 2 (GSM) or an R-UIM card gives the locking records; else they are empty.
  void SetLockingCaps(DWORD dwTech, BOOL fRuim);

  // The record answered for the type and its size; FALSE for a type not answered.
  BOOL GetCaps(DWORD dwType, const void** ppRecord, DWORD* pcbRecord) const;
  const DWORD* GetSignalQualityImpl() const { return &m_dwSignalQualityImpl; }
  // The info classes the driver serves (voice, data, fax) and the mask's size.
  const DWORD* GetSupportedInfoClasses(DWORD* pcbMask) const {
    if (pcbMask) *pcbMask = sizeof(m_dwSupportedInfoClasses);
    return &m_dwSupportedInfoClasses;
  }

  DWORD GetProductFeatures() const { return m_dwProductFeatures; }
  DWORD IsMOVoiceAllowed() const { return m_dwProductFeatures & PRODUCT_FEATURE_MOVOICE; }
  DWORD IsMTVoiceAllowed() const { return m_dwProductFeatures & PRODUCT_FEATURE_MTVOICE; }
  DWORD IsSpecialNumberOnly() const { return m_dwProductFeatures & PRODUCT_FEATURE_SPECIALNUMBERONLY; }
  DWORD IsEmergencyOnly() const { return m_dwProductFeatures & PRODUCT_FEATURE_EMERGENCYONLY; }
  DWORD IsVoiceSupported() const { return m_dwProductFeatures & PRODUCT_FEATURE_VOICESUPPORTED; }
  DWORD IsMODataAllowed() const { return m_dwProductFeatures & PRODUCT_FEATURE_MODATA; }
  DWORD IsMTDataAllowed() const { return m_dwProductFeatures & PRODUCT_FEATURE_MTDATA; }
  DWORD IsDataSupported() const { return m_dwProductFeatures & PRODUCT_FEATURE_DATASUPPORTED; }

 private:
  // Records in the order the object holds them; plain words written once
  // (types 16 and 17 again at the modem session bring-up) and read without locks.
  DWORD m_rgdwDial[4];                 // 1
  DWORD m_dwDtmfDurationRange;         // 6
  DWORD m_dwSignalQualityImpl;         // 31
  DWORD m_dwSimSupport;                // 32
  DWORD m_dwCallProgressNotification;  // 34
  DWORD m_dwNotificationSupport;       // 35
  DWORD m_dwCallMgtCmds;               // 7
  DWORD m_rgdwBearerService[2];        // 8
  DWORD m_rgdwRlp[4];                  // 9
  DWORD m_dwLockingFacilities;         // 16
  RILCAPSLOCKINGPWDLENGTH m_rgLockingPwdLengths[RIL_LOCKING_FACILITY_COUNT];  // 17
  DWORD m_dwProductFeatures;
  DWORD m_dwSupportedInfoClasses = 7;
};

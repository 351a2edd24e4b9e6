// The call-state machine: the call words of the radio status record, derived
// from the driver's call records one record at a time.
#include "ModemStat.h"

namespace modemstat {
namespace {

enum class ECallClass { kIdle, kData, kOther, kCombined };

bool IsDataType(DWORD dwType) { return dwType == 2 || dwType == 10; }

bool IsOtherType(DWORD dwType) {
  return dwType == 1 || dwType == 5 || dwType == 7 || dwType == 8 || dwType == 9;
}

ECallClass ClassOf(DWORD dwType) {
  if (IsDataType(dwType)) return ECallClass::kData;
  if (IsOtherType(dwType)) return ECallClass::kOther;
  if (dwType == RILAPI_CALLTYPE_DATA_AND_TYPE1 || dwType == RILAPI_CALLTYPE_DATA_AND_VOICE ||
      dwType == RILAPI_CALLTYPE_DATA_AND_TYPE7)
    return ECallClass::kCombined;
  return ECallClass::kIdle;
}

// The combined type of a data call and another call (either argument may be
// the data call); 0 when the two do not combine.
DWORD CombinedType(DWORD dwCurrent, DWORD dwNew) {
  auto either = [&](DWORD a, DWORD b) { return dwCurrent == a || dwNew == a || dwCurrent == b || dwNew == b; };
  if (either(5, 5)) return RILAPI_CALLTYPE_DATA_AND_VOICE;
  if (either(1, 9)) return RILAPI_CALLTYPE_DATA_AND_TYPE1;
  if (either(7, 8)) return RILAPI_CALLTYPE_DATA_AND_TYPE7;
  return 0;
}

}  // namespace

int ModemStat::UpdateCallTypeAndStatus(DWORD dwType, DWORD dwStatus, DWORD dwCalls, BOOL* pbChanged) {
  if (dwCalls == 0 || dwCalls > 2) {
    KWLOG_W(u"UpdateCallTypeAndStatus cannot handle numCall = %d", dwCalls);
    return 0;
  }
  RilStatus& st = m_state.stStatus;
  const DWORD dwOldData = st.m_dwDataCallStatus;
  const DWORD dwOldOther = st.m_dwNonDataCallStatus;
  const bool bData = IsDataType(dwType);
  const bool bUp = dwStatus != 0;
  if (bData)
    st.m_dwDataCallStatus = dwStatus;
  else
    st.m_dwNonDataCallStatus = dwStatus;

  const DWORD dwCurrent = st.m_dwCallType;
  const ECallClass current = ClassOf(dwCurrent);
  int nResult = 0;
  bool bInvalid = false;
  // Takes the combined type of the current call and the new one.
  auto combine = [&]() {
    const DWORD dwCombined = CombinedType(dwCurrent, dwType);
    if (dwCombined == 0) return;
    st.m_dwCallType = dwCombined;
    m_state.dwDataLegType = bData ? dwType : dwCurrent;
    m_state.dwOtherLegType = bData ? dwCurrent : dwType;
  };
  // One call of a combined pair is all that is left (a one-record list).
  auto single = [&]() {
    st.m_dwCallType = dwType;
    st.m_dwCallEvent = RILAPI_CALLEVENT_ENDED;
    if (bData)
      st.m_dwNonDataCallStatus = 0;
    else
      st.m_dwDataCallStatus = 0;
    nResult = 2;
  };

  if (bData && bUp) {
    switch (current) {
      case ECallClass::kIdle:
        st.m_dwCallType = dwType;
        st.m_dwCallEvent = RILAPI_CALLEVENT_BEGAN;
        nResult = 1;
        break;
      case ECallClass::kData:
        break;
      case ECallClass::kOther:
        combine();
        nResult = 1;
        break;
      case ECallClass::kCombined:
        if (dwCalls == 1) single();
        break;
    }
  } else if (bData) {
    switch (current) {
      case ECallClass::kData:
        st.m_dwCallType = dwType;
        nResult = 2;
        break;
      case ECallClass::kCombined:
        // The other call goes on: the type follows it.
        st.m_dwCallType = IsOtherType(m_state.dwOtherLegType) ? m_state.dwOtherLegType : dwType;
        nResult = 2;
        break;
      default:
        bInvalid = true;
        break;
    }
  } else if (bUp) {
    switch (current) {
      case ECallClass::kIdle:
        st.m_dwCallType = dwType;
        st.m_dwCallEvent = RILAPI_CALLEVENT_BEGAN;
        nResult = 1;
        break;
      case ECallClass::kOther:
        break;
      case ECallClass::kData:
        combine();
        st.m_dwCallEvent = RILAPI_CALLEVENT_BEGAN;
        nResult = 1;
        break;
      case ECallClass::kCombined:
        if (dwCalls == 1) single();
        break;
    }
  } else {
    switch (current) {
      case ECallClass::kOther:
        st.m_dwCallType = dwType;
        st.m_dwCallEvent = RILAPI_CALLEVENT_ENDED;
        nResult = 2;
        break;
      case ECallClass::kCombined:
        // The data call goes on: the type follows it.
        st.m_dwCallType = IsDataType(m_state.dwDataLegType) ? m_state.dwDataLegType : dwType;
        st.m_dwCallEvent = RILAPI_CALLEVENT_ENDED;
        nResult = 2;
        break;
      default:
        bInvalid = true;
        break;
    }
  }
  if (bInvalid) KWLOG_W(u"UNCHG, invalid case");

  if (pbChanged != nullptr &&
      (nResult != 0 || st.m_dwDataCallStatus != dwOldData || st.m_dwNonDataCallStatus != dwOldOther))
    *pbChanged = TRUE;

  // Consistency check; it only logs.
  const DWORD dwNow = st.m_dwCallType;
  switch (ClassOf(dwNow)) {
    case ECallClass::kOther:
      if (st.m_dwNonDataCallStatus == 0) KWLOG_W(u"Invalid state: m_CallType = %d but status == 0", dwNow);
      break;
    case ECallClass::kData:
      if (st.m_dwDataCallStatus == 0) KWLOG_W(u"Invalid state: m_CallType = %d but status == 0", dwNow);
      break;
    case ECallClass::kCombined:
      if (st.m_dwDataCallStatus == 0 || st.m_dwNonDataCallStatus == 0)
        KWLOG_W(u"Invalid state: m_CallType = %d but DATA status == %d, NON DATA status = %d", dwNow,
                st.m_dwDataCallStatus, st.m_dwNonDataCallStatus);
      break;
    case ECallClass::kIdle:
      break;
  }
  return nResult;
}

}  // namespace modemstat

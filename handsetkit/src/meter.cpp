// The bandwidth meter's arithmetic (see meter.h).
#include "meter.h"

#include <cstring>

// Byte totals from the poller go in, and kbit/s rates and bar positions come out.
// MeterRings::First stores the opening totals; Next then stores a sample, takes its delta to the
// slot before it and averages the deltas kept. First has to come before Next, which after a Reset
// would otherwise measure against a zeroed slot. MeterBarPosition keeps no state and scales a rate
// by a factor such as those in this table.
const MaxSpeed kMaxSpeeds[kMaxSpeedCount] = {
    {u"153KB", 0.654f}, {u"384KB", 0.26f}, {u"1.8MB", 0.056f}, {u"2.4MB", 0.042f}, {u"3.1MB", 0.032f},
};

void MeterRings::Reset() {
  std::memset(m_rgdwRx, 0, sizeof(m_rgdwRx));
  std::memset(m_rgdwTx, 0, sizeof(m_rgdwTx));
  std::memset(m_rgdwRxDelta, 0, sizeof(m_rgdwRxDelta));
  std::memset(m_rgdwTxDelta, 0, sizeof(m_rgdwTxDelta));
  m_nIndex = 0;
  m_nCount = 0;
}

void MeterRings::First(DWORD dwRxTotal, DWORD dwTxTotal) {
  m_rgdwRx[0] = dwRxTotal;
  m_rgdwTx[0] = dwTxTotal;
  m_nIndex = 1;
  m_nCount = 1;
}

MeterRates MeterRings::Next(DWORD dwRxTotal, DWORD dwTxTotal) {
  const int nPrevious = m_nIndex == 0 ? kMeterSamples - 1 : m_nIndex - 1;
  m_rgdwRx[m_nIndex] = dwRxTotal;
  m_rgdwTx[m_nIndex] = dwTxTotal;
  // A total that went down (the modem's counter restarted) gives 0.
  const DWORD dwRxDelta = dwRxTotal > m_rgdwRx[nPrevious] ? dwRxTotal - m_rgdwRx[nPrevious] : 0;
  const DWORD dwTxDelta = dwTxTotal > m_rgdwTx[nPrevious] ? dwTxTotal - m_rgdwTx[nPrevious] : 0;
  m_rgdwRxDelta[m_nIndex] = dwRxDelta;
  m_rgdwTxDelta[m_nIndex] = dwTxDelta;
  ++m_nIndex;
  if (m_nIndex == kMeterSamples) {
    m_nIndex = 0;
    m_nCount = kMeterSamples;
  } else if (m_nCount < kMeterSamples) {
    // Sample 0 has no delta, so after the third poll m_nIndex is 3 and the averages divide by 2.
    m_nCount = m_nIndex - 1;
  }

  MeterRates rates;
  for (int i = 0; i < kMeterSamples; ++i) {
    rates.dwRxSum += m_rgdwRxDelta[i];
    rates.dwTxSum += m_rgdwTxDelta[i];
  }
  const DWORD n = m_nCount > 0 ? static_cast<DWORD>(m_nCount) : 1;
  rates.fRxAvg = static_cast<float>((rates.dwRxSum / n) * kKbitPerByte);
  rates.fTxAvg = static_cast<float>((rates.dwTxSum / n) * kKbitPerByte);
  rates.dwRxNow = static_cast<DWORD>(dwRxDelta * kKbitPerByte);
  rates.dwTxNow = static_cast<DWORD>(dwTxDelta * kKbitPerByte);
  return rates;
}

int MeterBarPosition(double rate, float fFactor, int nPresent) {
  if (rate < 0 || rate > kMaxBarRate) return nPresent;
  // Integer halving lets an idle bar sink in steps and still reach 0: 40, 20, 10, 5, 2, 1, 0.
  if (rate == 0 && nPresent > 0) return nPresent / 2;
  return static_cast<int>(rate * static_cast<double>(fFactor));
}

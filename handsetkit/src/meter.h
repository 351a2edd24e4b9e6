// The bandwidth meter's arithmetic, kept apart from its page: the rings of
// byte totals and deltas its poller keeps, the rates it derives from them,
// and how a rate becomes a bar position and a peak.
#pragma once

#include "windows.h"

// Samples (and deltas) a measurement keeps: the averages cover the last 30
// poll intervals.
inline constexpr int kMeterSamples = 30;
// Bytes in one poll interval (about a second) times 8 / 1000 gives kbit/s.
inline constexpr double kKbitPerByte = 0.008;
// A rate above this leaves its bar where it is.
inline constexpr double kMaxBarRate = 5000;

// One entry of the two maximum-speed lists: its text and the factor that
// turns kbit/s into a bar position of 0 to 100.
struct MaxSpeed {
  const char16_t* pszText;
  float fFactor;
};
inline constexpr int kMaxSpeedCount = 5;
extern const MaxSpeed kMaxSpeeds[kMaxSpeedCount];
// The entries selected when the page opens.
inline constexpr int kUplinkDefaultSpeed = 0;    // "153KB"
inline constexpr int kDownlinkDefaultSpeed = 3;  // "2.4MB"

// The rates of one poll, in both directions.
struct MeterRates {
  DWORD dwRxNow = 0;  // kbit/s over the last interval
  DWORD dwTxNow = 0;
  float fRxAvg = 0;   // kbit/s over the deltas kept
  float fTxAvg = 0;
  DWORD dwRxSum = 0;  // the deltas kept, summed (for the log)
  DWORD dwTxSum = 0;
};

// The rings of one measurement: the received and sent totals of the last 30
// polls and the deltas between them.
class MeterRings {
 public:
  MeterRings() { Reset(); }
  void Reset();
  bool Started() const { return m_nCount > 0; }
  // The first successful poll: its totals become sample 0.
  void First(DWORD dwRxTotal, DWORD dwTxTotal);
  // A following poll: its totals are stored, the deltas to the previous
  // sample (0 when a total did not grow) and the rates derived.
  MeterRates Next(DWORD dwRxTotal, DWORD dwTxTotal);
  // Where the next sample goes, and how many deltas the averages divide by.
  int Index() const { return m_nIndex; }
  int Count() const { return m_nCount; }

 private:
  DWORD m_rgdwRx[kMeterSamples];
  DWORD m_rgdwTx[kMeterSamples];
  DWORD m_rgdwRxDelta[kMeterSamples];
  DWORD m_rgdwTxDelta[kMeterSamples];
  int m_nIndex;
  int m_nCount;
};

// The new position of a bar showing `rate` with the direction's factor: rate
// x factor while the rate is from 0 to 5000; half the present position when
// the rate is 0 and the bar is above 0; unchanged above 5000.
int MeterBarPosition(double rate, float fFactor, int nPresent);
// A peak after a new value: the larger of the two.
inline bool MeterRaisesPeak(DWORD dwValue, DWORD dwPeak) { return dwValue > dwPeak; }

// How many digits the mobile network codes of a country have. The module does
// not say it for an IMSI or a serving network, so the countries whose
// networks use three-digit codes are listed; every other country uses two.
#pragma once

#include <windows.h>

// 3 for a country code whose networks have three-digit MNCs, else 2.
DWORD MncDigitsOfCountry(DWORD dwMcc);

// Countries whose mobile network codes have three digits.
#include <algorithm>
#include <iterator>

#include "vekmnc.h"

namespace {

// Sorted: North America and the Caribbean, and the South American countries
// that number their networks with three digits.
constexpr WORD kThreeDigitMncCountries[] = {302, 310, 311, 312, 313, 314, 315, 316, 334, 338, 342, 344, 346,
                                            348, 354, 356, 358, 360, 365, 366, 376, 708, 722, 732, 750};
static_assert(std::is_sorted(std::begin(kThreeDigitMncCountries), std::end(kThreeDigitMncCountries)),
              "the country list is searched by halves");

}  // namespace

DWORD MncDigitsOfCountry(DWORD dwMcc) {
  return std::binary_search(std::begin(kThreeDigitMncCountries), std::end(kThreeDigitMncCountries), dwMcc) ? 3 : 2;
}

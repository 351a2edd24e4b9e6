#include <gtest/gtest.h>

#include "script.h"

namespace radioprobe {
namespace {

TEST(ParseDecimal, ReadsSignedDecimal) {
  EXPECT_EQ(ParseDecimal(u"-1"), -1);
  EXPECT_EQ(ParseDecimal(u"12ab"), 12);
  EXPECT_EQ(ParseDecimal(u"abc"), 0);
}

}  // namespace
}  // namespace radioprobe

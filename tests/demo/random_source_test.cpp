#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "demo/random_source.h"

namespace {

TEST(RandomSourceTest, RawOutputsFollowTheSeed) {
  RandomSource fresh(5489u);
  EXPECT_EQ(fresh.Next(), 3499211612u);
  RandomSource seeded(12345699u);
  EXPECT_EQ(seeded.Next(), 2187100863u);
  EXPECT_EQ(seeded.Next(), 3114512659u);
  EXPECT_EQ(seeded.Next(), 121316200u);
}

TEST(RandomSourceTest, IntegerRangesDrawKnownValues) {
  struct Case {
    int32_t lo, hi;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {{-20, 640, {316, 459, -2}}, {-450, 450, {8, 203, -425}}};
  for (const Case& c : cases) {
    RandomSource source(12345699u);
    std::vector<int32_t> got;
    for (size_t i = 0; i < c.expected.size(); ++i) got.push_back(source.NextInt(c.lo, c.hi));
    EXPECT_EQ(got, c.expected) << "[" << c.lo << ", " << c.hi << "]";
  }
}

TEST(RandomSourceTest, EqualBoundsConsumeNothingAndFullRangeTakesOneOutput) {
  RandomSource a(12345699u), b(12345699u);
  EXPECT_EQ(a.NextInt(7, 7), 7);
  EXPECT_EQ(a.Next(), b.Next());  // nothing was drawn for the single value
  RandomSource c(5489u);
  EXPECT_EQ(c.NextInt(INT32_MIN, INT32_MAX), static_cast<int32_t>(0x80000000u + 3499211612u));
}

TEST(RandomSourceTest, RealsStayBelowTheUpperBound) {
  // A range so narrow that most draws round to hi in single precision: every result must
  // still be below it, and the double range must never reach hi either.
  RandomSource narrow(1u);
  const float lo = 1.0f, hi = std::nextafter(1.0f, 2.0f);
  for (int i = 0; i < 2000; ++i) ASSERT_LT(narrow.NextFloat(lo, hi), hi);
  RandomSource wide(2u);
  for (int i = 0; i < 2000; ++i) {
    const double r = wide.NextDouble(-3.0, 5.0);
    ASSERT_GE(r, -3.0);
    ASSERT_LT(r, 5.0);
  }
  // The first double draw is lo + output / 2^32 x width.
  RandomSource first(5489u);
  EXPECT_DOUBLE_EQ(first.NextDouble(0.0, 2.0), 3499211612.0 / 4294967296.0 * 2.0);
}

}  // namespace

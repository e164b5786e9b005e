/*
 * Checks SortedRowOrder, which orders row indices by a three-way comparison of their sort values.
 * It is compared with std::stable_sort on many lengths with many ties, checked for which value it
 * passes first, and checked to still return each index exactly once when the comparison
 * contradicts itself.
 */
#include "window/toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace qlm {
namespace {

// A positive result puts the first value after the second, so this orders values from largest to
// smallest: comparing 2 with 4 gives 1, and 4 comes first.
int GreaterFirst(const SortValue& first, const SortValue& second) {
  const auto a = std::get<std::int64_t>(first), b = std::get<std::int64_t>(second);
  return a < b ? 1 : (a > b ? -1 : 0);
}

TEST(SortedRowOrder, AgreesWithAStableSortForEveryLength) {
  std::mt19937 random(7);
  for (int count : {0, 1, 2, 3, 5, 8, 31, 64, 100, 1000}) {
    std::vector<SortValue> values;
    for (int i = 0; i < count; ++i) values.emplace_back(static_cast<std::int64_t>(random() % 5));  // many ties
    std::vector<int> expected(static_cast<std::size_t>(count));
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
      return std::get<std::int64_t>(values[static_cast<std::size_t>(a)]) >
             std::get<std::int64_t>(values[static_cast<std::size_t>(b)]);
    });
    EXPECT_EQ(SortedRowOrder(values, GreaterFirst), expected) << count;
  }
}

// Each value equals its index, so the check holds only if every call gets the earlier row as its
// first argument; returning 0 everywhere leaves the order unchanged.
TEST(SortedRowOrder, GivesTheFirstArgumentToTheEarlierRow) {
  // A comparison that looks only at which argument came first in the list.
  const std::vector<SortValue> values = {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{3}};
  bool earlierFirst = true;
  SortedRowOrder(values, [&](const SortValue& first, const SortValue& second) {
    earlierFirst = earlierFirst && std::get<std::int64_t>(first) < std::get<std::int64_t>(second);
    return 0;
  });
  EXPECT_TRUE(earlierFirst);
}

// 513 equal values under a comparison that always says 1, always -1, or answers at random: the
// order may be anything, but sorted it must equal 0 to 512.
TEST(SortedRowOrder, ContradictoryComparisonsGiveAPermutation) {
  std::vector<SortValue> values(513, SortValue(std::int64_t{0}));
  std::mt19937 random(11);
  const SortComparison comparisons[] = {
      [](const SortValue&, const SortValue&) { return 1; },
      [](const SortValue&, const SortValue&) { return -1; },
      [&](const SortValue&, const SortValue&) { return static_cast<int>(random() % 3) - 1; },
  };
  for (const auto& compare : comparisons) {
    std::vector<int> order = SortedRowOrder(values, compare);
    std::sort(order.begin(), order.end());
    std::vector<int> all(values.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(order, all);
  }
  // No comparison at all keeps the order.
  EXPECT_EQ(SortedRowOrder(std::vector<SortValue>(3), nullptr), (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace qlm

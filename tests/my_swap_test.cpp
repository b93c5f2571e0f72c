// mySwap as main.cpp defines it, linked in from there.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

void mySwap(std::int32_t& a, std::int32_t& b);

namespace {

constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();

struct Pair {
    const char* name;
    std::int32_t first;
    std::int32_t second;
};

// GoogleTest's printers call it from templates whose bodies clangd skips in
// the headers it has read before, so that only the attribute keeps clangd
// from taking it for unused.
[[maybe_unused]] void PrintTo(const Pair& pair, std::ostream* out)
{
    *out << pair.name << " (" << pair.first << ", " << pair.second << ")";
}

class MySwapOnPair : public testing::TestWithParam<Pair> {};

TEST_P(MySwapOnPair, LeavesEachWithTheOthersValue)
{
    const Pair& pair = GetParam();
    std::int32_t a = pair.first;
    std::int32_t b = pair.second;

    mySwap(a, b);

    EXPECT_EQ(a, pair.second) << "a should hold what b held";
    EXPECT_EQ(b, pair.first) << "b should hold what a held";
}

INSTANTIATE_TEST_SUITE_P(, MySwapOnPair,
                         testing::Values(Pair{"distinct", 1, 2}, Pair{"equal", 7, 7},
                                         Pair{"negative_and_positive", -5, 3},
                                         Pair{"zero_and_negative", 0, -1},
                                         Pair{"lowest_and_highest", lowest, highest},
                                         Pair{"highest_and_lowest", highest, lowest},
                                         Pair{"highest_and_one", highest, 1},
                                         Pair{"lowest_and_minus_one", lowest, -1}),
                         [](const testing::TestParamInfo<Pair>& row) { return row.param.name; });

TEST(MySwap, LeavesAnIntegerSwappedWithItselfUnchanged)
{
    for (std::int32_t value : {42, lowest, highest}) {
        std::int32_t same = value;

        mySwap(same, same);

        EXPECT_EQ(same, value);
    }
}

} // namespace

// The lookup-table step's arithmetic and file reading: gamma and interpolated tables, the ".csv" rows.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "foundation/Eqx.h"
#include "processing/LutFileImport.h"
#include "processing/LutTables.h"
#include "tests/support/CaseName.h"

namespace {

using qx::TGammaParameters;
using qx::TLutMapping;

// Catches a curve computed in another order or precision, or not truncated.
TEST(GammaTable, FollowsTheCurve) {
  std::vector<int> table;
  TGammaParameters p;
  p.gamma = 2.0;
  qx::CalculateGammaTable(p, TLutMapping(0x80008), table);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[64], 127);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[255], 255);
  // 12 bits in, 8 out: each entry the plain truncated curve.
  p.gamma = 0.7;
  p.alpha = 0.05;
  qx::CalculateGammaTable(p, TLutMapping(0xC0008), table);
  ASSERT_EQ(table.size(), 4096u);
  for (int x = 0; x < 4096; x += 97) {
    const double y = (std::pow(x / 4095.0, 1 / 0.7) * 1.05 - 0.05) * 255;
    EXPECT_EQ(table[size_t(x)], y < 0 ? 0 : static_cast<int>(y)) << x;
  }
}

// Catches the linear start drawn to another point than the curve at the
// threshold, and a stored threshold at or beyond the table writing past it
// (AddressSanitizer) or dividing by zero.
TEST(GammaTable, LinearStartStaysInsideTheTable) {
  std::vector<int> table;
  TGammaParameters p;
  p.gammaMode = 1;
  p.startThreshold = 12;
  qx::CalculateGammaTable(p, TLutMapping(0x80008), table);
  for (int x = 0; x < 256; ++x) EXPECT_EQ(table[size_t(x)], x);
  p.gamma = 0.5;
  for (int threshold : {0, 255, 256, 100000}) {
    qx::CalculateGammaTable({1, 0.5, 0.0, threshold}, TLutMapping(0x80008), table);
    ASSERT_EQ(table.size(), 256u) << threshold;
    for (int v : table) ASSERT_TRUE(v >= 0 && v <= 255) << threshold;
  }
}

struct TInterpolatedCase {
  const char* name;
  int interpolation;
  std::vector<int> inputs;
  std::vector<int> outputs;
  int valueCount;
  // Entries to check: {x, expected}.
  std::vector<std::pair<int, int>> entries;
};

class InterpolatedTable : public ::testing::TestWithParam<TInterpolatedCase> {};

// Catches a wrong segment rule, missing clamps (a cubic swinging past the
// output range), reads past a value array shorter than the count, and
// inputs outside the table written past it.
TEST_P(InterpolatedTable, MapsBetweenThePairs) {
  const TInterpolatedCase& c = GetParam();
  std::vector<int> table;
  qx::CalculateInterpolatedTable(c.interpolation, TLutMapping(0x80008), c.inputs, c.outputs, c.valueCount, table);
  ASSERT_EQ(table.size(), 256u);
  for (int v : table) ASSERT_TRUE(v >= 0 && v <= 255);
  for (const auto& [x, expected] : c.entries) EXPECT_EQ(table[size_t(x)], expected) << "entry " << x;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterpolatedTable,
    ::testing::Values(
        TInterpolatedCase{"threshold", 0, {10, 20, 30}, {100, 50, 7}, 3, {{5, 5}, {10, 100}, {19, 100}, {20, 50}, {29, 50}, {30, 30}, {255, 255}}},
        TInterpolatedCase{"linear", 1, {0, 100, 200}, {0, 200, 0}, 3, {{50, 100}, {100, 200}, {150, 100}, {200, 0}, {201, 201}}},
        TInterpolatedCase{"linear with two pairs at one input", 1, {0, 50, 50, 255}, {0, 10, 90, 255}, 4, {{49, 9}}},
        TInterpolatedCase{"cubic clamped", 2, {0, 10, 20, 30}, {0, 255, 255, 0}, 4, {{0, 0}, {15, 255}, {31, 31}}},
        TInterpolatedCase{"count past the arrays", 1, {0, 255}, {255, 0}, 256, {{0, 255}, {255, 0}}},
        TInterpolatedCase{"inputs past the table", 1, {0, 1000}, {0, 255}, 2, {{255, 65}}},
        TInterpolatedCase{"no pairs", 1, {}, {}, 0, {{7, 7}}}),
    qx::test::ByNameMember());

// Catches a cubic table the primitives refuse passing as a table.
TEST(InterpolatedTableRefusal, CubicNeedsFourPairs) {
  std::vector<int> table;
  EXPECT_THROW(qx::CalculateInterpolatedTable(2, TLutMapping(0x80008), {0, 255}, {255, 0}, 2, table),
               qx::EImageProcessing);
}

struct TFileCase {
  const char* name;
  int columns;
  const char* text;
  int result;
  std::vector<int> first;
  std::vector<int> second;
};

class LutFileRows : public ::testing::TestWithParam<TFileCase> {};

// Catches separators, blank lines, Windows line ends and extra fields read
// wrongly, and malformed text (too few fields, a field that is no number in
// range, too many rows, nothing at all) taken as a table.
TEST_P(LutFileRows, ReadsWholeNumbersOnly) {
  const TFileCase& c = GetParam();
  std::istringstream in(c.text);
  qx::TLutFileColumns rows;
  std::string problem;
  const int maxima[2] = {255, 1000};
  EXPECT_EQ(qx::ReadLutFile(in, c.columns, 4, maxima, rows, problem), c.result) << problem;
  if (c.result == 0) {
    EXPECT_EQ(rows.first, c.first);
    EXPECT_EQ(rows.second, c.second);
  } else {
    EXPECT_FALSE(problem.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LutFileRows,
    ::testing::Values(TFileCase{"pairs", 2, "2;3\n\n;;4,,5;\r\n 6 ; 1000 ;9\n", 0, {2, 4, 6}, {3, 5, 1000}},
                      TFileCase{"one column", 1, "7\n+8;99\n0", 0, {7, 8, 0}, {}},
                      TFileCase{"separators and blanks only", 1, ";;\n,\n \t\n5\n", 0, {5}, {}},
                      TFileCase{"short line", 2, "2;3\n7\n", -2035, {}, {}},
                      TFileCase{"not a number", 2, "2;abc\n", -2035, {}, {}},
                      TFileCase{"trailing text", 1, "12x\n", -2035, {}, {}},
                      TFileCase{"negative", 1, "-1\n", -2035, {}, {}},
                      TFileCase{"past the maximum", 2, "256;3\n", -2035, {}, {}},
                      TFileCase{"too large for an integer", 1, "99999999999999999999\n", -2035, {}, {}},
                      TFileCase{"more rows than allowed", 1, "1\n2\n3\n4\n5\n", -2035, {}, {}},
                      TFileCase{"empty", 1, "\n\n", -2035, {}, {}}),
    qx::test::ByNameMember());

} // namespace

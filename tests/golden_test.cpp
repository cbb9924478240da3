// The golden cases, through the module as a host loads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "golden_cases.hpp"
#include "module_handle.hpp"

namespace vorbr_test {
namespace {

const std::string kData = VORBR_TEST_DATA;

TEST(Golden, SortCases) {
  const auto cases = read_sort_cases(kData + "/sort.txt");
  // A truncated file would otherwise let the loop below pass after checking little or nothing.
  ASSERT_GE(cases.size(), 10u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t m = c.keys.size();
    std::vector<int> idx(m);
    // The 1-based identity goes in, so the golden idx can be compared with what the sort makes of
    // it. The arrays are sized by the keys listed, while n is passed exactly as the file gives it.
    for (std::size_t i = 0; i < m; ++i) idx[i] = static_cast<int>(i) + 1;
    if (c.integer_keys) {
      std::vector<int> keys(c.keys.begin(), c.keys.end());
      module().isort(&c.n, keys.data(), idx.data());
      for (std::size_t i = 0; i < m; ++i) EXPECT_EQ(keys[i], static_cast<int>(c.sorted[i]));
    } else {
      std::vector<double> keys = c.keys;
      module().dsort(&c.n, keys.data(), idx.data());
      for (std::size_t i = 0; i < m; ++i) EXPECT_TRUE(same_bits(keys[i], c.sorted[i])) << i;
    }
    EXPECT_EQ(idx, c.idx);
  }
}

TEST(Golden, DetectCases) {
  const auto cases = read_detect_cases(kData + "/detect.txt");
  ASSERT_GE(cases.size(), 15u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t n = c.n;
    // NaN matches no golden number, so an element the call leaves unwritten is reported, even
    // where 0.0 is wanted.
    std::vector<double> segcost(n * n, std::numeric_limits<double>::quiet_NaN());
    std::vector<int> chpos(c.chpos.size(), -1);
    std::vector<double> x = c.x;
    int nchange = -1;
    double bestcrit = -1.0;
    module().vorbp(&c.n, x.data(), &c.maxseg, &c.ncand, c.cand.data(), &nchange, chpos.data(),
                   segcost.data(), &bestcrit);
    EXPECT_TRUE(same_bits(bestcrit, c.bestcrit)) << bestcrit << " vs " << c.bestcrit;
    EXPECT_EQ(nchange, c.nchange);
    EXPECT_EQ(chpos, c.chpos);
    std::int64_t wrong = 0;
    for (std::int64_t col = 0; col < n; ++col)
      for (std::int64_t row = 0; row < n; ++row) {
        // The block has its own column height: with block_rows = 3, row 1 of column 2 is element 1
        // + 2 * 3 = 7. Outside it the bits of +0.0 are wanted, so -0.0 fails.
        const double want = row < c.block_rows && col < c.block_cols
                                ? c.segcost_block[row + col * c.block_rows]
                                : 0.0;
        // The increment runs on every mismatch but only the first five are printed, so the total
        // stays exact without flooding the log.
        if (!same_bits(segcost[row + col * n], want) && wrong++ < 5)
          ADD_FAILURE() << "segcost(" << row + 1 << "," << col + 1
                        << ") = " << segcost[row + col * n] << ", want " << want;
      }
    EXPECT_EQ(wrong, 0);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(same_bits(x[i], c.x[i]));
  }
}

}  // namespace
}  // namespace vorbr_test

// Reader for the golden case files in tests/data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorbr_test {

struct SortCase {
  std::string name;
  bool integer_keys = true;
  int n = 0;
  std::vector<double> keys, sorted;  // integer keys are held exactly as doubles
  std::vector<int> idx;
};

struct DetectCase {
  std::string name;
  int n = 0;
  std::vector<double> x;
  int maxseg = 0, ncand = 0;
  std::vector<int> cand;
  int nchange = 0;
  std::vector<int> chpos;  // the whole array as the caller sized it
  double bestcrit = 0.0;
  // segcost: the leading rows x cols block (column-major); the rest is 0.0.
  int block_rows = 0, block_cols = 0;
  std::vector<double> segcost_block;
};

std::vector<SortCase> read_sort_cases(const std::string& path);
std::vector<DetectCase> read_detect_cases(const std::string& path);

// Bitwise equality of doubles (tells -0.0 from 0.0).
bool same_bits(double a, double b);

}  // namespace vorbr_test

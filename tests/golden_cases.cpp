/*
 * Turns line-based text records into sort and detection cases. A file is first split into named
 * records that map each key to its list of words, and the two readers then convert the words they
 * need into numbers. Keys fetched with at() are mandatory and throw std::out_of_range when absent,
 * while keys fetched with [] may be missing and give an empty list. A word with no leading number
 * converts to zero, not to an error.
 */
#include "golden_cases.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace vorbr_test {
namespace {

using Record = std::map<std::string, std::vector<std::string>>;

// Records run from "case NAME" to "end"; each line is a key and its words.
std::vector<std::pair<std::string, Record>> read_records(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::pair<std::string, Record>> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    if (key == "case") {
      out.emplace_back();
      words >> out.back().first;
    } else if (key != "end") {
      // Words are appended, so a key repeated within a record continues its list. A case line must
      // come first, because back() needs a record to exist.
      auto& v = out.back().second[key];
      for (std::string w; words >> w;) v.push_back(w);
    }
  }
  return out;
}

double to_double(const std::string& s) { return std::strtod(s.c_str(), nullptr); }
int to_int(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

std::vector<double> doubles(const std::vector<std::string>& v, std::size_t from = 0) {
  std::vector<double> out;
  for (std::size_t i = from; i < v.size(); ++i) out.push_back(to_double(v[i]));
  return out;
}
std::vector<int> ints(const std::vector<std::string>& v, std::size_t from = 0) {
  std::vector<int> out;
  for (std::size_t i = from; i < v.size(); ++i) out.push_back(to_int(v[i]));
  return out;
}

}  // namespace

// Unlike ==, this also accepts a NaN against a NaN with the same bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<SortCase> read_sort_cases(const std::string& path) {
  std::vector<SortCase> out;
  for (auto& [name, r] : read_records(path)) {
    SortCase c;
    c.name = name;
    c.integer_keys = r.at("type").at(0) == "int";
    c.n = to_int(r.at("n").at(0));
    c.keys = doubles(r["keys"]);
    c.sorted = doubles(r["sorted"]);
    c.idx = ints(r["idx"]);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<DetectCase> read_detect_cases(const std::string& path) {
  std::vector<DetectCase> out;
  for (auto& [name, r] : read_records(path)) {
    DetectCase c;
    c.name = name;
    c.n = to_int(r.at("n").at(0));
    c.x = doubles(r.at("x"));
    c.maxseg = to_int(r.at("maxseg").at(0));
    c.ncand = to_int(r.at("ncand").at(0));
    c.cand = ints(r["cand"]);
    c.nchange = to_int(r.at("nchange").at(0));
    // The first word is skipped, so the array's length is the number of words after it.
    c.chpos = ints(r.at("chpos"), 1);
    c.bestcrit = to_double(r.at("bestcrit").at(0));
    if (r.count("segcost_block")) {
      const auto& v = r["segcost_block"];
      c.block_rows = to_int(v.at(0));
      c.block_cols = to_int(v.at(1));
      c.segcost_block = doubles(v, 2);
    } else {
      // Without a block the whole n x n matrix is listed, so both forms can be read through
      // block_rows and block_cols.
      c.block_rows = c.block_cols = c.n;
      c.segcost_block = doubles(r.at("segcost"));
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace vorbr_test

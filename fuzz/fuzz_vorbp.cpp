// Fuzzes vorbp_ with any n, maxseg, ncand, candidates and observations,
// every argument list it must refuse included. A refused list (or one whose
// storage cannot be had) must set bestcrit to 1e7 and write nothing else;
// a valid one must give the literal method's outputs bit for bit. Sizes
// are capped so that n * n stays small.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_source.hpp"
#include "guarded.hpp"
#include "literal.hpp"
#include "vorbr.h"

namespace vorbr_fuzz {
namespace {

constexpr int kMaxN = 64;
constexpr int kCandCap = 64;      // candidates read from the bytes when ncand is huge
constexpr int kLiteralRows = 20;  // maxseg beyond ncand + this adds nothing
constexpr double kCeiling = 10000000.0;
constexpr int kUnsetInt = -777;

double sentinel_double() {
  const std::uint64_t bits = 0x7ff8dead0000beefULL;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

[[noreturn]] void fail(const char* what, int n, int ncand, int maxseg) {
  std::fprintf(stderr, "vorbp_ fault: %s (n = %d, ncand = %d, maxseg = %d)\n", what, n, ncand,
               maxseg);
  std::abort();
}

struct Args {
  int n = 0, ncand = 0, maxseg = 0;
  std::vector<double> x;
  std::vector<int> cand;
};

// The documented preconditions, written out independently of the module.
// Lists whose arrays are shorter than they claim are built to fail within
// the part that is there.
bool valid(const Args& a) {
  if (a.n < 1 || a.ncand < 0 || a.ncand > a.n - 1 || a.maxseg < 0) return false;
  const int held_cand = std::min<int>(a.ncand, static_cast<int>(a.cand.size()));
  for (int i = 0; i < held_cand; ++i) {
    if (a.cand[i] < 1 || a.cand[i] > a.n + 1LL) return false;
    if (i > 0 && a.cand[i] < a.cand[i - 1]) return false;
  }
  if (held_cand < a.ncand)
    fail("harness: candidate list shorter than claimed", a.n, a.ncand, a.maxseg);
  const int held_x = std::min<int>(a.n, static_cast<int>(a.x.size()));
  for (int i = 0; i < held_x; ++i)
    if (a.x[i] != a.x[i]) return false;
  if (held_x < a.n) fail("harness: series shorter than claimed", a.n, a.ncand, a.maxseg);
  return true;
}

double observation(ByteSource& in, bool allow_nan) {
  const double v = pick_double(in);
  return v != v && !allow_nan ? 2.0 : v;
}

// Arguments drawn with no regard for the preconditions. When n is too large
// to hold, the list is made invalid in a way a front-to-back check meets
// within the arrays actually passed (a bad candidate or a NaN at x[0]).
Args wild(ByteSource& in) {
  Args a;
  a.n = pick_int(in);
  a.ncand = in.byte() & 1 ? static_cast<int>(std::clamp<long long>(a.n - 1LL - in.in_range(-2, 2),
                                                                   INT_MIN, INT_MAX))
                          : pick_int(in);
  a.maxseg = pick_int(in);
  const int xs = std::clamp(a.n, 1, kMaxN);
  for (int i = 0; i < xs; ++i) a.x.push_back(observation(in, true));
  const int cs = a.n <= kMaxN ? std::clamp(a.ncand, 0, kMaxN) : std::clamp(a.ncand, 0, kCandCap);
  for (int i = 0; i < cs; ++i) a.cand.push_back(pick_int(in));
  if (a.n > kMaxN) {
    a.x[0] = __builtin_nan("");
    if (a.ncand > cs) a.cand[cs - 1] = 0;
  }
  if (a.cand.empty()) a.cand.push_back(0);  // never read; keeps the pointer valid
  return a;
}

// Mostly valid lists, each optionally spoiled in one of the ways the
// module must refuse.
Args near_valid(ByteSource& in) {
  Args a;
  const int spoil = in.in_range(0, 23);
  a.n = in.in_range(1, kMaxN);
  for (int i = 0; i < a.n; ++i) a.x.push_back(observation(in, false));
  a.ncand = in.in_range(0, a.n - 1);
  const bool dense = in.byte() % 3 == 0;
  int at = 1;
  for (int i = 0; i < a.ncand; ++i) {
    // Mostly small steps, now and then any step at all.
    const int b = in.byte();
    const int step = b < 128 ? b % 4 : (b - 128) % (a.n + 2);
    at = dense ? std::min(i + 2, a.n + 1) : std::min(at + step, a.n + 1);
    a.cand.push_back(at);
  }
  const int m = in.byte();
  a.maxseg = m < 200 ? m % (a.ncand + 12) : m < 230 ? INT_MAX - (m - 200) : (m - 230) * 1000;
  const int k = a.ncand > 0 ? in.in_range(0, a.ncand - 1) : 0;
  switch (spoil) {
    case 0:
      a.n = 0;
      break;
    case 1:
      a.n = -in.in_range(1, 1000);
      break;
    case 2:
      a.ncand = -in.in_range(1, 3);
      break;
    case 3:
      a.ncand = a.n;
      a.cand.assign(static_cast<std::size_t>(a.n), a.n);
      break;
    case 4:
      if (a.ncand) a.cand[k] = 0;
      break;
    case 5:
      if (a.ncand) a.cand[k] = a.n + 2 + in.in_range(0, 5);
      break;
    case 6: {
      const int j = k + (k == 0);
      if (j < a.ncand && a.cand[j - 1] > 1) a.cand[j] = a.cand[j - 1] - 1;
      break;
    }
    case 7:
      a.maxseg = -in.in_range(1, 3);
      break;
    case 8:
      a.x[in.in_range(0, a.n - 1)] = __builtin_nan("");
      break;
    case 9:
      a.maxseg = INT_MIN;
      break;
    default:
      break;
  }
  if (a.cand.empty()) a.cand.push_back(0);
  return a;
}

struct Outputs {
  explicit Outputs(std::size_t chpos_size, std::size_t cells)
      : chpos(chpos_size, kUnsetInt),
        segcost(cells, sentinel_double()),
        nchange(1, kUnsetInt),
        bestcrit(1, -1.0) {}
  Guarded<int> chpos;
  Guarded<double> segcost;
  Guarded<int> nchange;
  Guarded<double> bestcrit;
};

void check(const Args& a) {
  const bool ok = valid(a);
  const bool holdable = a.n >= 1 && a.n <= kMaxN;
  // chpos needs min(maxseg, ncand + 1) elements; refused lists get a few.
  const std::size_t chpos_size = ok ? static_cast<std::size_t>(std::min(a.maxseg, a.ncand + 1)) : 4;
  const std::size_t cells = holdable ? static_cast<std::size_t>(a.n) * a.n : 16;
  Outputs out(chpos_size, cells);
  Guarded<double> x(a.x.size(), 0.0);
  std::copy(a.x.begin(), a.x.end(), x.data());

  vorbp_(&a.n, x.data(), &a.maxseg, &a.ncand, a.cand.data(), out.nchange.data(), out.chpos.data(),
         out.segcost.data(), out.bestcrit.data());

  if (!std::equal(a.x.begin(), a.x.end(), x.data(),
                  [](double p, double q) { return std::memcmp(&p, &q, sizeof p) == 0; }) ||
      !x.guards_intact())
    fail("x was written", a.n, a.ncand, a.maxseg);
  if (!out.chpos.guards_intact() || !out.segcost.guards_intact() || !out.nchange.guards_intact() ||
      !out.bestcrit.guards_intact())
    fail("write outside an output array", a.n, a.ncand, a.maxseg);

  if (!ok) {
    if (std::memcmp(out.bestcrit.data(), &kCeiling, sizeof kCeiling) != 0)
      fail("refused list without bestcrit = 1e7", a.n, a.ncand, a.maxseg);
    if (!out.chpos.untouched() || !out.segcost.untouched() || !out.nchange.untouched())
      fail("refused list wrote an output", a.n, a.ncand, a.maxseg);
    return;
  }

  Outputs ref(chpos_size, cells);
  const int ref_maxseg =
      std::min<long long>(a.maxseg, static_cast<long long>(a.ncand) + kLiteralRows);
  vorbr_literal::vorbp(&a.n, a.x.data(), &ref_maxseg, &a.ncand, a.cand.data(), ref.nchange.data(),
                       ref.chpos.data(), ref.segcost.data(), ref.bestcrit.data());
  if (!out.bestcrit.same_elements(ref.bestcrit))
    fail("bestcrit differs from the literal method", a.n, a.ncand, a.maxseg);
  if (!out.nchange.same_elements(ref.nchange))
    fail("nchange differs from the literal method", a.n, a.ncand, a.maxseg);
  if (!out.chpos.same_elements(ref.chpos))
    fail("chpos differs from the literal method", a.n, a.ncand, a.maxseg);
  if (!out.segcost.same_elements(ref.segcost))
    fail("segcost differs from the literal method", a.n, a.ncand, a.maxseg);
}

}  // namespace
}  // namespace vorbr_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorbr_fuzz::ByteSource in(data, size);
  const std::uint8_t flags = in.byte();
  // Some calls share their work with extra threads; the module reads the
  // setting on every call.
  if (flags % 4 == 3)
    setenv("VORBR_NUM_THREADS", "3", 1);
  else
    unsetenv("VORBR_NUM_THREADS");
  const vorbr_fuzz::Args args =
      (flags >> 2) % 4 == 0 ? vorbr_fuzz::wild(in) : vorbr_fuzz::near_valid(in);
  vorbr_fuzz::check(args);
  return 0;
}

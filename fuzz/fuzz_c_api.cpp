// Fuzzes the C library's vorbr_detect with any series, candidate list and
// options, NULL pointers included. A failing call must return a status
// with a terminated message and leave *out as it was; a successful one must
// give the literal method's costs, change points and criterion bit for bit,
// and every accessor must answer any index without reading out of bounds.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_source.hpp"
#include "literal.hpp"
#include "vorbr/vorbr.hpp"

namespace vorbr_fuzz {
namespace {

constexpr int kMaxN = 48;
constexpr int kLiteralRows = 20;  // max_segments beyond ncand + this adds nothing

[[noreturn]] void fail(const char* what, std::size_t n, std::size_t ncand) {
  std::fprintf(stderr, "vorbr_detect fault: %s (n = %zu, ncand = %zu)\n", what, n, ncand);
  std::abort();
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Call {
  std::vector<double> x;
  std::vector<int> cand;
  std::size_t n = 0, ncand = 0;
  bool x_null = false, cand_null = false, options_null = false, err_null = false, out_null = false;
  vorbr_options options = vorbr::Options::module(10, 1);
};

Call decode(ByteSource& in) {
  Call c;
  const std::uint8_t flags = in.byte();
  c.n = static_cast<std::size_t>(in.in_range(0, kMaxN));
  for (std::size_t i = 0; i < c.n; ++i) {
    const double v = pick_double(in);
    // NaN and infinity are refused: let them through now and then only.
    c.x.push_back((v != v || v - v != 0) && in.byte() % 8 != 0 ? 0.5 : v);
  }
  const std::uint8_t count_code = in.byte();
  c.ncand = count_code < 240 ? count_code % (c.n + 1) : c.n + (count_code - 240);
  int at = 1;
  for (std::size_t i = 0; i < c.ncand; ++i) {
    const std::uint8_t b = in.byte();
    if (b >= 250) {
      c.cand.push_back(pick_int(in));  // anything at all
      continue;
    }
    at = std::min<int>(at + (b < 128 ? b % 4 : (b - 128) % static_cast<int>(c.n + 2)),
                       static_cast<int>(c.n) + 1);
    c.cand.push_back(at);
  }
  c.x_null = flags & 1 && in.byte() < 16;
  c.cand_null = flags & 2 && in.byte() < 64;
  c.options_null = flags & 4;
  c.err_null = flags & 8;
  c.out_null = flags & 16 && in.byte() < 16;
  const std::uint8_t m = in.byte();
  c.options.max_segments = m < 200   ? m % static_cast<int>(c.ncand + 12)
                           : m < 230 ? INT_MAX - (m - 200)
                                     : -(m - 229);
  const std::uint8_t t = in.byte();
  c.options.threads = t < 160 ? 1 : t < 240 ? 1 + t % 4 : t < 250 ? -(t - 239) : 0;
  return c;
}

bool valid(const Call& c) {
  if (c.out_null || c.n == 0 || c.x_null || c.ncand > c.n - 1 || (c.cand_null && c.ncand > 0))
    return false;
  const vorbr_options o = c.options_null ? vorbr::Options::module(10, 1) : c.options;
  if (o.max_segments < 0 || o.threads < 0) return false;
  for (std::size_t i = 0; i < c.ncand; ++i) {
    if (c.cand[i] < 1 || c.cand[i] > static_cast<long long>(c.n) + 1) return false;
    if (i > 0 && c.cand[i] < c.cand[i - 1]) return false;
  }
  for (double v : c.x)
    if (v != v || v - v != 0) return false;
  return true;
}

void check(const Call& c) {
  vorbr_result* const untouched = reinterpret_cast<vorbr_result*>(std::uintptr_t{0xdeadbeef});
  vorbr_result* out = untouched;
  vorbr_error err;
  std::memset(&err, 'x', sizeof err);
  const vorbr_status status =
      vorbr_detect(c.x_null ? nullptr : c.x.data(), c.n, c.cand_null ? nullptr : c.cand.data(),
                   c.ncand, c.options_null ? nullptr : &c.options, c.out_null ? nullptr : &out,
                   c.err_null ? nullptr : &err);
  const bool ok = valid(c);

  if (!c.err_null) {
    if (err.status != status) fail("err.status is not the status returned", c.n, c.ncand);
    if (std::memchr(err.message, '\0', sizeof err.message) == nullptr)
      fail("message not terminated", c.n, c.ncand);
    if ((status == VORBR_OK) != (err.message[0] == '\0'))
      fail("message does not match the status", c.n, c.ncand);
  }
  if (status != VORBR_OK) {
    if (ok && status != VORBR_OUT_OF_MEMORY) fail("valid call refused", c.n, c.ncand);
    if (out != untouched) fail("failing call wrote *out", c.n, c.ncand);
    return;
  }
  if (!ok) fail("invalid call accepted", c.n, c.ncand);

  // No list given (a NULL pointer): the options' rule made one, and the
  // rest must match the literal method on the list the result reports.
  Call u = c;
  if (c.ncand == 0 && (c.cand_null || c.cand.data() == nullptr)) {
    u.ncand = vorbr_result_candidate_count(out);
    const int* made = vorbr_result_candidates(out);
    u.cand.assign(made, made + u.ncand);
  }

  // The literal method on the same list, with the module's argument order.
  const int n = static_cast<int>(u.n), ncand = static_cast<int>(u.ncand);
  const vorbr_options o = u.options_null ? vorbr::Options::module(10, 1) : u.options;
  const int maxseg =
      std::min<long long>(o.max_segments, static_cast<long long>(ncand) + kLiteralRows);
  std::vector<double> segcost(u.n * u.n);
  std::vector<int> chpos(static_cast<std::size_t>(ncand) + 2, -1);
  int nchange = -1;
  double crit = -1.0;
  std::vector<int> cand = u.cand;
  cand.push_back(0);  // a real pointer even when ncand = 0
  vorbr_literal::vorbp(&n, u.x.data(), &maxseg, &ncand, cand.data(), &nchange, chpos.data(),
                       segcost.data(), &crit);

  const bool selected = nchange != -1;
  if ((vorbr_result_selected(out) != 0) != selected) fail("selected differs", u.n, u.ncand);
  if (!same(vorbr_result_criterion(out), selected ? crit : VORBR_NO_SELECTION))
    fail("criterion differs", u.n, u.ncand);
  const std::size_t count = vorbr_result_change_count(out);
  if (count != (selected ? static_cast<std::size_t>(nchange) : 0))
    fail("change count differs", u.n, u.ncand);
  const int* points = vorbr_result_change_points(out);
  for (std::size_t i = 0; i < count; ++i)
    if (points[i] != chpos[i + 1]) fail("change point differs", u.n, u.ncand);
  if (vorbr_result_candidate_count(out) != u.ncand ||
      vorbr_result_boundary_count(out) != u.ncand + 2)
    fail("sizes differ", u.n, u.ncand);
  const int* kept = vorbr_result_candidates(out);
  for (std::size_t i = 0; i < u.ncand; ++i)
    if (kept[i] != u.cand[i]) fail("candidates differ", u.n, u.ncand);
  const std::size_t side = u.ncand + 1;
  const double* costs = vorbr_result_costs(out);
  for (std::size_t b = 1; b <= side; ++b)
    for (std::size_t a = 0; a < side; ++a) {
      const double want = a < b ? segcost[a + (b - 1) * u.n] : 0.0;
      if (!same(costs[a + (b - 1) * side], want)) fail("cost matrix differs", u.n, u.ncand);
      if (a < b && !same(vorbr_result_cost(out, a, b), want))
        fail("cost accessor differs", u.n, u.ncand);
    }
  // Out-of-range indices answer NaN.
  for (std::size_t a : {side, side + 1, std::size_t{0} - 1})
    if (vorbr_result_cost(out, a, side) == vorbr_result_cost(out, a, side))
      fail("cost out of range is not NaN", u.n, u.ncand);
  if (vorbr_result_cost(out, 0, side + 1) == vorbr_result_cost(out, 0, side + 1))
    fail("cost out of range is not NaN", u.n, u.ncand);
  vorbr_result_free(out);
}

}  // namespace
}  // namespace vorbr_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorbr_fuzz::ByteSource in(data, size);
  vorbr_fuzz::check(vorbr_fuzz::decode(in));
  return 0;
}

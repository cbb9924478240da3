// Fuzzes the C library's vorbr_detect (and vorbr_detect_many, which must
// give each series what vorbr_detect gives it) with any series, candidate list and
// options, NULL pointers included. A failing call must return a status
// with a terminated message and leave *out as it was. A successful call of
// the module's selection must give the literal method's costs, change
// points and criterion bit for bit; one of the library's own selections
// must keep to min_size everywhere, agree with its path, and (ties in the
// sort's order) give every stretch it may use the cost's formula, taken in
// long double on the literal method's ranks (the library's costs are the
// module's formula in double precision). Every
// accessor must answer any index without reading out of bounds. A stop
// function that says stop at its k-th question must end the call with
// VORBR_STOPPED and nothing written, or not be asked k times. The
// input's first bytes are also read as a candidate rule's text.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_source.hpp"
#include "cost_formula.hpp"
#include "literal.hpp"
#include "result_fingerprint.hpp"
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
  int stop_at = 0;  // the question the stop function says stop to (0: none given)
  // What vorbr_detect is given: NULL (no list) for an empty vector too.
  const int* cand_pointer() const { return cand_null ? nullptr : cand.data(); }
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
  // The library's own options; inputs that end here keep the module's
  // selection, so the seeds still mean what they did.
  const std::uint8_t sel = in.byte();
  static const int selections[8] = {
      VORBR_SELECT_MODULE, VORBR_SELECT_MODULE,  VORBR_SELECT_MODULE,  VORBR_SELECT_MODULE,
      VORBR_SELECT_ALPHA,  VORBR_SELECT_PENALTY, VORBR_SELECT_CHANGES, 4};
  c.options.selection = selections[sel % 8];
  if (sel % 8 == 7 && sel >= 128) c.options.selection = -1;
  const std::uint8_t rule = in.byte();
  c.options.candidates = rule < 200 ? VORBR_CANDIDATES_AUTO : rule % 6;
  c.options.grid_step = in.byte() % 8;
  const std::uint8_t ms = in.byte();
  c.options.min_size = ms < 128 ? 0 : ms < 250 ? ms % 12 : -(ms - 249);
  const std::uint8_t a = in.byte();
  c.options.alpha = a < 200 ? (a + 1) / 256.0 : a < 240 ? 0.05 : a < 250 ? 1.0 + (a - 240) : -0.0;
  if (a == 255) c.options.alpha = __builtin_nan("");
  c.options.penalty = pick_double(in);
  const std::uint8_t k = in.byte();
  c.options.changes = k < 250 ? k % 16 : -(k - 249);
  const std::uint8_t dt = in.byte();
  c.options.dependence = dt % 4 == 3 ? 2 + dt / 4 : dt % 2;
  c.options.ties = (dt / 2) % 2 == 0 ? VORBR_TIES_RANDOM : VORBR_TIES_SORT;
  if (dt == 254) c.options.ties = 3;
  const std::uint8_t st = in.byte();
  if (st >= 224) {
    c.stop_at = st - 223;
    c.options.stop = [](void* data) {
      auto* s = static_cast<int*>(data);  // {asked, at}
      return ++s[0] == s[1] ? 1 : 0;
    };
  }
  return c;
}

// What the library must refuse about the options alone, as vorbr_detect
// checks them (list_given: candidates is not NULL).
bool options_valid(const vorbr_options& o, bool list_given) {
  if (o.max_segments < 0 || o.threads < 0) return false;
  if (o.candidates < VORBR_CANDIDATES_AUTO || o.candidates > VORBR_CANDIDATES_MULTISCALE)
    return false;
  if (o.selection < VORBR_SELECT_ALPHA || o.selection > VORBR_SELECT_MODULE) return false;
  if (o.dependence != VORBR_DEPENDENCE_ADJUST && o.dependence != VORBR_DEPENDENCE_NONE)
    return false;
  if (o.ties != VORBR_TIES_RANDOM && o.ties != VORBR_TIES_SORT) return false;
  if (list_given && o.candidates != VORBR_CANDIDATES_AUTO && o.candidates != VORBR_CANDIDATES_LIST)
    return false;
  if (o.candidates == VORBR_CANDIDATES_GRID && o.grid_step < 1) return false;
  if (o.min_size < 0) return false;
  if (o.selection == VORBR_SELECT_ALPHA && !(o.alpha > 0 && o.alpha < 1)) return false;
  if (o.selection == VORBR_SELECT_PENALTY && !(o.penalty >= 0 && std::isfinite(o.penalty)))
    return false;
  if (o.selection == VORBR_SELECT_CHANGES && o.changes < 0) return false;
  return true;
}

bool valid(const Call& c) {
  if (c.out_null || c.n == 0 || c.x_null || c.ncand > c.n - 1 || (c.cand_null && c.ncand > 0))
    return false;
  const vorbr_options o = c.options_null ? vorbr::Options() : c.options;
  if (!options_valid(o, c.cand_pointer() != nullptr)) return false;
  for (std::size_t i = 0; i < c.ncand; ++i) {
    if (c.cand[i] < 1 || c.cand[i] > static_cast<long long>(c.n) + 1) return false;
    if (i > 0 && c.cand[i] < c.cand[i - 1]) return false;
  }
  for (double v : c.x)
    if (v != v || v - v != 0) return false;
  return true;
}

// Out-of-range indices answer NaN or NULL; in-range ones read inside the result.
void check_accessors(const vorbr_result* out) {
  const std::size_t side = vorbr_result_boundary_count(out) - 1;
  for (std::size_t a : {side, side + 1, std::size_t{0} - 1})
    if (!std::isnan(vorbr_result_cost(out, a, side)))
      fail("cost out of range is not NaN", side, side);
  if (!std::isnan(vorbr_result_cost(out, 0, side + 1)))
    fail("cost out of range is not NaN", side, side);
  const std::size_t steps = vorbr_result_path_length(out);
  for (std::size_t k : {steps, steps + 1, std::size_t{0} - 1}) {
    if (!std::isnan(vorbr_result_path_cost(out, k)) ||
        !std::isnan(vorbr_result_path_penalty_low(out, k)) ||
        vorbr_result_path_change_points(out, k) != nullptr)
      fail("path out of range answers", side, side);
  }
  (void)vorbr_result_penalty_source(out)[0];
  (void)vorbr_result_candidate_rule(out)[0];
}

// The library's own selections: outcome, min_size, path and costs agree.
void check_library_selection(const Call& c, const vorbr_options& o, const vorbr_result* out) {
  const std::size_t n = c.n, ncand = vorbr_result_candidate_count(out);
  const int min_size = vorbr_result_min_size(out);
  if (min_size < 1 || (o.min_size > 0 && min_size != o.min_size))
    fail("min_size differs", n, ncand);
  const std::size_t k = vorbr_result_change_count(out);
  const int outcome = vorbr_result_outcome(out);
  if ((outcome == VORBR_OUTCOME_CHANGES) != (k > 0) || vorbr_result_selected(out) != (k > 0))
    fail("outcome does not match the change points", n, ncand);
  if (o.selection == VORBR_SELECT_CHANGES && k != static_cast<std::size_t>(o.changes))
    fail("not the number of change points asked for", n, ncand);
  const std::size_t steps = vorbr_result_path_length(out);
  if (steps < k + 1) fail("path shorter than the answer", n, ncand);
  if (o.max_segments > 0 && steps > static_cast<std::size_t>(o.max_segments))
    fail("path beyond the cap", n, ncand);
  // Every segmentation held keeps to min_size, on the candidates.
  const int* cand = vorbr_result_candidates(out);
  auto keeps_min_size = [&](const int* points, std::size_t count) {
    long long start = 1;
    for (std::size_t i = 0; i < count; ++i) {
      if (points[i] - start < min_size) return false;
      if (std::find(cand, cand + ncand, points[i]) == cand + ncand) return false;
      start = points[i];
    }
    return static_cast<long long>(n) + 1 - start >= min_size;
  };
  if (k > 0 && !keeps_min_size(vorbr_result_change_points(out), k))
    fail("answer breaks min_size", n, ncand);
  for (std::size_t j = 1; j < steps; ++j)
    if (std::isfinite(vorbr_result_path_cost(out, j)) &&
        !keeps_min_size(vorbr_result_path_change_points(out, j), j))
      fail("path breaks min_size", n, ncand);
  if (vorbr_result_costs(out) == nullptr) {
    // The multiscale rule searched again among more positions than its
    // path's (the screen's), keeping no costs: its answer is no worse
    // under the same penalty than any point of that path.
    if (std::strcmp(vorbr_result_candidate_rule(out), "multiscale") != 0)
      fail("no costs kept but not searched again", n, ncand);
    if (vorbr_result_boundary_count(out) != 1) fail("boundaries without costs", n, ncand);
    const double penalty = vorbr_result_penalty(out), criterion = vorbr_result_criterion(out);
    for (std::size_t j = 0; j < steps; ++j) {
      const double at = vorbr_result_path_cost(out, j) + static_cast<double>(j) * penalty;
      if (!(criterion <= at + 1e-9 * (1 + std::fabs(at))))
        fail("searching again found worse than the path", n, ncand);
    }
    return;
  }
  if (k > 0 && std::memcmp(vorbr_result_change_points(out), vorbr_result_path_change_points(out, k),
                           k * sizeof(int)) != 0)
    fail("answer is not its path point", n, ncand);
  // Costs: +infinity exactly where a stretch is shorter than min_size;
  // with ties in the sort's order, the formula elsewhere, to within the
  // rounding of each of the n weights to units of at most 2^-56 / n.
  std::vector<int> position{0};
  for (std::size_t i = 0; i < ncand; ++i) position.push_back(cand[i] - 1);
  position.push_back(static_cast<int>(n));
  std::vector<int> order;  // order[r - 1]: the observation of rank r
  if (o.ties == VORBR_TIES_SORT && !c.options_null) {
    const int nn = static_cast<int>(n);
    std::vector<double> keys = c.x;
    order.resize(n);
    for (int i = 0; i < nn; ++i) order[i] = i + 1;
    vorbr_literal::dquicksort(&nn, keys.data(), order.data());
  }
  bool constant = true;
  for (double v : c.x) constant = constant && v == c.x[0];
  for (std::size_t b = 1; b <= ncand + 1; ++b)
    for (std::size_t a = 0; a < b; ++a) {
      const double cost = vorbr_result_cost(out, a, b);
      if (position[b] - position[a] < min_size) {
        if (cost != __builtin_inf()) fail("short stretch not +infinity", n, ncand);
      } else if (!std::isfinite(cost)) {
        fail("stretch cost not finite", n, ncand);
      } else if (!order.empty() && !constant) {
        const long double want = vorbr_reference::formula_cost(order, position[a], position[b]);
        const double length = position[b] - position[a];
        if (!(std::fabs(cost - want) <= 1e-12L * want + length * 0x1p-56))
          fail("cost differs from the formula", n, ncand);
      }
    }
}

// The batch on the call's series, an empty one and the call's series
// again, `workers` at a time: each must get what a call of its own gets,
// bit for bit, failures and their messages included. (No stop function:
// the batch asks it on a clock.)
void check_batch(const Call& c, int workers) {
  vorbr_options options = c.options;
  options.stop = nullptr;
  const vorbr_options* given = c.options_null ? nullptr : &options;
  const double* series = c.x_null ? nullptr : c.x.data();
  const double* x[3] = {series, nullptr, series};
  const std::size_t n[3] = {c.n, 0, c.n};
  const int* cand[3] = {c.cand_pointer(), nullptr, c.cand_pointer()};
  const std::size_t ncand[3] = {c.ncand, 0, c.ncand};
  vorbr_result* results[3] = {};
  vorbr_error errors[3];
  vorbr_error err;
  const vorbr_status status =
      vorbr_detect_many(3, x, n, cand, ncand, given, workers, results, errors, &err);
  if (workers < 0) {
    if (status != VORBR_INVALID_ARGUMENT) fail("negative workers accepted", c.n, c.ncand);
    return;
  }
  if (status != VORBR_OK) fail("batch refused", c.n, c.ncand);
  for (std::size_t i = 0; i < 3; ++i) {
    vorbr_result* one = nullptr;
    vorbr_error own;
    const vorbr_status alone = vorbr_detect(x[i], n[i], cand[i], ncand[i], given, &one, &own);
    if (errors[i].status != alone || std::strcmp(errors[i].message, own.message) != 0)
      fail("batch status or message differs from a call's", c.n, c.ncand);
    if ((results[i] == nullptr) != (one == nullptr) ||
        (one != nullptr &&
         vorbr_reference::fingerprint(one) != vorbr_reference::fingerprint(results[i])))
      fail("batch answer differs from a call's", c.n, c.ncand);
    vorbr_result_free(one);
    vorbr_result_free(results[i]);
  }
}

void check(const Call& c) {
  vorbr_result* const untouched = reinterpret_cast<vorbr_result*>(std::uintptr_t{0xdeadbeef});
  vorbr_result* out = untouched;
  vorbr_error err;
  std::memset(&err, 'x', sizeof err);
  int asked[2] = {0, c.stop_at};
  vorbr_options given = c.options;
  given.stop_data = asked;
  const vorbr_status status = vorbr_detect(
      c.x_null ? nullptr : c.x.data(), c.n, c.cand_pointer(), c.ncand,
      c.options_null ? nullptr : &given, c.out_null ? nullptr : &out, c.err_null ? nullptr : &err);
  const bool stop_given = !c.options_null && c.stop_at > 0;
  if (stop_given && asked[0] > c.stop_at) fail("asked again after it said stop", c.n, c.ncand);
  if (status == VORBR_STOPPED) {
    if (!stop_given || asked[0] != c.stop_at) fail("stopped without being asked to", c.n, c.ncand);
    if (out != untouched) fail("stopped call wrote *out", c.n, c.ncand);
    return;
  }
  if (stop_given && status == VORBR_OK && asked[0] == c.stop_at)
    fail("a stop was asked for but the call went on", c.n, c.ncand);
  const bool ok = valid(c);

  if (!c.err_null) {
    if (err.status != status) fail("err.status is not the status returned", c.n, c.ncand);
    if (std::memchr(err.message, '\0', sizeof err.message) == nullptr)
      fail("message not terminated", c.n, c.ncand);
    if ((status == VORBR_OK) != (err.message[0] == '\0'))
      fail("message does not match the status", c.n, c.ncand);
  }
  const vorbr_options o = c.options_null ? vorbr::Options() : c.options;
  const bool module = o.selection == VORBR_SELECT_MODULE;
  if (status != VORBR_OK) {
    // The library's selections also refuse a min_size the series cannot
    // meet and more change points than it allows.
    const bool data_refusal =
        !module && status == VORBR_INVALID_ARGUMENT &&
        ((o.min_size > 0 && c.n >= 2 && 2 * static_cast<std::size_t>(o.min_size) > c.n) ||
         o.selection == VORBR_SELECT_CHANGES);
    if (ok && status != VORBR_OUT_OF_MEMORY && !data_refusal)
      fail("valid call refused", c.n, c.ncand);
    if (out != untouched) fail("failing call wrote *out", c.n, c.ncand);
    return;
  }
  if (!ok) fail("invalid call accepted", c.n, c.ncand);
  check_accessors(out);
  if (!module) {
    check_library_selection(c, o, out);
    vorbr_result_free(out);
    return;
  }

  // The literal method on the same list, with the module's argument order.
  const int n = static_cast<int>(c.n), ncand = static_cast<int>(vorbr_result_candidate_count(out));
  const int* used = vorbr_result_candidates(out);
  const bool list_given = c.cand_pointer() != nullptr;
  if (list_given && static_cast<std::size_t>(ncand) != c.ncand) fail("sizes differ", c.n, c.ncand);
  const int maxseg =
      std::min<long long>(o.max_segments, static_cast<long long>(ncand) + kLiteralRows);
  std::vector<double> segcost(c.n * c.n);
  std::vector<int> chpos(static_cast<std::size_t>(ncand) + 2, -1);
  int nchange = -1;
  double crit = -1.0;
  std::vector<int> cand(used, used + ncand);
  cand.push_back(0);  // a real pointer even when ncand = 0
  vorbr_literal::vorbp(&n, c.x.data(), &maxseg, &ncand, cand.data(), &nchange, chpos.data(),
                       segcost.data(), &crit);

  const bool selected = nchange != -1;
  if ((vorbr_result_selected(out) != 0) != selected) fail("selected differs", c.n, c.ncand);
  if (!same(vorbr_result_criterion(out), selected ? crit : VORBR_NO_SELECTION))
    fail("criterion differs", c.n, c.ncand);
  const std::size_t count = vorbr_result_change_count(out);
  if (count != (selected ? static_cast<std::size_t>(nchange) : 0))
    fail("change count differs", c.n, c.ncand);
  const int* points = vorbr_result_change_points(out);
  for (std::size_t i = 0; i < count; ++i)
    if (points[i] != chpos[i + 1]) fail("change point differs", c.n, c.ncand);
  if (vorbr_result_boundary_count(out) != static_cast<std::size_t>(ncand) + 2)
    fail("sizes differ", c.n, c.ncand);
  for (std::size_t i = 0; list_given && i < c.ncand; ++i)
    if (used[i] != c.cand[i]) fail("candidates differ", c.n, c.ncand);
  const std::size_t side = static_cast<std::size_t>(ncand) + 1;
  const double* costs = vorbr_result_costs(out);
  for (std::size_t b = 1; b <= side; ++b)
    for (std::size_t a = 0; a < side; ++a) {
      const double want = a < b ? segcost[a + (b - 1) * c.n] : 0.0;
      if (!same(costs[a + (b - 1) * side], want)) fail("cost matrix differs", c.n, c.ncand);
      if (a < b && !same(vorbr_result_cost(out, a, b), want))
        fail("cost accessor differs", c.n, c.ncand);
    }
  vorbr_result_free(out);
}

// The input's first bytes (up to a NUL, at most 40) as a candidate rule's
// text: a rule read must be one the library runs and spell itself back as
// the text (leading zeros of a step aside); one refused must leave both
// outputs alone and say why.
void check_rule_text(const std::uint8_t* data, std::size_t size) {
  const std::size_t length = std::min<std::size_t>(size, 40);
  const std::string text(reinterpret_cast<const char*>(data),
                         std::find(data, data + length, 0) - data);
  int rule = -1, step = -1;
  vorbr_error err{};
  if (vorbr_parse_candidate_rule(text.c_str(), &rule, &step, &err) != VORBR_OK) {
    if (rule != -1 || step != -1) fail("a refused rule changed its outputs", 0, 0);
    if (err.status != VORBR_INVALID_ARGUMENT || std::strlen(err.message) == 0 ||
        std::memchr(err.message, 0, sizeof err.message) == nullptr)
      fail("a refused rule gave no reason", 0, 0);
    return;
  }
  std::string spelled;
  switch (rule) {
    case VORBR_CANDIDATES_AUTO:
      spelled = "auto";
      break;
    case VORBR_CANDIDATES_ALL:
      spelled = "all";
      break;
    case VORBR_CANDIDATES_SCREEN:
      spelled = "screen";
      break;
    case VORBR_CANDIDATES_MULTISCALE:
      spelled = "multiscale";
      break;
    case VORBR_CANDIDATES_GRID: {
      if (step < 1) fail("a grid rule read with a step below 1", 0, 0);
      std::string digits = text.substr(5);
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
      if (digits != std::to_string(step)) fail("a grid rule's step is not its digits", 0, 0);
      return;
    }
    default:
      fail("a rule read as no vorbr_candidate_rule", 0, 0);
  }
  if (text != spelled || step != -1) fail("a rule read is not the text", 0, 0);
}

}  // namespace
}  // namespace vorbr_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorbr_fuzz::check_rule_text(data, size);
  vorbr_fuzz::ByteSource in(data, size);
  const vorbr_fuzz::Call call = vorbr_fuzz::decode(in);
  vorbr_fuzz::check(call);
  const std::uint8_t w = in.byte();
  vorbr_fuzz::check_batch(call, w < 250 ? w % 4 : -1);
  return 0;
}

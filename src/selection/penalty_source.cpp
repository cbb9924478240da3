/*
 * Words the origin of a penalty by joining fixed text with formatted figures. Some functions
 * return a sentence that stands alone; others return a fragment that opens with its own comma,
 * semicolon or space and is appended to such a sentence. Nothing is computed or checked here, so
 * the text is only as right as the arguments, and a separator changed in one function shows
 * wherever its result is joined.
 */
#include "selection/penalty_source.hpp"
#include "run/text_format.hpp"

#include <cstdio>

namespace vorbr::engine::penalty_source {
namespace {

// A std::string and not a literal, since + cannot join two literals.
const std::string calibrated = "calibrated on change-free data: ";

}  // namespace

std::string module() {
  return "module: L (ln n)^2 / (2n) for L change points, in single precision";
}

std::string given() { return "given"; }

std::string changes_given(int changes) {
  return "none: changes = " + std::to_string(changes) + " given";
}

std::string none_constant() { return "none: every observation has the same value"; }

std::string none_no_candidate() { return "none: no candidate can split the series"; }

// Doubles go through format because std::to_string would print alpha = 0.05 as 0.050000. With that
// alpha and R = 10000 the error sqrt(0.05 x 0.95 / 10000) = 0.00218 reads 0.0022. notes is joined
// as it stands, so it must bring its own separator or be empty.
std::string from_table(double alpha, const std::string& table, const std::string& how, int min_size,
                       int replicates, double monte_carlo_error, const std::string& notes) {
  return calibrated + "alpha = " + format("%g", alpha) + ", " + table + ", " + how + ", min_size " +
         std::to_string(min_size) + ", R = " + std::to_string(replicates) + ", Monte Carlo error " +
         format("%.2g", monte_carlo_error) + notes;
}

std::string no_table_row(int n, int min_size) {
  return calibrated + "no table row reaches n = " + std::to_string(n) + " with min_size " +
         std::to_string(min_size) + " (nothing can be split)";
}

// Four ints stand in a row here, so a swapped pair would compile and misreport the run.
std::string simulated(double alpha, const std::string& rule, int positions, int n, int min_size,
                      int replicates, double monte_carlo_error) {
  return calibrated + "alpha = " + format("%g", alpha) + ", simulated at call time for " + rule +
         " (" + std::to_string(positions) + " positions), n = " + std::to_string(n) +
         ", min_size " + std::to_string(min_size) + ", R = " + std::to_string(replicates) +
         ", Monte Carlo error " + format("%.2g", monte_carlo_error) +
         ", conservative: two errors above the quantile, dependence factor taken as 1";
}

// rho is the estimate the penalty is read at, while from and to are coefficients of the simulated
// series; the scales differ, so rho may lie outside from..to.
std::string simulated_under_dependence(double rho, double alpha, const std::string& rule,
                                       int positions, int n, int min_size, double from, double to,
                                       int replicates, double factor, double monte_carlo_error) {
  return "calibrated on AR(1) noise with rank autocorrelation " + format("%.2f", rho) +
         ": simulated at call time for " + rule + " (" + std::to_string(positions) +
         " positions), n = " + std::to_string(n) + ", min_size " + std::to_string(min_size) +
         ", AR(1) coefficients " + format("%.2f", from) + " to " + format("%.2f", to) +
         ", R = " + std::to_string(replicates) + " each, each series read at its own estimate" +
         format(" (common factor %.3g)", factor) + ", alpha = " + format("%g", alpha) +
         ", Monte Carlo error " + format("%.2g", monte_carlo_error) +
         ", conservative: two errors above the quantile";
}

std::string preliminary_table() { return " (preliminary table: dependence factor taken as 1)"; }

std::string dependence_factor(double phi) { return format(", x dependence factor %.3g", phi); }

// The parenthesis opened in the format string is closed by the last literal, so the two must
// change together. phi = 3 and rho = 0.5 read as factor 3, rank autocorrelation 0.50.
std::string dependence_factor_beyond_table(double phi, double rho) {
  return dependence_factor(phi) + format(" (rank autocorrelation %.2f", rho) +
         ": no AR(1) table row for this n, rule and min_size)";
}

std::string dependence_factor_below_bound(double phi, double rho, double bound) {
  return dependence_factor(phi) + format(" (rank autocorrelation %.2f", rho) +
         format(": below the bound %.3g from all candidates' AR(1) rows)", bound);
}

// rows, how and table are all strings, so the compiler cannot catch a wrong order: how follows the
// rows, table follows alpha.
std::string from_dependent_table(double rho, const std::string& rows, const std::string& how,
                                 double alpha, const std::string& table, int min_size,
                                 int replicates, double monte_carlo_error,
                                 const std::string& notes) {
  return "calibrated on AR(1) noise with rank autocorrelation " + format("%.2f", rho) + ": " +
         rows + ", " + how + ", alpha = " + format("%g", alpha) + ", " + table + ", min_size " +
         std::to_string(min_size) + ", R = " + std::to_string(replicates) + ", Monte Carlo error " +
         format("%.2g", monte_carlo_error) + notes;
}

// Carries no separator at either end, so that it can fill a slot such as how in
// from_dependent_table, which supplies the commas. last is printed before before, and independent
// ends up inside the parentheses.
std::string beyond_dependent_rows(int before, int last, const std::string& independent) {
  return "beyond the last row: the ratio to the independent table at n = " + std::to_string(last) +
         " (or at n = " + std::to_string(before) +
         " if larger; a rise between them carried on in ln n) times the independent table's "
         "value (" +
         independent + ")";
}

std::string bound_from_all_candidates() {
  return "; conservative: bound from all candidates, below the screen's AR(1) rows";
}

std::string bound_for_subset(const std::string& rule) {
  return "; conservative: bound from all candidates for " + rule;
}

// Opens with a comma because it continues the note of bound_for_subset and has to come straight
// after it.
std::string at_least_screen_ar1() { return ", at least the screen's AR(1) value"; }

std::string wanders(double largest) {
  return format("; the rank autocorrelation reaches %.2f, the table's last row", largest) +
         ": the series wanders like a random walk or a smooth curve, and the changes found may "
         "be that wandering";
}

// The first piece ends in a space so that the second joins on; z = 3.14 is shown as 3.1.
std::string long_memory(int first, int last, double z) {
  return format("; the rank autocorrelations at lags %d to %d stay above what AR(1) noise of ",
                first, last) +
         format("this autocorrelation leaves there (z = %.1f)", z) +
         ": long memory, a trend, a season or changes not found; the penalty holds for "
         "AR(1) noise only, so the changes found may be that dependence";
}

}  // namespace vorbr::engine::penalty_source

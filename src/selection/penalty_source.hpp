// Every sentence a result's penalty_source can hold, in one place: what
// the penalty of an answer is and where it came from.
#pragma once

#include <string>

namespace vorbr::engine::penalty_source {

// The module's own penalty.
std::string module();
// VORBR_SELECT_PENALTY.
std::string given();
// VORBR_SELECT_CHANGES.
std::string changes_given(int changes);
// Nothing can be cut, so no penalty was looked up.
std::string none_constant();
std::string none_no_candidate();

// The calibrated penalty: "calibrated on change-free data: " and then
// what it rests on. Looked up in the table: alpha, the table used (e.g.
// "table for all candidates"), how the row was found, min_size, R and the
// Monte Carlo error, then any notes (each from "; ").
std::string from_table(double alpha, const std::string& table, const std::string& how, int min_size,
                       int replicates, double monte_carlo_error, const std::string& notes);
// No row of the table reaches n with this min_size.
std::string no_table_row(int n, int min_size);
// Simulated at call time for a rule ("the grid", "the caller's list").
std::string simulated(double alpha, const std::string& rule, int positions, int n, int min_size,
                      int replicates, double monte_carlo_error);
// Added when the table was made before the library reported its path.
std::string preliminary_table();
// Simulated at call time on AR(1) noise for a rule, read at the estimate
// rho: the nodes from..to, R series each, the common factor applied.
std::string simulated_under_dependence(double rho, double alpha, const std::string& rule,
                                       int positions, int n, int min_size, double from, double to,
                                       int replicates, double factor, double monte_carlo_error);
// Added to a calibrated penalty scaled by the dependence factor phi.
std::string dependence_factor(double phi);
// The same, and why: no AR(1) table row for this n, rule and min_size.
std::string dependence_factor_beyond_table(double phi, double rho);
// The same for a grid or a list whose bound from every position's AR(1)
// rows (bound, per change) is larger.
std::string dependence_factor_below_bound(double phi, double rho, double bound);
// From the AR(1) table at the estimated rank autocorrelation rho: the rows
// ("table rows rho 0.6 and 0.65"), where in n, and as from_table.
std::string from_dependent_table(double rho, const std::string& rows, const std::string& how,
                                 double alpha, const std::string& table, int min_size,
                                 int replicates, double monte_carlo_error,
                                 const std::string& notes);
// How a dependent value beyond the AR(1) table's last row n = last was
// found (the ratio to the independent table there, or at n = before if
// larger, a rise carried on); independent: how the independent value at
// n was found.
std::string beyond_dependent_rows(int before, int last, const std::string& independent);
// Added where the screen is read below its AR(1) rows from every position's.
std::string bound_from_all_candidates();
// Added where a grid or a list (rule: "the grid", "the caller's list")
// is read from every position's AR(1) rows, and where that is raised to
// the screen's AR(1) value beyond them.
std::string bound_for_subset(const std::string& rule);
std::string at_least_screen_ar1();
// Added when the estimate reaches the table's last row.
std::string wanders(double largest);
// Added to a calibrated answer whose rank autocorrelations at lags
// first..last stay above what an AR(1) at its estimate leaves there.
std::string long_memory(int first, int last, double z);

}  // namespace vorbr::engine::penalty_source

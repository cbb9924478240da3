// The AR(1) null's values at its nodes: how a set of change-free series
// drawn at a few AR(1) coefficients becomes a penalty that is read at the
// estimate. The table tool makes the AR(1) rows with it and the call-time
// null for grids and lists its penalty, so that both keep one promise by
// one rule.
//
// Each node (an AR(1) coefficient) sits at a place on the estimate's axis;
// the values c_j are read linearly in the estimate between places, flat
// beyond the ends. A series of node j is a false alarm when its n T
// exceeds c read at its own estimate. The values are the given base values
// (n T at each node, rising) times the least common factor s >= 1 under
// which no node of any family has more false alarms than it may. Series
// drawn with other innovations share the nodes and their places but not
// their laws: every family must hold at every node, so the factor is the
// largest any of them needs.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vorbr::engine {

// One family's series, by node then by series: n T and the estimate the
// selection reads.
struct NodeSeries {
  std::vector<std::vector<double>> nt, estimate;
};

struct NodeValuesRule {
  // The most series of a node (out of the given count) that may exceed.
  std::function<std::size_t(std::size_t series)> allowed;
  // When >= 0, each base value is first scaled by the largest own factor
  // (the least that keeps that node alone) of the nodes within this many
  // steps, the values made to rise again, and the common factor is taken
  // on what is left: the nodes whose series read a value most set it, not
  // the node that needs most anywhere. < 0: the common factor alone.
  int neighbourhood = -1;
};

struct NodeValues {
  std::vector<double> values;  // c_j
  std::vector<double> own;     // each node's own factor (neighbourhood >= 0)
  double common = 1.0;         // the common factor
};

// c read at rho: linear between the places on axis, flat beyond its ends.
// axis rises strictly and has the size of values, at least 1.
double read_on_axis(const std::vector<double>& axis, const std::vector<double>& values, double rho);

// Empty when some family cannot be kept within a factor of 1e6 (no
// penalty would then be sound). axis and base have one entry a node, and
// every family one series set a node.
std::optional<NodeValues> ar1_node_values(std::span<const NodeSeries> families,
                                          const std::vector<double>& axis,
                                          const std::vector<double>& base,
                                          const NodeValuesRule& rule);

}  // namespace vorbr::engine

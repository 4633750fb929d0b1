// The benchmarks' percentiles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qv::bench {

// The value at part `p` (0 to 1) of `values` in order, by nearest rank; 0 when there are none.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace qv::bench

// The benchmark's printed figures: one table per workload (the spread over the
// runs), its ratios, and the goals at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Figures.h"

class Report {
 public:
  void heading(const std::string& text);
  // `bytes`: the bytes of the workload, for MB/s and CPU s/GB (of the medians).
  void table(const std::string& title, int runs, int64_t bytes, const std::vector<Summary>& sides);
  void line(const std::string& text);
  // The peak memory of every process that measured one (not of a sum of the
  // parts below it): median, min and max.
  void peaks(const std::vector<Summary>& sides);
  // A goal and whether the figure meets it: a ratio, or a figure in `unit`.
  void goal(const std::string& what, double ratio, double limit);
  void goal(const std::string& what, double value, double limit, const std::string& unit);
  // Prints the goals; `judge` false when the run is too small to judge them.
  void goals(bool judge) const;

  // "1.23x"
  static std::string ratio(double a, double b);

 private:
  struct Goal {
    std::string what;
    double value, limit;
    std::string unit;
  };
  std::vector<Goal> goals_;
};

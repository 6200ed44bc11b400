// What one side of a workload measured in one run, and the medians over runs.
#pragma once

#include <string>
#include <vector>

struct Figures {
  double wall = 0;   // seconds
  double cpu = 0;    // user + system seconds
  double user = -1;  // the split, when known (negative: not known)
  double system = -1;
};

// One measured part of a run ("grabkit", "  wire", "curl", "  gzip -d"), in the
// order the table shows them.
struct Part {
  std::string label;
  Figures figures;
};
using Sample = std::vector<Part>;

// The median of every figure of every part over the runs (all runs have the same
// parts in the same order).
Sample median_of(const std::vector<Sample>& runs);
double median(std::vector<double> values);

// Finds a part by label in a sample; null when absent.
const Figures* find_part(const Sample& sample, const std::string& label);

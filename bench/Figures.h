// What one side of a workload measured in one run, and its spread over runs.
#pragma once

#include <string>
#include <vector>

struct Figures {
  double wall = 0;      // seconds
  double cpu = 0;       // user + system seconds
  double peak_mib = 0;  // the process's largest resident set; 0 when not measured
};

// One measured part of a run ("grabkit_get", "curl + gzip -d", "  curl"), in the
// order the table shows them.
struct Part {
  std::string label;
  Figures figures;
};
using Sample = std::vector<Part>;

// The smallest, middle and largest value of each figure over the runs, taken
// figure by figure.
struct Spread {
  Figures min, median, max;
};
struct PartSpread {
  std::string label;
  Spread spread;
};
using Summary = std::vector<PartSpread>;

// Every part over the runs (all runs have the same parts in the same order).
Summary summarize(const std::vector<Sample>& runs);
double median(std::vector<double> values);

// A part by label; null when absent.
const Spread* find_part(const Summary& summary, const std::string& label);

// Times add up; of two processes run one after the other, the larger peak counts.
Figures operator+(const Figures& a, const Figures& b);

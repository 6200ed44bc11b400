/*
 * Prints the benchmark's results to stdout, flushing after each piece so the output appears while
 * long runs are still going. table() prints one row per part of each side, with the min, median
 * and max of wall and CPU time, plus rates from the medians. peaks() prints peak memory only for
 * parts that are not sums of the parts below them. goal() only collects entries; goals() prints
 * them all at the end, with a verdict only when asked to judge.
 */
#include "Report.h"

#include <cstdio>

void Report::heading(const std::string& text) {
  std::printf("\n== %s\n", text.c_str());
  std::fflush(stdout);
}

void Report::table(const std::string& title, int runs, int64_t bytes, const std::vector<Summary>& sides) {
  std::printf("\n%s\n", title.c_str());
  std::printf("  %-30s %24s %24s %8s %9s\n", (std::to_string(runs) + " runs").c_str(), "wall s: min median max",
              "CPU s: min median max", "MB/s", "CPU s/GB");
  // Example: 536870912 bytes with a median wall of 2.0 s gives 268.4 MB/s and 0.537 GB for the CPU
  // s/GB column; a zero time or zero bytes prints 0 instead of dividing.
  const double gb = static_cast<double>(bytes) / 1e9;
  for (const Summary& side : sides) {
    for (const PartSpread& p : side) {
      const Spread& s = p.spread;
      const double rate = s.median.wall > 0 ? static_cast<double>(bytes) / 1e6 / s.median.wall : 0;
      std::printf("  %-30s %8.3f %7.3f %7.3f %8.3f %7.3f %7.3f %8.1f %9.3f\n", p.label.c_str(), s.min.wall,
                  s.median.wall, s.max.wall, s.min.cpu, s.median.cpu, s.max.cpu, rate,
                  gb > 0 ? s.median.cpu / gb : 0);
    }
  }
  std::fflush(stdout);
}

void Report::line(const std::string& text) {
  std::printf("  %s\n", text.c_str());
  std::fflush(stdout);
}

void Report::peaks(const std::vector<Summary>& sides) {
  // The number of leading spaces in a label; a part indented deeper than the one before it is a
  // component of that one.
  const auto indent = [](const std::string& label) { return label.find_first_not_of(' '); };
  std::string text;
  for (const Summary& side : sides) {
    std::string figures;
    for (std::size_t i = 0; i < side.size(); ++i) {
      const Spread& s = side[i].spread;
      // A part counts as a sum when the next label is indented more. Example: "curl + gzip -d"
      // followed by "  curl" is skipped, and its two indented parts are printed instead.
      const bool sum = i + 1 < side.size() && indent(side[i + 1].label) > indent(side[i].label);
      // A median peak of 0 or less means memory was not measured for that part.
      if (s.median.peak_mib <= 0 || sum) continue;
      char figure[96];
      std::snprintf(figure, sizeof figure, " %.1f MiB (%.1f-%.1f)", s.median.peak_mib, s.min.peak_mib,
                    s.max.peak_mib);
      figures += (figures.empty() ? "" : ", ") + side[i].label.substr(indent(side[i].label)) + figure;
    }
    if (!figures.empty()) text += (text.empty() ? "" : "; ") + figures;
  }
  if (!text.empty()) line("peak memory (largest resident set), median (min-max): " + text);
}

// A ratio goal is a value goal whose unit is "x".
void Report::goal(const std::string& what, double ratio, double limit) { goal(what, ratio, limit, "x"); }

void Report::goal(const std::string& what, double value, double limit, const std::string& unit) {
  goals_.push_back(Goal{what, value, limit, unit});
}

void Report::goals(bool judge) const {
  std::printf("\ngoals (medians)%s\n", judge ? "" : ", a small run: the figures are too small to judge them");
  for (const Goal& g : goals_) {
    // A goal is met when its value is at most its limit; when judge is false, no verdict is
    // printed.
    std::printf("  %-64s %6.2f%s (at most %.2f%s)%s\n", g.what.c_str(), g.value, g.unit.c_str(), g.limit,
                g.unit.c_str(), !judge ? "" : g.value <= g.limit ? "  met" : "  NOT MET");
  }
  std::fflush(stdout);
}

std::string Report::ratio(double a, double b) {
  char text[32];
  // Example: ratio(3, 2) gives "1.50x"; a divisor of 0 or less gives "0.00x".
  std::snprintf(text, sizeof text, "%.2fx", b > 0 ? a / b : 0.0);
  return text;
}

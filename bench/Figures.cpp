/*
 * Reduces repeated runs to one spread per part: summarize gathers each figure from every run at
 * the same position as the first run's part, then takes min, median and max figure by figure, so
 * one Spread may mix values from different runs. find_part looks a part up by label.
 */
#include "Figures.h"

#include <algorithm>

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  // An odd count takes the middle value, so {1,3,9} gives 3; an even count averages the two
  // middles, so {1,3,5,9} gives 4.
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Summary summarize(const std::vector<Sample>& runs) {
  Summary out;
  if (runs.empty()) return out;
  for (std::size_t i = 0; i < runs.front().size(); ++i) {
    std::vector<double> wall, cpu, peak;
    for (const Sample& run : runs) {
      wall.push_back(run[i].figures.wall);
      cpu.push_back(run[i].figures.cpu);
      peak.push_back(run[i].figures.peak_mib);
    }
    const auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const auto most = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    Spread s;
    s.min = Figures{least(wall), least(cpu), least(peak)};
    s.median = Figures{median(wall), median(cpu), median(peak)};
    s.max = Figures{most(wall), most(cpu), most(peak)};
    out.push_back(PartSpread{runs.front()[i].label, s});
  }
  return out;
}

const Spread* find_part(const Summary& summary, const std::string& label) {
  for (const PartSpread& p : summary) {
    if (p.label == label) return &p.spread;
  }
  return nullptr;
}

Figures operator+(const Figures& a, const Figures& b) {
  return Figures{a.wall + b.wall, a.cpu + b.cpu, std::max(a.peak_mib, b.peak_mib)};
}

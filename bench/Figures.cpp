#include "Figures.h"

#include <algorithm>

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Summary summarize(const std::vector<Sample>& runs) {
  Summary out;
  if (runs.empty()) return out;
  for (std::size_t i = 0; i < runs.front().size(); ++i) {
    std::vector<double> wall, cpu;
    for (const Sample& run : runs) {
      wall.push_back(run[i].figures.wall);
      cpu.push_back(run[i].figures.cpu);
    }
    Spread s;
    s.min = Figures{*std::min_element(wall.begin(), wall.end()), *std::min_element(cpu.begin(), cpu.end())};
    s.median = Figures{median(wall), median(cpu)};
    s.max = Figures{*std::max_element(wall.begin(), wall.end()), *std::max_element(cpu.begin(), cpu.end())};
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

Figures operator+(const Figures& a, const Figures& b) { return Figures{a.wall + b.wall, a.cpu + b.cpu}; }

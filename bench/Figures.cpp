#include "Figures.h"

#include <algorithm>

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Sample median_of(const std::vector<Sample>& runs) {
  Sample out;
  if (runs.empty()) return out;
  for (std::size_t i = 0; i < runs.front().size(); ++i) {
    std::vector<double> wall, cpu, user, system;
    for (const Sample& run : runs) {
      const Figures& f = run[i].figures;
      wall.push_back(f.wall);
      cpu.push_back(f.cpu);
      user.push_back(f.user);
      system.push_back(f.system);
    }
    Figures m;
    m.wall = median(wall);
    m.cpu = median(cpu);
    m.user = runs.front()[i].figures.user < 0 ? -1 : median(user);
    m.system = runs.front()[i].figures.system < 0 ? -1 : median(system);
    out.push_back(Part{runs.front()[i].label, m});
  }
  return out;
}

const Figures* find_part(const Sample& sample, const std::string& label) {
  for (const Part& p : sample) {
    if (p.label == label) return &p.figures;
  }
  return nullptr;
}

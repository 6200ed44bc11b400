#include "Report.h"

#include <cstdio>

void Report::table(const std::string& title, int runs, int64_t bytes, const std::vector<Sample>& sides) {
  std::printf("\n%s\n", title.c_str());
  std::printf("  %-30s %8s %8s %7s %7s %8s %9s\n", ("medians of " + std::to_string(runs) + " runs").c_str(),
              "wall s", "CPU s", "user", "sys", "MB/s", "CPU s/GB");
  const double gb = static_cast<double>(bytes) / 1e9;
  for (const Sample& side : sides) {
    for (const Part& p : side) {
      const Figures& f = p.figures;
      char user[16] = "", system[16] = "";
      if (f.user >= 0) std::snprintf(user, sizeof user, "%.3f", f.user);
      if (f.system >= 0) std::snprintf(system, sizeof system, "%.3f", f.system);
      const double rate = f.wall > 0 ? static_cast<double>(bytes) / 1e6 / f.wall : 0;
      std::printf("  %-30s %8.3f %8.3f %7s %7s %8.1f %9.3f\n", p.label.c_str(), f.wall, f.cpu, user, system, rate,
                  gb > 0 ? f.cpu / gb : 0);
    }
  }
  std::fflush(stdout);
}

void Report::line(const std::string& text) {
  std::printf("  %s\n", text.c_str());
  std::fflush(stdout);
}

void Report::goal(const std::string& what, double ratio, double limit) { goals_.push_back(Goal{what, ratio, limit}); }

void Report::goals(bool judge) const {
  std::printf("\ngoals%s\n", judge ? "" : " (a small run: the figures are too small to judge them)");
  for (const Goal& g : goals_) {
    std::printf("  %-62s %6.2fx (at most %.2fx)%s\n", g.what.c_str(), g.ratio, g.limit,
                !judge ? "" : g.ratio <= g.limit ? "  met" : "  NOT MET");
  }
  std::fflush(stdout);
}

std::string Report::ratio(double a, double b) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", b > 0 ? a / b : 0.0);
  return text;
}

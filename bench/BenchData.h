// The benchmark's data, made once in the build tree and reused while its key file
// says it was made for the same plan: the packs that nginx serves (www/) and one
// list per workload in grabkit_get's format ("a.list" ... "c.list", and "w.list"
// for the warm-up). Packs are made by lx_pack, as for the real servers.
#pragma once

#include <string>

#include "BenchPlan.h"

class BenchData {
 public:
  BenchData(std::string folder, BenchPlan plan, std::string lx_pack);

  // Reuses the data or makes it afresh (saying so on standard output); false
  // with *error when it cannot.
  bool prepare(std::string* error);

  std::string www() const { return folder_ + "/www"; }
  std::string list_path(char workload) const { return folder_ + "/" + workload + ".list"; }

 private:
  bool make(std::string* error);
  // Packs `source` into www/<server_file> and appends its list line to *list.
  bool pack(const std::string& source, const std::string& server_file, const std::string& local_file,
            std::string* list, std::string* error);

  const std::string folder_;
  const BenchPlan plan_;
  const std::string lx_pack_;
};

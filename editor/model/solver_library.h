// The solver library bound to a model: loaded by absolute path, its one
// export looked up, unloaded when the binding goes away. A missing library
// or export leaves the binding without an entry; nothing is reported here.
#pragma once

#include <string>

#include "../../solver/solvra.h"

namespace norvale {

class SolverLibrary {
 public:
  SolverLibrary() = default;
  // Loads the library at the path and looks up its export.
  explicit SolverLibrary(const std::string& path);
  ~SolverLibrary();

  SolverLibrary(const SolverLibrary&) = delete;
  SolverLibrary& operator=(const SolverLibrary&) = delete;

  // The export, or null when the library or the export is missing.
  SolvraEntry Entry() const { return entry_; }
  const std::string& Path() const { return path_; }

  // Where a new model looks for the library: the path set last, else
  // "Solvra.kxe" in the folder of the running program.
  static std::string DefaultPath();
  static void SetDefaultPath(const std::string& path);

 private:
  void* handle_ = nullptr;
  SolvraEntry entry_ = nullptr;
  std::string path_;
};

}  // namespace norvale

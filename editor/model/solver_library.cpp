#include "solver_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace norvale {
namespace {

std::string& DefaultPathSetting() {
  static std::string path;
  return path;
}

// The folder of the running program, with a trailing slash; empty when the
// system does not tell.
std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

SolverLibrary::SolverLibrary(const std::string& path) : path_(path) {
  if (path.empty() || path.front() != '/') return;  // only absolute paths are loaded
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) return;
  entry_ = reinterpret_cast<SolvraEntry>(dlsym(handle_, "fnSolvra"));
}

SolverLibrary::~SolverLibrary() {
  if (handle_) dlclose(handle_);
}

std::string SolverLibrary::DefaultPath() {
  if (!DefaultPathSetting().empty()) return DefaultPathSetting();
  const std::string folder = ProgramFolder();
  return folder.empty() ? std::string() : folder + "Solvra.kxe";
}

void SolverLibrary::SetDefaultPath(const std::string& path) { DefaultPathSetting() = path; }

}  // namespace norvale

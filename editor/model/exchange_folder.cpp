/*
 * Makes a uniquely named temporary folder on construction and deletes it on destruction unless
 * told to keep it.
 */
#include "exchange_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace norvale {

ExchangeFolder::ExchangeFolder() {
  const char* tmp = getenv("TMPDIR");
  // An unset, empty or relative TMPDIR falls back to /tmp.
  std::string base = (tmp && *tmp == '/') ? tmp : "/tmp";
  std::string pattern = base + "/norvale-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) folder_ = buffer.data();  // mkdtemp makes it 0700
}

ExchangeFolder::~ExchangeFolder() {
  if (folder_.empty() || keep_) return;
  // rmdir removes only an empty folder, so both files go first.
  std::remove(CasePath().c_str());
  std::remove(SolutionPath().c_str());
  rmdir(folder_.c_str());
}

}  // namespace norvale

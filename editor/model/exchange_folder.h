// The two files a solve exchanges with the solver library ("SolvraDef.tmp",
// "SolvraSol.tmp"), kept in a fresh private folder (mode 0700) of the system's
// temporary directory so that two editors never share them.
#pragma once

#include <string>

namespace norvale {

class ExchangeFolder {
 public:
  // Creates the folder; Ready() tells whether that worked.
  ExchangeFolder();
  // Removes both files and the folder unless Keep() was called.
  ~ExchangeFolder();

  ExchangeFolder(const ExchangeFolder&) = delete;
  ExchangeFolder& operator=(const ExchangeFolder&) = delete;

  bool Ready() const { return !folder_.empty(); }
  const std::string& Folder() const { return folder_; }
  std::string CasePath() const { return folder_ + "/SolvraDef.tmp"; }
  std::string SolutionPath() const { return folder_ + "/SolvraSol.tmp"; }
  // Leaves the folder and its files in place (for inspection).
  void Keep() { keep_ = true; }

 private:
  std::string folder_;
  bool keep_ = false;
};

}  // namespace norvale

// The drawn two-bus network solved by the real library: the labels carry the
// values the solvra command writes for the same case file, and survive a
// save and reopen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bridge_support.h"
#include "model/document_file.h"
#include "model/solution_reader.h"

namespace norvale {
namespace {

using testing::ModelFixture;
using testing::TwoBusDiagram;
namespace fs = std::filesystem;

std::vector<std::string> AllLabels(const PowerSystem& model) {
  std::vector<std::string> texts;
  model.ForEachElement([&](NVElement& e) {
    for (int i = 0; i < e.GetLabelTotal(); ++i) texts.push_back(e.GetName() + ":" + e.GetLabel(i).GetText());
  });
  return texts;
}

TEST(SolveEndToEndTest, TwoBusNetworkMatchesTheCommandAndSurvivesReopening) {
  const fs::path scratch = fs::temp_directory_path() / ("norvale-e2e-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  setenv("NORVALE_FAKE_CASE_COPY", (scratch / "case.cdf").c_str(), 1);
  setenv("NORVALE_FAKE_FORWARD", SOLVRA_LIBRARY, 1);
  unsetenv("NORVALE_FAKE_RECORD");

  ModelFixture f;
  TwoBusDiagram d(f);
  f.model->BindSolverLibrary(FAKE_CANNED);  // records the case, then calls the real library
  ASSERT_TRUE(f.model->Solve());
  EXPECT_EQ(f.notices.shown, std::vector<std::string>{"Problem successfully solved!"});

  // Physics of the result: the load is served, the losses close the balance.
  const auto& l = d.line->Data();
  EXPECT_NEAR(l[line_data::pTo], -50.0, 0.01);
  EXPECT_NEAR(l[line_data::qTo], -20.0, 0.01);
  EXPECT_NEAR(l[line_data::pFrom] + l[line_data::pTo], l[line_data::pLoss], 0.02);
  EXPECT_GT(l[line_data::pLoss], 0.0);
  EXPECT_NEAR(d.generator->Data()[generator_data::pg], l[line_data::pFrom], 0.02);  // both rounded to 0.01
  EXPECT_LT(d.bus2->Data()[bus_data::voltage], 1.0);
  EXPECT_LT(d.bus2->Data()[bus_data::angle], 0.0);

  // The command on the same case file gives the same labels.
  const std::string command = std::string(SOLVRA_COMMAND) + " -I " + (scratch / "case.cdf").string() + " " +
                              (scratch / "case.sol").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<std::string> solved = AllLabels(*f.model);
  {
    ModelFixture other;
    TwoBusDiagram copy(other);
    std::ifstream in(scratch / "case.sol", std::ios::binary);
    std::string header;
    std::getline(in, header);
    std::getline(in, header);
    ASSERT_TRUE(ReadSolutionRecords(in, *other.model));
    EXPECT_EQ(AllLabels(*other.model), solved);
  }

  // Save, close, reopen: the same labels.
  std::string reason;
  const std::string document = (scratch / "two-bus.kx").string();
  ASSERT_TRUE(SaveDocumentFile(document, *f.model, reason)) << reason;
  PowerSystem reopened;
  ASSERT_TRUE(LoadDocumentFile(document, reopened, reason)) << reason;
  EXPECT_EQ(AllLabels(reopened), solved);

  unsetenv("NORVALE_FAKE_FORWARD");
  unsetenv("NORVALE_FAKE_CASE_COPY");
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace norvale

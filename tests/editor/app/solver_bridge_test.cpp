// Solve through stand-in libraries: refusals and their messages, the call's
// words and exchange folder, and the reading of solutions into the diagram.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "bridge_support.h"
#include "model/solution_reader.h"
#include "model/solver_library.h"

namespace norvale {
namespace {

using testing::BranchEntry;
using testing::BusRecord;
using testing::ModelFixture;
using testing::ReadFile;
using testing::TwoBusDiagram;
using testing::WriteFile;
namespace fs = std::filesystem;

// The tests compare notices by their whole text, including line breaks, so a change of wording in
// the editor has to be repeated here.
constexpr char kBusRefused[] = "Selected bus is not connected appropriately!";
constexpr char kLineRefused[] = "Selected line is not connected appropriately!";
constexpr char kNoTurnsRatio[] =
    "The turns ratio of the selected transformer is 0!\nEnter its turns ratio in the line's properties.";
constexpr char kBusTooWide[] = "A value of the selected bus does not fit the case file!";
constexpr char kLineTooWide[] = "A value of the selected line does not fit the case file!";
constexpr char kNoLibrary[] = "Could not load Solvra library!!!\nPlease reinstall application.";
constexpr char kSolved[] = "Problem successfully solved!";
// Solve still returns true when this is shown, so the notice is the caller's only sign that some
// results were not taken over.
constexpr char kInPart[] =
    "Problem solved, but not all results could be read back!\nThe diagram shows only part of them.";

// A scratch folder for the fakes' records, also the system's temporary
// directory while a test runs (so exchange folders can be counted).
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/bridge-test-XXXXXX";
    scratch = mkdtemp(pattern);
    // A subfolder of its own keeps the record, the case copy and the canned solution, which lie
    // directly in scratch, out of the count in ExchangeFolders.
    exchangeRoot = scratch + "/tmp";
    fs::create_directory(exchangeRoot);
    setenv("TMPDIR", exchangeRoot.c_str(), 1);
    setenv("NORVALE_FAKE_RECORD", (scratch + "/record").c_str(), 1);
    setenv("NORVALE_FAKE_CASE_COPY", (scratch + "/case").c_str(), 1);
    setenv("NORVALE_FAKE_SOLUTION", (scratch + "/canned").c_str(), 1);
    // The end-to-end test uses this variable to pass the call on to the real library. Here the
    // solution must come from the canned file, so a value inherited from the environment has to
    // go.
    unsetenv("NORVALE_FAKE_FORWARD");
  }
  // TMPDIR is dropped along with the folder it points into, so that later code in the process is
  // not sent to a directory that no longer exists.
  void TearDown() override {
    unsetenv("TMPDIR");
    fs::remove_all(scratch);
  }
  std::vector<std::string> Record() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(scratch + "/record"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Counts whatever lies directly in exchangeRoot, files as well as folders. The iterator throws
  // if exchangeRoot itself is missing, so a test that removes it must create it again before the
  // next count.
  std::size_t ExchangeFolders() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(exchangeRoot), fs::directory_iterator()));
  }
  std::string scratch;
  std::string exchangeRoot;
};

// One network that Solve must turn down, or one library that must fail. A null arrange leaves the
// two-bus diagram as built, and messages must match in number and order as well as in text.
struct RefusalCase {
  const char* what;
  std::function<void(ModelFixture&, TwoBusDiagram&)> arrange;
  const char* library;
  std::vector<std::string> messages;
  const char* selected;  // name of the element selected afterwards, or null
  bool called;           // whether the library was called
};

// Each case builds a fresh diagram, spoils one thing, and checks the notices, whether the library
// was reached, what is selected and whether an exchange folder was left. Problems in the diagram
// must be found before the call, so called is true just for the two cases where the library itself
// runs and gives a bad outcome.
TEST_F(BridgeTest, RefusalsAndFailuresShowTheirMessages) {
  const RefusalCase cases[] = {
      {"bus with one element", [](ModelFixture& f, TwoBusDiagram& d) {
         // Without its load Bus2 has the line as its single element, which is not enough for a
         // bus.
         f.model->RemoveElement(d.load->GetNumber()).reset();
       }, FAKE_CANNED, {kBusRefused}, "Bus2", false},
      {"swing bus without generator", [](ModelFixture&, TwoBusDiagram& d) {
         // The swing role (type 3) moves to Bus2, which has a load but no generator. Two notices
         // follow, the specific one first and then the general one for the bus.
         d.bus1->Data()[bus_data::busType] = 0;
         d.bus2->Data()[bus_data::busType] = 3;
       }, FAKE_CANNED, {"Generator must be connected to swing bus!", kBusRefused}, "Bus2", false},
      {"no swing bus", [](ModelFixture&, TwoBusDiagram& d) { d.bus1->Data()[bus_data::busType] = 2; },
       FAKE_CANNED,
       {"There is no swing bus in PS model!\nThere must be at least one swing bus in PS model!!!"},
       nullptr, false},
      {"line with a free end", [](ModelFixture& f, TwoBusDiagram&) {
         // A single point at bus 37 starts Line2 there, and cancelling ends the drawing before the
         // other end reaches a bus.
         f.model->OnMouse(kEventCancel, kTypeLine, 0, {});  // the change to the line tool
         f.DrawLine({{103, 135}});
         f.model->CancelOperation();
       }, FAKE_CANNED, {kLineRefused}, "Line2", false},
      {"transformer without turns ratio", [](ModelFixture&, TwoBusDiagram& d) {
         // Type 1 turns the line into a transformer while its turns ratio stays as the diagram set
         // it, so the ratio is now required and found to be 0.
         d.line->Data()[line_data::branchType] = 1;
       }, FAKE_CANNED, {kNoTurnsRatio}, "Line1", false},
      {"load too wide for the case file", [](ModelFixture&, TwoBusDiagram& d) {
         // 1e12 has thirteen digits before the decimal point. The notice and the selection name
         // the bus the load hangs on, not the load.
         d.load->Data()[load_data::pLoad] = 1e12;
       }, FAKE_CANNED, {kBusTooWide}, "Bus2", false},
      {"line value too wide for the case file", [](ModelFixture&, TwoBusDiagram& d) {
         d.line->Data()[line_data::reactance] = -123456789.0;
       }, FAKE_CANNED, {kLineTooWide}, "Line1", false},
      {"library missing", nullptr, "/nonexistent/Solvra.kxe", {kNoLibrary}, nullptr, false},
      {"export missing", nullptr, FAKE_NO_EXPORT, {kNoLibrary}, nullptr, false},
      {"solver fails", nullptr, FAKE_FAILS,
       {"Can't Solve this problem!\nNote: Problem diverge or there is problem in data input"}, nullptr, true},
      {"wrong solution header", nullptr, FAKE_BAD_HEADER, {"Nesto nije u redu sa solverom 2"}, nullptr, true},
  };
  for (const RefusalCase& c : cases) {
    // The existence of the record is the proof of a call, so one left by the previous case would
    // make called look true.
    fs::remove(scratch + "/record");
    ModelFixture f;
    TwoBusDiagram d(f);
    f.model->SelectAt({40, 110});  // the generator: an earlier selection that a refusal must drop
    if (c.arrange) c.arrange(f, d);
    f.model->BindSolverLibrary(c.library);
    // Only what Solve itself shows may be compared, not notices from building or changing the
    // diagram.
    f.notices.shown.clear();
    EXPECT_FALSE(f.model->Solve()) << c.what;
    EXPECT_EQ(f.notices.shown, c.messages) << c.what;
    EXPECT_EQ(fs::exists(scratch + "/record"), c.called) << c.what;
    // Adding up the flags shows that the generator selected earlier was released: if it were still
    // marked beside the refused element, the sum would be 2.
    int selectedCount = 0;
    f.model->ForEachElement([&](NVElement& e) { selectedCount += e.IsSelected(); });
    // Cases without a named element say nothing about the selection, so it is not checked for
    // them.
    if (c.selected) {
      ASSERT_NE(f.model->GetCurrent(), nullptr) << c.what;
      EXPECT_EQ(f.model->GetCurrent()->GetName(), c.selected) << c.what;
      EXPECT_TRUE(f.model->GetCurrent()->IsSelected()) << c.what;
      EXPECT_EQ(selectedCount, 1) << c.what;
      EXPECT_EQ(f.model->GetMode(), kModeSelected) << c.what;
    }
    // Only a wrong header keeps its exchange folder.
    const bool keeps = std::string(c.library) == FAKE_BAD_HEADER;
    EXPECT_EQ(ExchangeFolders(), keeps ? 1u : 0u) << c.what;
    // The count covers the whole root, so a folder kept by one case would turn the next case's
    // expected 0 into 1.
    fs::remove_all(exchangeRoot);
    fs::create_directory(exchangeRoot);
  }
}

// A single bus makes Solve return false without a notice, unlike the refusals above, and the
// library is not called.
TEST_F(BridgeTest, OneBusSolvesNothing) {
  ModelFixture f;
  f.Place(kTypeBus, {100, 100});
  f.model->BindSolverLibrary(FAKE_CANNED);
  EXPECT_FALSE(f.model->Solve());
  EXPECT_TRUE(f.notices.shown.empty());
  EXPECT_FALSE(fs::exists(scratch + "/record"));
}

TEST_F(BridgeTest, CallPassesFixedWordsAndAPrivateFolder) {
  ModelFixture f;
  TwoBusDiagram d(f);
  // Two correct header lines with no records after them are enough for Solve to return true, which
  // lets this test look at the call alone.
  WriteFile(scratch + "/canned", "GENERATED BY SOLVRA\nAC DATA\n");
  f.model->BindSolverLibrary(FAKE_CANNED);
  EXPECT_TRUE(f.model->Solve());
  const std::vector<std::string> r = Record();
  // The record holds the interface code, the argument count, the five arguments (r[2] to r[6]) and
  // the mode of the exchange folder in octal, where 700 admits the owner only.
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], std::to_string(SOLVRA_INTERFACE_CODE));
  EXPECT_EQ(r[1], "5");
  EXPECT_EQ(r[2], "Solvra");
  EXPECT_EQ(r[3], "-I");
  EXPECT_EQ(r[5], "-W");
  const fs::path casePath = r[4], solutionPath = r[6];
  EXPECT_EQ(casePath.filename(), "SolvraDef.tmp");
  EXPECT_EQ(solutionPath.filename(), "SolvraSol.tmp");
  EXPECT_TRUE(casePath.is_absolute());
  EXPECT_EQ(casePath.parent_path(), solutionPath.parent_path());
  // The folder sits directly under TMPDIR, which is what lets ExchangeFolders see it.
  EXPECT_EQ(casePath.parent_path().parent_path(), fs::path(exchangeRoot));
  EXPECT_EQ(r[7], "700");
  EXPECT_FALSE(fs::exists(casePath.parent_path()));
  // The case file: title, bus cards, branch card, end marks.
  const std::string text = ReadFile(scratch + "/case");
  // 55 characters are the title line with its line break (38) and the bus heading with its own
  // (17).
  EXPECT_EQ(text.substr(0, 55), " 01/11/01 SOLVRA                100.0\nBUS DATA FOLLOWS\n");
  EXPECT_NE(text.find("\n-999\nBRANCH DATA FOLLOWS\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 18), "\n-999\nEND OF DATA\n");
}

TEST_F(BridgeTest, SolutionReachesBusesGeneratorsAndLineEnds) {
  ModelFixture f;
  TwoBusDiagram d(f);
  // The line runs from bus 37 (end 0) to bus 74 (end 1).
  WriteFile(scratch + "/canned",
            "GENERATED BY SOLVRA\nAC DATA\n" +
                BusRecord{74, 0.9571, 100, 0, 50, 37, "1", -50, 2.76, -5.72, 0, 20, -20, 27.6}.Text() +
                BusRecord{37, 1.0, 100, 52.76, 0, 74, "1", 52.76, 2.76, 0, 47.6, 0, 47.6, 27.6}.Text() +
                "\n\nAREA DATA\n");
  f.model->BindSolverLibrary(FAKE_CANNED);
  EXPECT_TRUE(f.model->Solve());
  EXPECT_EQ(f.notices.shown, std::vector<std::string>{kSolved});
  EXPECT_DOUBLE_EQ(d.bus2->Data()[bus_data::voltage], 0.9571);
  EXPECT_DOUBLE_EQ(d.bus2->Data()[bus_data::angle], -5.72);
  // Labels show three significant digits while the data keep the value as read: 0.9571 becomes
  // 0.957, and 52.76 becomes 52.8 below.
  EXPECT_EQ(d.bus2->GetLabel(1).GetText(), "V=0.957@-5.72\u00B0");
  EXPECT_EQ(d.generator->GetLabel(0).GetText(), "Sg=52.8+j47.6");
  EXPECT_EQ(d.line->Data()[line_data::pFrom], 52.76);
  EXPECT_EQ(d.line->Data()[line_data::qFrom], 47.6);
  EXPECT_EQ(d.line->Data()[line_data::pTo], -50);
  EXPECT_EQ(d.line->Data()[line_data::qTo], -20);
  EXPECT_EQ(d.line->GetLabel(0).GetText(), "S=52.8+j47.6");
  EXPECT_EQ(d.line->GetLabel(1).GetText(), "S=-50-j20");
  EXPECT_EQ(d.line->GetLabel(2).GetText(), "Sloss=2.76+j27.6");
  EXPECT_EQ(d.load->Data()[load_data::pLoad], 50);  // loads receive nothing
  EXPECT_EQ(ExchangeFolders(), 0u);
}

// Parallel lines with circuits 1 and 2, and two generators at the swing bus:
// each entry goes to its own line, the bus total is shared.
TEST_F(BridgeTest, ParallelLinesAndSharedGeneration) {
  ModelFixture f;
  TwoBusDiagram d(f);
  auto* second = static_cast<NVElementLine*>(f.DrawLine({{297, 135}, {103, 135}}));  // end 0 at bus 74
  // Both lines join the same two buses, so the circuit number is what tells their entries apart.
  // Entry "2" belongs to this line and entry "1" to d.line.
  second->Data()[line_data::circuits] = 2;
  second->Data()[line_data::reactance] = 0.2;
  auto* gen2 = static_cast<NVElementGenerator*>(f.Place(kTypeGenerator, {97, 135}));
  d.generator->Data()[generator_data::pg] = 30;
  gen2->Data()[generator_data::pg] = 10;
  gen2->Data()[generator_data::qMin] = -100;
  gen2->Data()[generator_data::qMax] = 100;  // range 200 against 19998
  WriteFile(scratch + "/canned",
            "GENERATED BY SOLVRA\nAC DATA\n" +
                BusRecord{37, 1.0, 100, 80, 0, 74, "2", 20, 1, 0, 101.98, 0, 5, 2}.Text() +
                BranchEntry{74, "1", 60, 3, 7, 4}.Text() +
                BusRecord{74, 0.98, 100, 0, 50, 37, "1", -57, 3, -2, 0, 20, -3, 4}.Text() +
                BranchEntry{37, "2", -19, 1, -3, 2}.Text());
  f.model->BindSolverLibrary(FAKE_CANNED);
  EXPECT_TRUE(f.model->Solve());
  EXPECT_EQ(f.notices.shown, std::vector<std::string>{kSolved});
  EXPECT_EQ(d.line->Data()[line_data::pFrom], 60);
  EXPECT_EQ(d.line->Data()[line_data::pTo], -57);
  // This line was drawn the other way round, so bus 37's entry lands in pTo here, while for d.line
  // it lands in pFrom.
  EXPECT_EQ(second->Data()[line_data::pTo], 20);     // end 1 of the second line is bus 37
  EXPECT_EQ(second->Data()[line_data::pFrom], -19);
  // The bus total of 80 is split in the ratio of the typed outputs, 30 to 10, which gives 60 and
  // 20.
  EXPECT_DOUBLE_EQ(d.generator->Data()[generator_data::pg], 60);
  EXPECT_DOUBLE_EQ(gen2->Data()[generator_data::pg], 20);
  // Reactive power follows the width of each range instead: of 101.98, about 100.97 goes to the
  // wide range and about 1.01 to the narrow one.
  EXPECT_DOUBLE_EQ(d.generator->Data()[generator_data::qg], 101.98 * 19998 / 20198);
  EXPECT_DOUBLE_EQ(gen2->Data()[generator_data::qg], 101.98 * 200 / 20198);
}

// Two generators typed 30+j10 (reactive range -10 to 30) and 20+j5 (-5 to
// 5) at the load bus: a total the solver left as entered keeps each typed
// value; one the solver set is shared, P by the typed outputs, Q by the
// reactive ranges.
TEST_F(BridgeTest, TwoGeneratorsKeepTypedValuesTheSolverDidNotSet) {
  struct Case {
    const char* what;
    int busType;
    double pg, qg;                // the bus's solved totals
    double p1, q1, p2, q2;        // what the generators hold afterwards
    const char* label2;           // the second one's label
  };
  // The typed sums are 50 and 15, and the ranges are 40 and 10 wide. A total of 50.01 or 14.99
  // still counts as typed. A solved Q of 40 splits into 40*40/50 = 32 and 40*10/50 = 8. With held
  // voltage even a Q of 15 is shared, as 12 and 3, because there the bus type decides and not the
  // number. At the swing bus P is shared too: 80*30/50 = 48 and 80*20/50 = 32.
  const Case cases[] = {
      {"load bus", 0, 50, 15, 30, 10, 20, 5, "Sg=20+j5"},
      {"load bus, totals as the card rounds them", 0, 50.01, 14.99, 30, 10, 20, 5, "Sg=20+j5"},
      {"held MVAr within voltage limits", 1, 50, 15, 30, 10, 20, 5, "Sg=20+j5"},
      {"held MVAr at a voltage limit", 1, 50, 40, 30, 32, 20, 8, "Sg=20+j8"},
      {"held voltage", 2, 50, 40, 30, 32, 20, 8, "Sg=20+j8"},
      {"held voltage, the solved Q equal to the typed sum", 2, 50, 15, 30, 12, 20, 3, "Sg=20+j3"},
      {"swing", 3, 80, -25, 48, -20, 32, -5, "Sg=32-j5"},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    TwoBusDiagram d(f);
    auto* a = static_cast<NVElementGenerator*>(f.Place(kTypeGenerator, {303, 110}));
    auto* b = static_cast<NVElementGenerator*>(f.Place(kTypeGenerator, {303, 140}));
    // The sharing is tested only if both generators really attached to bus 74, so a wrong
    // placement stops the test here.
    ASSERT_EQ(a->GetEndIds().first, d.bus2->GetNumber()) << c.what;
    ASSERT_EQ(b->GetEndIds().first, d.bus2->GetNumber()) << c.what;
    // The order is P, Q, lowest Q, highest Q.
    a->Data() = {30, 10, -10, 30};
    b->Data() = {20, 5, -5, 5};
    d.bus2->Data()[bus_data::busType] = c.busType;
    // Only bus 74 has a record. Bus 37 and its generator are left out, and Solve still succeeds.
    WriteFile(scratch + "/canned", "GENERATED BY SOLVRA\nAC DATA\n" +
                                       BusRecord{74, 0.98, 100, c.pg, 50, 37, "1", -57, 3, -2, c.qg, 20, -3, 4}.Text());
    f.model->BindSolverLibrary(FAKE_CANNED);
    ASSERT_TRUE(f.model->Solve()) << c.what;
    EXPECT_DOUBLE_EQ(a->Data()[generator_data::pg], c.p1) << c.what;
    EXPECT_DOUBLE_EQ(a->Data()[generator_data::qg], c.q1) << c.what;
    EXPECT_DOUBLE_EQ(b->Data()[generator_data::pg], c.p2) << c.what;
    EXPECT_DOUBLE_EQ(b->Data()[generator_data::qg], c.q2) << c.what;
    EXPECT_EQ(b->GetLabel(0).GetText(), c.label2) << c.what;
  }
}

struct IncompleteCase {
  const char* what;
  std::string records;
  const char* expected;
};

// In each case Solve returns true, and the notice alone tells a full reading from a partial one. A
// solution without records counts as complete, whereas a record that cannot be placed in the
// diagram or is cut short gives the partial notice.
TEST_F(BridgeTest, ReadingThatStopsEarlySaysSo) {
  const std::string bus37 = BusRecord{37, 1.0, 100, 52, 0, 74, "1", 52, 2, 0, 40, 0, 40, 20}.Text();
  BusRecord noKv{74, 0.95, 100, 0, 50, 37, "1", -50, 2, -5, 0, 20, -20, 20};
  // Fields are split at blanks, so an empty kV leaves the line one value short, and it must still
  // be recognised as a bus line.
  noKv.blankKv = true;
  const IncompleteCase cases[] = {
      {"a bus record without its kV reads as a bus", bus37 + noKv.Text(), kSolved},
      {"bus not in the diagram", BusRecord{99, 1, 100, 0, 0, 74, "1", 1, 1, 0, 0, 0, 1, 1}.Text(), kInPart},
      {"second line cut short", bus37.substr(0, bus37.find('\n') + 1) + "   1.0 2.0\n", kInPart},
      {"branch to a bus without a line", BusRecord{37, 1, 100, 0, 0, 37, "1", 1, 1, 0, 0, 0, 1, 1}.Text(), kInPart},
      {"branch entry before any bus", BranchEntry{74, "1", 1, 1, 1, 1}.Text(), kInPart},
      {"no records at all", "", kSolved},
  };
  for (const IncompleteCase& c : cases) {
    ModelFixture f;
    TwoBusDiagram d(f);
    WriteFile(scratch + "/canned", "GENERATED BY SOLVRA\nAC DATA\n" + c.records);
    f.model->BindSolverLibrary(FAKE_CANNED);
    EXPECT_TRUE(f.model->Solve()) << c.what;
    EXPECT_EQ(f.notices.shown, std::vector<std::string>{c.expected}) << c.what;
  }
}

// Exchange files that cannot be made or are missing stop with a message.
TEST_F(BridgeTest, MissingExchangeFilesStopCleanly) {
  struct Case {
    const char* what;
    const char* tmpdir;
    const char* solution;
    // Null means that Solve fails without showing anything, as it does for an empty solution file.
    const char* message;
    bool called;
  };
  // The cases keep bare pointers, so the path needs a named string that lives as long as the
  // table.
  const std::string noFolder = scratch + "/no/such/folder";
  const Case cases[] = {
      {"no folder for the case file", noFolder.c_str(), "", "Could not write the case file for the solver!", false},
      {"no solution file after success", exchangeRoot.c_str(), "-", "Could not open the solver's solution file!", true},
      {"empty solution file", exchangeRoot.c_str(), "", nullptr, true},
  };
  for (const Case& c : cases) {
    fs::remove(scratch + "/record");
    setenv("TMPDIR", c.tmpdir, 1);
    if (std::string(c.solution) == "-") setenv("NORVALE_FAKE_SOLUTION", "-", 1);
    else WriteFile(scratch + "/canned", c.solution);
    ModelFixture f;
    TwoBusDiagram d(f);
    f.model->BindSolverLibrary(FAKE_CANNED);
    EXPECT_FALSE(f.model->Solve()) << c.what;
    EXPECT_EQ(f.notices.shown, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
        << c.what;
    EXPECT_EQ(fs::exists(scratch + "/record"), c.called) << c.what;
    setenv("TMPDIR", exchangeRoot.c_str(), 1);
    setenv("NORVALE_FAKE_SOLUTION", (scratch + "/canned").c_str(), 1);
    // These failures leave no exchange folder behind, in contrast to a wrong header.
    EXPECT_EQ(ExchangeFolders(), 0u) << c.what;
  }
}

// The first line is right and the second is not. The notice ends in 3, where the wrong header in
// the refusals table ends in 2, so the two can be told apart. The exchange folder is kept here as
// well.
TEST_F(BridgeTest, SecondHeaderLineIsChecked) {
  ModelFixture f;
  TwoBusDiagram d(f);
  WriteFile(scratch + "/canned", "GENERATED BY SOLVRA\nDC DATA\n");
  f.model->BindSolverLibrary(FAKE_CANNED);
  EXPECT_FALSE(f.model->Solve());
  EXPECT_EQ(f.notices.shown, std::vector<std::string>{"Nesto nije u redu sa solverom 3"});
  EXPECT_EQ(ExchangeFolders(), 1u);
}

TEST_F(BridgeTest, SolveWhileDrawingALineEndsTheDrawing) {
  ModelFixture f;
  TwoBusDiagram d(f);
  // The click falls on empty space, so the line has no bus at either end and Solve must refuse it.
  f.model->OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, {200, 300});
  ASSERT_EQ(f.model->GetMode(), kModeDrawingLine);
  f.model->BindSolverLibrary(FAKE_CANNED);
  EXPECT_FALSE(f.model->Solve());
  EXPECT_NE(f.model->GetMode(), kModeDrawingLine);
  EXPECT_EQ(f.notices.shown, std::vector<std::string>{kLineRefused});
  // A later click with the line tool starts a new line instead of extending.
  const std::size_t before = f.Numbers(kTypeLine).size();
  f.model->OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, {200, 400});
  // If the drawing were still open, the click would add a point to the old line and the number of
  // lines would stay at before.
  EXPECT_EQ(f.Numbers(kTypeLine).size(), before + 1);
}

TEST(SolutionTokenizerTest, SplitsAtBlanksAndReadsNumbersTheCLocaleWay) {
  struct Case {
    std::string line;
    std::vector<double> values;
  };
  // Text that is no number reads as 0 and still takes its place, so later fields do not shift. A
  // comma ends a number, so "3,5" gives 3 whatever decimal sign the user's locale has.
  const Case cases[] = {
      {"  1   37 1.0000  100.00", {1, 37, 1.0, 100.0}},
      {"-5.72 abc 3,5 +2.5 1e3", {-5.72, 0, 3, 2.5, 1000}},
      {"", {}},
      {"      ", {}},
  };
  for (const Case& c : cases) {
    // The tokenizer uses up the string it is given, leaving it empty, so it works on a copy and
    // c.line stays whole for the failure message.
    std::string line = c.line;
    EXPECT_EQ(SolutionLineTokenizer(line), c.values) << c.line;
    EXPECT_TRUE(line.empty());
  }
}

}  // namespace
}  // namespace norvale

// The bus and branch cards in the columns the solver reads, including values
// too wide for their format.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "bridge_support.h"
#include "model/case_fields.h"
#include "model/solution_reader.h"

#include <clocale>

namespace norvale {
namespace {

using testing::ModelFixture;
using testing::TwoBusDiagram;

// One call of AppendFittedReal: `precision` decimals are wanted in `slot` columns, and the number
// itself must fit the last `window` of them. At 4 decimals 10.5 would be 10.5000, seven
// characters, so with a window of six it loses one decimal although the slot has seven columns.
struct FitCase {
  double value;
  int precision, slot, window;
  const char* expected;  // null: refused
};

TEST(CaseFieldsTest, WideValuesLoseDecimalsNotColumns) {
  // -19998.00 takes nine characters and gives up one decimal for a slot of eight; 1234567.00 gives
  // up both; 123456789 has nine digits before any point and is refused. A small negative value
  // keeps its sign even when it rounds to zero.
  const FitCase cases[] = {
      {1.0, 4, 7, 6, " 1.0000"},
      {10.5, 4, 7, 6, " 10.500"},        // the reader takes only the last six columns
      {10.0, 4, 8, 6, "  10.000"},
      {-19998.0, 2, 8, 8, "-19998.0"},
      {1234567.0, 2, 8, 8, "1234567."},  // no decimals left, the point stays
      {123456789.0, 2, 8, 8, nullptr},
      {-0.001, 2, 7, 7, "  -0.00"},
      {0.123456789, 6, 10, 10, "  0.123457"},
      {std::nan(""), 2, 8, 8, nullptr},
      {INFINITY, 2, 8, 8, nullptr},
  };
  for (const FitCase& c : cases) {
    // The leading "x" shows that the function appends and does not overwrite, and that a refused
    // value leaves the text as it was.
    std::string text = "x";
    const bool fitted = AppendFittedReal(text, c.value, c.precision, c.slot, c.window);
    EXPECT_EQ(fitted, c.expected != nullptr) << c.value;
    EXPECT_EQ(text, c.expected ? std::string("x") + c.expected : "x") << c.value;
  }
}

// Columns count from 1.
std::string Columns(const std::string& card, int first, int last) {
  // Both ends are included: columns 1 to 4 are offset 0, length 4. A range running past the end of
  // the card is cut short and shows as a mismatch, but one that starts past the end makes substr
  // throw.
  return card.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

// The text expected in columns `first` to `last`, blanks included, so its length must be last -
// first + 1.
struct Field {
  int first, last;
  const char* text;
};

// One change to a fresh two-bus diagram and what WriteCard must then do. `fields` names just the
// columns that matter to the case and stays empty for a refused card, where it is not read;
// `swing` is the flag expected back through the pointer.
struct CardCase {
  const char* what;
  std::function<NVElement*(ModelFixture&, TwoBusDiagram&)> arrange;  // answers the element
  bool written;
  std::vector<Field> fields;
  bool swing = false;
};

TEST(CaseCardsTest, CardsPutEveryValueWhereTheSolverReadsIt) {
  const CardCase cases[] = {
      {"load bus", [](ModelFixture&, TwoBusDiagram& d) { return d.bus2; }, true,
       {{1, 4, "  74"}, {6, 17, "Bus2        "}, {19, 20, " 1"}, {22, 23, " 1"}, {25, 26, " 0"},
        {28, 33, "1.0000"}, {34, 40, "   0.00"}, {41, 49, "    50.00"}, {50, 58, "    20.00"},
        {59, 67, "     0.00"}, {76, 76, " "}, {77, 83, " 100.00"}, {85, 90, "1.0000"},
        {107, 114, "  0.0000"}, {115, 122, "  0.0000"}, {123, 127, "    0"}}},
      {"swing bus drops its generation", [](ModelFixture&, TwoBusDiagram& d) { return d.bus1; }, true,
       {{1, 4, "  37"}, {25, 26, " 3"}, {59, 67, "     0.00"}, {68, 75, "    0.00"},
        {91, 98, " 9999.00"}, {99, 106, "-9999.00"}}, true},
      {"two default generators sum beyond the format", [](ModelFixture& f, TwoBusDiagram& d) {
         // The second generator doubles the limits of 9999.00 and -9999.00 seen in the row above.
         // 19998.00 just fills its eight columns, while -19998.00 would need nine and loses a
         // decimal.
         f.Place(kTypeGenerator, {97, 135});
         return d.bus1;
       }, true, {{91, 98, "19998.00"}, {99, 106, "-19998.0"}, {107, 127, "  0.0000  0.0000    0"}}, true},
      {"generator bus regulates itself", [](ModelFixture&, TwoBusDiagram& d) {
         d.bus1->Data()[bus_data::busType] = 2;
         // A reactive output other than zero is needed here: the 0.00 expected in columns 68 to 75
         // then shows that a type 2 bus leaves it off the card.
         d.generator->Data()[generator_data::qg] = 12.5;
         return d.bus1;
       }, true, {{59, 67, "     1.00"}, {68, 75, "    0.00"}, {123, 127, "   37"}}},
      {"voltage-limited bus writes its limits", [](ModelFixture&, TwoBusDiagram& d) {
         // For type 1 the voltage limits take columns 91 to 106, the ones that hold the generator
         // limits in the swing bus rows.
         d.bus2->Data()[bus_data::busType] = 1;
         d.bus2->Data()[bus_data::vMax] = 1.1;
         d.bus2->Data()[bus_data::vMin] = 0.9;
         return d.bus2;
       }, true, {{91, 98, "    1.10"}, {99, 106, "    0.90"}}},
      {"long name is cut, wide voltage keeps its columns", [](ModelFixture&, TwoBusDiagram& d) {
         // Sixteen characters for a field of twelve; the blank expected in column 18 shows that
         // the rest of the name does not spill over.
         d.bus2->SetName("Substation North");
         d.bus2->Data()[bus_data::voltage] = 10.5;
         return d.bus2;
       }, true, {{6, 17, "Substation N"}, {18, 18, " "}, {27, 33, " 10.500"}}},
      {"shunts add up", [](ModelFixture& f, TwoBusDiagram& d) {
         auto* shunt = static_cast<NVElementShunt*>(f.Place(kTypeShunt, {304, 135}));
         shunt->Data()[shunt_data::conductance] = 0.01;
         shunt->Data()[shunt_data::susceptance] = -0.25;
         return d.bus2;
       }, true, {{107, 114, "  0.0100"}, {115, 122, " -0.2500"}}},
      {"load too large for any form", [](ModelFixture&, TwoBusDiagram& d) {
         d.load->Data()[load_data::pLoad] = 1e12;
         return d.bus2;
       }, false, {}},
      {"bus number beyond four columns", [](ModelFixture&, TwoBusDiagram& d) {
         // The bus number sits above the low eight bits, which carry the type; 10000 has one digit
         // more than columns 1 to 4 can take.
         d.bus2->SetNumber((10000u << 8) | kTypeBus);
         return d.bus2;
       }, false, {}},
      {"bus type beyond any field", [](ModelFixture&, TwoBusDiagram& d) {
         // Converting a double this large to int is undefined in C++, so it has to be refused
         // before any such conversion.
         d.bus2->Data()[bus_data::busType] = 1e300;
         return d.bus2;
       }, false, {}},
      {"circuit count beyond two columns", [](ModelFixture&, TwoBusDiagram& d) {
         d.line->Data()[line_data::circuits] = 100;
         return d.line;
       }, false, {}},
      {"branch type not a number", [](ModelFixture&, TwoBusDiagram& d) {
         // NaN compares false with every bound, so a check that only looks for too low or too high
         // would let it through.
         d.line->Data()[line_data::branchType] = std::nan("");
         return d.line;
       }, false, {}},
      {"side beyond two columns", [](ModelFixture&, TwoBusDiagram& d) {
         d.line->Data()[line_data::branchType] = 2;
         d.line->Data()[line_data::turnsRatio] = 1.0;
         // The side goes to columns 73 and 74, as the tap changer row shows, so three digits
         // cannot fit.
         d.line->Data()[line_data::side] = 100;
         return d.line;
       }, false, {}},
      {"line", [](ModelFixture&, TwoBusDiagram& d) {
         d.line->Data()[line_data::charging] = 0.02;
         return d.line;
       }, true,
       {{1, 4, "  37"}, {6, 9, "  74"}, {11, 12, " 1"}, {14, 15, " 1"}, {17, 17, "1"}, {19, 19, "0"},
        {20, 29, "  0.010000"}, {30, 39, "  0.100000"}, {41, 49, "  0.02000"}, {51, 55, "    0"},
        {69, 72, "   0"}, {77, 82, "0.0000"}}},
      {"fixed tap with a wide ratio", [](ModelFixture&, TwoBusDiagram& d) {
         d.line->Data()[line_data::branchType] = 1;
         d.line->Data()[line_data::turnsRatio] = 10.0;
         // The choice has no effect on a type 1 branch: columns 69 to 72 stay 0, where the same
         // choice on the type 2 branch below gives 74.
         d.line->Data()[line_data::controlBusChoice] = 1;
         d.line->Data()[line_data::phaseAngle] = -30;
         return d.line;
       }, true, {{19, 19, "1"}, {69, 72, "   0"}, {73, 74, " 0"}, {77, 82, "10.000"}, {84, 90, " -30.00"}}},
      {"tap changer names its controlled bus", [](ModelFixture&, TwoBusDiagram& d) {
         auto& l = d.line->Data();
         l[line_data::branchType] = 2;
         l[line_data::turnsRatio] = 1.05;
         l[line_data::controlBusChoice] = 1;
         l[line_data::side] = 2;
         l[line_data::minTap] = 0.9;
         l[line_data::maxTap] = 1.1;
         l[line_data::minLimit] = 0.95;
         l[line_data::maxLimit] = 1.05;
         l[line_data::circuits] = 3;
         return d.line;
       }, true,
       {{17, 17, "3"}, {19, 19, "2"}, {69, 72, "  74"}, {73, 74, " 2"}, {77, 82, "1.0500"},
        {91, 97, " 0.9000"}, {98, 104, " 1.1000"}, {113, 119, "   0.95"}, {120, 126, "   1.05"}}},
      {"line with both ends on one bus", [](ModelFixture& f, TwoBusDiagram&) {
         // Both end points lie on the first bus, so the line has no second bus to name.
         return f.DrawLine({{103, 105}, {103, 138}});
       }, false, {}},
  };
  // Each case builds its own fixture and diagram, because `arrange` alters them.
  for (const CardCase& c : cases) {
    ModelFixture f;
    TwoBusDiagram d(f);
    NVElement* e = c.arrange(f, d);
    ASSERT_NE(e, nullptr) << c.what;
    std::string card;
    bool swing = false;
    EXPECT_EQ(e->WriteCard(card, &swing), c.written) << c.what;
    if (!c.written) {
      EXPECT_TRUE(card.empty()) << c.what;
      continue;
    }
    // The lengths match the last fields in the table, which end at column 127 for a bus and 126
    // for a branch.
    EXPECT_EQ(card.size(), e->GetType() == kTypeBus ? 127u : 126u) << c.what;
    EXPECT_EQ(swing, c.swing) << c.what;
    for (const Field& field : c.fields)
      EXPECT_EQ(Columns(card, field.first, field.last), field.text) << c.what << " columns " << field.first;
  }
}

TEST(CaseCardsTest, TooWideValueIsReportedOnce) {
  ModelFixture f;
  TwoBusDiagram d(f);
  // The sign and nine digits alone fill columns 20 to 29, and the point would be an eleventh
  // character.
  d.line->Data()[line_data::resistance] = -123456789.0;
  std::string card = "old";
  EXPECT_FALSE(d.line->WriteCard(card, nullptr));
  EXPECT_EQ(card, "old");
  // Comparing the whole list makes a second notice fail the test as well as a missing one.
  EXPECT_EQ(f.notices.shown, std::vector<std::string>{"A value of the selected line does not fit the case file!"});
}

}  // namespace
}  // namespace norvale

namespace norvale {
namespace {

// Under a locale with a decimal comma the case file, the solution reading
// and the dialogs still use the point.
TEST(CLocaleNumbersTest, DecimalCommaLocaleChangesNothing) {
  // The name is copied because a later setlocale call may overwrite the string returned here.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* comma = nullptr;
  // A name that is not installed gives null and leaves the locale unchanged, so the skip below has
  // nothing to restore.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
    if ((comma = std::setlocale(LC_ALL, name)) != nullptr) break;
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
  ModelFixture f;
  TwoBusDiagram d(f);
  std::string card;
  bool swing = false;
  const bool written = d.line->WriteCard(card, &swing);
  std::string tokens = "  1   37 1.0250  -2.50";
  const std::vector<double> values = SolutionLineTokenizer(tokens);
  // The locale goes back before the checks: ASSERT_TRUE leaves the function on failure, and later
  // tests would then run with the decimal comma.
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(written);
  // Offset 19, length 20 covers columns 20 to 39, the resistance and reactance fields of ten
  // columns each.
  EXPECT_EQ(card.substr(19, 20), "  0.010000  0.100000");
  EXPECT_EQ(values, (std::vector<double>{1, 37, 1.025, -2.5}));
}

}  // namespace
}  // namespace norvale

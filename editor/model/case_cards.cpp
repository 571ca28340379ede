// The case-file cards of buses and lines, written by the solver bridge in the
// columns the solver's IEEE Common Data Format reader takes them from.
#include <cmath>
#include <optional>
#include <set>

#include "case_fields.h"
#include "element_bus.h"
#include "element_ground.h"
#include "element_line.h"
#include "power_system.h"

namespace norvale {
namespace {

constexpr char kBusValueTooWide[] = "A value of the selected bus does not fit the case file!";
constexpr char kLineValueTooWide[] = "A value of the selected line does not fit the case file!";
constexpr char kSwingWithoutGenerator[] = "Generator must be connected to swing bus!";
constexpr char kNoTurnsRatio[] =
    "The turns ratio of the selected transformer is 0!\nEnter its turns ratio in the line's properties.";

void ShowCardNotice(PowerSystem* owner, const char* text) {
  if (owner && owner->GetNoticeSink()) owner->GetNoticeSink()->ShowNotice(text);
}

// A refusal whose message says all there is to say: the solver bridge adds
// no message of its own.
void ExplainRefusal(PowerSystem* owner, const char* text) {
  ShowCardNotice(owner, text);
  if (owner) owner->NoteRefusalExplained();
}

// The bus number of the case file: the element number without its type byte.
long long CaseNumber(std::uint32_t elementNumber) { return static_cast<long long>(CaseBusNumber(elementNumber)); }

// What the elements attached to a bus add to its card.
struct BusSums {
  int elements = 0;
  int lines = 0;
  int generators = 0;
  double pLoad = 0, qLoad = 0, pg = 0, qg = 0, qMax = 0, qMin = 0, g = 0, b = 0;
};

BusSums SumAttached(const PowerSystem& owner, const std::vector<std::uint32_t>& connections) {
  BusSums s;
  for (std::uint32_t n : connections) {
    NVElement* e = owner.Lookup(n);
    if (!e) continue;
    ++s.elements;
    switch (e->GetType()) {
      case kTypeLine: ++s.lines; break;
      case kTypeLoad: {
        const auto& d = static_cast<NVElementLoad*>(e)->Data();
        s.pLoad += d[load_data::pLoad];
        s.qLoad += d[load_data::qLoad];
        break;
      }
      case kTypeGenerator: {
        const auto& d = static_cast<NVElementGenerator*>(e)->Data();
        ++s.generators;
        s.pg += d[generator_data::pg];
        s.qg += d[generator_data::qg];
        s.qMax += d[generator_data::qMax];
        s.qMin += d[generator_data::qMin];
        break;
      }
      case kTypeShunt: {
        const auto& d = static_cast<NVElementShunt*>(e)->Data();
        s.g += d[shunt_data::conductance];
        s.b += d[shunt_data::susceptance];
        break;
      }
      default: break;
    }
  }
  return s;
}

}  // namespace

// The bus card, columns 1-127. Refuses a bus with fewer than two attached
// elements or without a line, a swing bus without a generator, and a value
// no form of which fits its columns. A swing bus sets *swingFlag.
bool NVElementBus::WriteCard(std::string& card, bool* swingFlag) {
  if (!owner) return false;
  const BusSums s = SumAttached(*owner, connections);
  if (s.elements < 2 || s.lines == 0) return false;
  const std::optional<long long> type = WholeNumber(busData[bus_data::busType]);
  const long long t = type.value_or(0);
  if (t == 3) {
    if (s.generators == 0) {
      ShowCardNotice(owner, kSwingWithoutGenerator);
      return false;
    }
    if (swingFlag) *swingFlag = true;
  }

  // ---- identity: number, name, area, zone, type ----
  std::string text;
  bool fits = type.has_value() && AppendInt(text, CaseNumber(number), 4);
  text += ' ';
  AppendLeftText(text, name, 12);
  text += ' ';
  fits = fits && AppendInt(text, 1, 2);
  text += ' ';
  fits = fits && AppendInt(text, 1, 2);
  text += ' ';
  fits = fits && AppendInt(text, t, 2);

  // ---- values, each in the columns the reader takes ----
  const auto& d = busData;
  fits = fits &&
      AppendFittedReal(text, d[bus_data::voltage], 4, 7, 6) &&          // 27-33, read 28-33
      AppendFittedReal(text, d[bus_data::angle], 2, 7, 7) &&            // 34-40
      AppendFittedReal(text, s.pLoad, 2, 9, 9) &&                       // 41-49
      AppendFittedReal(text, s.qLoad, 2, 9, 9) &&                       // 50-58
      AppendFittedReal(text, t == 3 ? 0.0 : s.pg, 2, 9, 9) &&           // 59-67
      AppendFittedReal(text, (t == 2 || t == 3) ? 0.0 : s.qg, 2, 8, 8) &&  // 68-75
      (text += ' ', AppendFittedReal(text, d[bus_data::baseKv], 2, 7, 7)) &&  // 77-83
      (text += ' ', AppendFittedReal(text, d[bus_data::desiredVoltage], 4, 6, 6)) &&  // 85-90
      AppendFittedReal(text, t == 1 ? d[bus_data::vMax] : s.qMax, 2, 8, 8) &&  // 91-98
      AppendFittedReal(text, t == 1 ? d[bus_data::vMin] : s.qMin, 2, 8, 8) &&  // 99-106
      AppendFittedReal(text, s.g, 4, 8, 8) &&                           // 107-114
      AppendFittedReal(text, s.b, 4, 8, 8) &&                           // 115-122
      AppendInt(text, t == 2 ? CaseNumber(number) : 0, 5);              // 123-127
  if (!fits) {
    ExplainRefusal(owner, kBusValueTooWide);
    return false;
  }
  card = text;
  return true;
}

// The branch card, columns 1-126. Refuses a line with a free end, with both
// ends on one bus, a transformer without a turns ratio, and a value no form
// of which fits its columns.
bool NVElementLine::WriteCard(std::string& card, bool*) {
  if (end0Number == kEndFree || end1Number == kEndFree) return false;
  if (end0Number == kEndNotAttachable || end1Number == kEndNotAttachable) return false;
  if (end0Number == end1Number) return false;
  const auto& d = lineData;
  const std::optional<long long> branchType = WholeNumber(d[line_data::branchType]);
  const long long branch = branchType.value_or(0);
  if (branch >= 1 && branch <= 4 && d[line_data::turnsRatio] == 0.0) {
    ExplainRefusal(owner, kNoTurnsRatio);
    return false;
  }
  const bool controlled = branch != 0 && branch != 1;
  const long long controlBus =
      controlled ? CaseNumber(WholeNumber(d[line_data::controlBusChoice]) == 1 ? end1Number : end0Number) : 0;
  const std::optional<long long> side = controlled ? WholeNumber(d[line_data::side]) : 0;
  const std::optional<long long> circuits = WholeNumber(d[line_data::circuits]);

  // ---- ends, area, zone, circuit, type ----
  std::string text;
  bool fits = branchType && side && circuits && AppendInt(text, CaseNumber(end0Number), 4);
  text += ' ';
  fits = fits && AppendInt(text, CaseNumber(end1Number), 4);
  text += ' ';
  fits = fits && AppendInt(text, 1, 2);
  text += ' ';
  fits = fits && AppendInt(text, 1, 2) && AppendInt(text, circuits.value_or(0), 2) && AppendInt(text, branch, 2);

  // ---- impedance, ratings, control, tap ----
  fits = fits && AppendFittedReal(text, d[line_data::resistance], 6, 10, 10) &&  // 20-29
         AppendFittedReal(text, d[line_data::reactance], 6, 10, 10) &&   // 30-39
         AppendFittedReal(text, d[line_data::charging], 5, 10, 9);       // 40-49, read 41-49
  if (fits) {
    for (int i = 0; i < 3; ++i) AppendInt(text, 0, 6);  // 50-67
    text += ' ';
    fits = AppendInt(text, controlBus, 4) &&                             // 69-72
           AppendInt(text, side.value_or(0), 2) &&                       // 73-74
           AppendFittedReal(text, d[line_data::turnsRatio], 4, 8, 6) &&  // 75-82, read 77-82
           AppendFittedReal(text, d[line_data::phaseAngle], 2, 8, 7) &&  // 83-90, read 84-90
           AppendFittedReal(text, d[line_data::minTap], 4, 7, 7) &&      // 91-97
           AppendFittedReal(text, d[line_data::maxTap], 4, 7, 7) &&      // 98-104
           AppendFittedReal(text, d[line_data::stepSize], 4, 7, 7) &&    // 105-111
           AppendFittedReal(text, d[line_data::minLimit], 2, 8, 7) &&    // 112-119, read 113-119
           AppendFittedReal(text, d[line_data::maxLimit], 2, 7, 7);      // 120-126
  }
  if (!fits) {
    ExplainRefusal(owner, kLineValueTooWide);
    return false;
  }
  card = text;
  return true;
}

}  // namespace norvale

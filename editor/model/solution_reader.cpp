#include "solution_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "element_bus.h"
#include "element_ground.h"
#include "element_line.h"
#include "power_system.h"

namespace norvale {
namespace {

// A branch line that continues a bus's record starts with this many blanks.
constexpr std::size_t kContinuationBlanks = 49;
// Columns of the voltage in kV in a bus record (blank without a base kV).
constexpr std::size_t kKvColumn = 15;
constexpr std::size_t kKvWidth = 7;

double TokenValue(const std::string& token) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  const auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() ? value : 0.0;
}

bool ReadLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::uint32_t BusNumberOf(double caseNumber) {
  return (static_cast<std::uint32_t>(static_cast<long long>(caseNumber)) << 8) | kTypeBus;
}

// The two decimals of the case card and of the solution file: a total the
// solver left as the card gave it comes back within this of the sum typed.
bool SameTotal(double solved, double typed) {
  return std::abs(solved - typed) <= 0.011 + 1e-6 * std::abs(typed);
}

// Hands a bus's solved generation to its generators. A total the solver
// set (P at a swing bus; Q at a bus that holds its voltage, types 2 and 3,
// or at a type-1 bus held at a voltage limit) is shared: P in proportion to
// the previous outputs, Q to the reactive ranges, equally when those are
// all 0. A total the solver left as entered keeps each generator's typed
// value.
void ShareGeneration(const std::vector<NVElementGenerator*>& generators, int busType, double pg, double qg) {
  if (generators.empty()) return;
  double pSum = 0, qSum = 0, rangeSum = 0;
  for (const NVElementGenerator* g : generators) {
    pSum += g->Data()[generator_data::pg];
    qSum += g->Data()[generator_data::qg];
    rangeSum += g->Data()[generator_data::qMax] - g->Data()[generator_data::qMin];
  }
  const bool shareP = busType == 3 || !SameTotal(pg, pSum);
  const bool shareQ = busType == 2 || busType == 3 || !SameTotal(qg, qSum);
  const double count = static_cast<double>(generators.size());
  for (NVElementGenerator* g : generators) {
    auto& d = g->Data();
    const double range = d[generator_data::qMax] - d[generator_data::qMin];
    if (shareP) d[generator_data::pg] = pSum != 0 ? pg * d[generator_data::pg] / pSum : pg / count;
    if (shareQ) d[generator_data::qg] = rangeSum != 0 ? qg * range / rangeSum : qg / count;
    g->UpdateResults();
  }
}

// The reading state: the current bus, and which lines got its results.
class Reader {
 public:
  explicit Reader(PowerSystem& model) : model_(model) {}

  bool Run(std::istream& in);

 private:
  bool BusRecord(std::istream& in, std::string& line);
  bool BranchContinuation(std::istream& in, std::string& line);
  bool ApplyBranch(double farBus, const std::string& circuit, double p, double pLoss, double q,
                   double qLoss);
  NVElementLine* MatchLine(std::uint32_t farNumber, const std::string& circuit);

  PowerSystem& model_;
  NVElementBus* bus_ = nullptr;
  std::set<std::pair<const NVElement*, const NVElement*>> given_;
};

// Reads records until a line of 9 characters or fewer, or the end; false
// when a record could not be applied.
bool Reader::Run(std::istream& in) {
  std::string line;
  if (!ReadLine(in, line)) return true;
  while (line.size() > 9) {
    const bool continuation =
        line.size() >= kContinuationBlanks &&
        line.find_first_not_of(' ') >= kContinuationBlanks;
    if (!(continuation ? BranchContinuation(in, line) : BusRecord(in, line))) return false;
    if (!ReadLine(in, line)) return true;
  }
  return true;
}

// A bus record and the first branch entry on its two lines.
bool Reader::BusRecord(std::istream& in, std::string& line) {
  const bool noKv = line.size() >= kKvColumn + kKvWidth &&
                    line.find_first_not_of(' ', kKvColumn) >= kKvColumn + kKvWidth;
  std::vector<std::string> tokens;
  std::vector<double> v = SolutionLineTokenizer(line, &tokens);
  if (noKv && v.size() >= 3) {
    v.insert(v.begin() + 3, 0.0);
    tokens.insert(tokens.begin() + 3, "");
  }
  if (v.size() < 11) return false;
  const std::uint32_t key = BusNumberOf(v[1]);
  const double voltage = v[2], pg = v[4], farBus = v[7], p = v[9], pLoss = v[10];
  const std::string circuit = tokens[8];

  if (!ReadLine(in, line)) return false;
  const std::vector<double> m = SolutionLineTokenizer(line);
  if (m.size() < 7) return false;
  const double angle = m[0], qg = m[2], q = m[5], qLoss = m[6];

  NVElement* found = model_.Lookup(key);
  if (!found || found->GetType() != kTypeBus || found->GetNumber() != key) return false;
  bus_ = static_cast<NVElementBus*>(found);
  bus_->Data()[bus_data::voltage] = voltage;
  bus_->Data()[bus_data::angle] = angle;
  bus_->UpdateResults();

  std::vector<NVElementGenerator*> generators;
  for (std::uint32_t n : bus_->GetConnections()) {
    NVElement* e = model_.Lookup(n);
    if (e && e->GetType() == kTypeGenerator &&
        std::find(generators.begin(), generators.end(), e) == generators.end())
      generators.push_back(static_cast<NVElementGenerator*>(e));
  }
  ShareGeneration(generators, static_cast<int>(bus_->Data()[bus_data::busType]), pg, qg);
  return ApplyBranch(farBus, circuit, p, pLoss, q, qLoss);
}

// A further branch entry of the current bus.
bool Reader::BranchContinuation(std::istream& in, std::string& line) {
  std::vector<std::string> tokens;
  const std::vector<double> v = SolutionLineTokenizer(line, &tokens);
  if (v.size() < 4 || !bus_) return false;
  const double farBus = v[0], p = v[2], pLoss = v[3];
  const std::string circuit = tokens[1];
  if (!ReadLine(in, line)) return false;
  const std::vector<double> m = SolutionLineTokenizer(line);
  if (m.size() < 2) return false;
  return ApplyBranch(farBus, circuit, p, pLoss, m[0], m[1]);
}

// Among the current bus's lines to the far bus, the first not yet given this
// bus's results whose circuit matches, else the first not yet given, else
// the first.
NVElementLine* Reader::MatchLine(std::uint32_t farNumber, const std::string& circuit) {
  std::vector<NVElementLine*> candidates;
  for (std::uint32_t n : bus_->GetConnections()) {
    NVElement* e = model_.Lookup(n);
    if (!e || e->GetType() != kTypeLine) continue;
    const auto [end0, end1] = e->GetEndIds();
    const std::uint32_t own = bus_->GetNumber();
    if (!((end0 == own && end1 == farNumber) || (end1 == own && end0 == farNumber))) continue;
    auto* line = static_cast<NVElementLine*>(e);
    if (std::find(candidates.begin(), candidates.end(), line) == candidates.end()) candidates.push_back(line);
  }
  if (candidates.empty()) return nullptr;
  const auto fresh = [&](NVElementLine* l) { return !given_.count({l, bus_}); };
  const auto circuitOf = [](NVElementLine* l) {
    return std::to_string(static_cast<int>(l->Data()[line_data::circuits]) % 10);
  };
  for (NVElementLine* l : candidates)
    if (fresh(l) && circuitOf(l) == circuit) return l;
  for (NVElementLine* l : candidates)
    if (fresh(l)) return l;
  return candidates.front();
}

bool Reader::ApplyBranch(double farBus, const std::string& circuit, double p, double pLoss, double q,
                         double qLoss) {
  NVElementLine* line = MatchLine(BusNumberOf(farBus), circuit);
  if (!line) return false;
  given_.insert({line, bus_});
  auto& d = line->Data();
  d[line_data::pLoss] = pLoss;
  d[line_data::qLoss] = qLoss;
  if (line->GetEndIds().first == bus_->GetNumber()) {
    d[line_data::pFrom] = p;
    d[line_data::qFrom] = q;
  } else {
    d[line_data::pTo] = p;
    d[line_data::qTo] = q;
  }
  line->UpdateResults();
  return true;
}

}  // namespace

std::vector<double> SolutionLineTokenizer(std::string& line, std::vector<std::string>* tokens) {
  std::vector<double> values;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    const std::string token = line.substr(at, end - at);
    values.push_back(TokenValue(token));
    if (tokens) tokens->push_back(token);
    at = end;
  }
  line.clear();
  return values;
}

bool ReadSolutionRecords(std::istream& in, PowerSystem& model) { return Reader(model).Run(in); }

}  // namespace norvale

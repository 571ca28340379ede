// One Solve of the largest drawable network (250 buses: one map keys at
// most 256 elements of a type) through the real solver library: case
// writing, the library call and reading the results into the labels.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "generated_diagram.h"

namespace {

class CountingNotices : public norvale::NoticeSink {
 public:
  void ShowNotice(const std::string& text) override { last = text; }
  std::string last;
};

void BM_SolveDrawnNetwork(benchmark::State& state) {
  norvale::PowerSystem model;
  norvale::bench::NullView view;
  CountingNotices notices;
  model.SetView(&view);
  model.SetNoticeSink(&notices);
  model.BindSolverLibrary(SOLVRA_LIBRARY);
  norvale::bench::DrawDiagram(model, {static_cast<int>(state.range(0)), 12, 10, false});
  for (auto _ : state) {
    if (!model.Solve() || notices.last != "Problem successfully solved!") {
      state.SkipWithError(notices.last.c_str());
      break;
    }
  }
  state.counters["buses"] = static_cast<double>(model.GetElementList(norvale::kTypeBus)->GetCount());
  state.counters["lines"] = static_cast<double>(model.GetElementList(norvale::kTypeLine)->GetCount());
}
BENCHMARK(BM_SolveDrawnNetwork)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

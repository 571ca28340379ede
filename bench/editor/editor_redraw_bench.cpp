// Redraw of a generated 1,000-element diagram (buses with lines,
// generators, loads and shunts, every label shown) through the QPainter
// drawing context into a 2000 by 2000 image.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "generated_diagram.h"
#include "qt/qpainter_context.h"

namespace {

void BM_RedrawThousandElements(benchmark::State& state) {
  norvale::PowerSystem model;
  norvale::bench::NullView view;
  model.SetView(&view);
  norvale::bench::DrawDiagram(model, {200, 12, 1, true});
  QImage image(2000, 2000, QImage::Format_RGB32);
  {
    QPainter painter(&image);  // the first paint measures the labels
    norvale::QPainterContext dc(painter);
    model.Draw(dc);
  }
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    norvale::QPainterContext dc(painter);
    model.Draw(dc);
  }
  state.counters["elements"] = static_cast<double>(model.ElementTotal());
}
BENCHMARK(BM_RedrawThousandElements)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

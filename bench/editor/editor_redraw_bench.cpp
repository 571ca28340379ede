// Redraw of a generated 1,000-element diagram (buses with lines,
// generators, loads and shunts, every label shown) into a 2000 by 2000
// image, through the views' QPainter drawing context and through the plain
// one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "generated_diagram.h"
#include "qt/qpainter_context.h"
#include "view_paint_context.h"

namespace {

// range(0): the painted width and height (2000: the whole diagram; 1000:
// a view showing a quarter of it, the rest clipped).
template <class Context>
void BM_RedrawThousandElements(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  norvale::PowerSystem model;
  norvale::bench::NullView view;
  model.SetView(&view);
  norvale::bench::DrawDiagram(model, {200, 12, 1, true});
  QImage image(side, side, QImage::Format_RGB32);
  {
    QPainter painter(&image);  // the first paint measures the labels
    Context dc(painter);
    model.Draw(dc);
  }
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    Context dc(painter);
    model.Draw(dc);
  }
  state.counters["elements"] = static_cast<double>(model.ElementTotal());
}
BENCHMARK_TEMPLATE(BM_RedrawThousandElements, norvale::ViewPaintContext)->Arg(2000)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RedrawThousandElements, norvale::QPainterContext)->Arg(2000)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

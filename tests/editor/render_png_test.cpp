// Renders a small diagram through the QPainter drawing context and checks
// pixels where the bars, the selection and the label boxes must be. The
// picture is kept in the build tree as diagram.png.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QImage>
#include <QPainter>

#include "model/element_bus.h"
#include "qt/qpainter_context.h"
#include "test_support.h"

namespace norvale {
namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "editor_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's runtime folder, which it would otherwise make in the temporary folder
  // and leave there, goes into a scratch folder removed after the application.
  static QTemporaryDir scratch;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", (scratch.path() + "/runtime").toUtf8());
  static QGuiApplication app(argc, argv);
  return app;
}

TEST(RenderPngTest, SmallDiagramPixels) {
  App();
  testing::ModelFixture f;
  NVElement* a = f.Place(kTypeBus, {100, 100});
  NVElement* b = f.Place(kTypeBus, {300, 100});
  f.DrawLine({{105, 110}, {296, 110}});
  f.Place(kTypeGenerator, {103, 125});
  f.Place(kTypeLoad, {303, 130});
  f.Place(kTypeShunt, {97, 135});
  ASSERT_TRUE(f.model->SelectAt({100, 120}));

  const QColor background(192, 192, 192);
  QImage image(420, 240, QImage::Format_RGB32);
  image.fill(background);
  {
    QPainter painter(&image);
    QPainterContext dc(painter);
    f.model->Draw(dc);
  }
  ASSERT_TRUE(image.save(QString(ARTEFACT_DIR) + "/diagram.png"));

  const auto at = [&](int x, int y) { return image.pixelColor(x, y); };
  EXPECT_EQ(at(300, 120), QColor(0, 0, 0)) << "bus bar black";
  EXPECT_EQ(at(299, 101), QColor(0, 0, 0));
  EXPECT_EQ(at(100, 120), QColor(0, 0, 255)) << "selected bus blue";
  EXPECT_EQ(at(98, 139), QColor(0, 0, 255)) << "its outline too";
  EXPECT_EQ(at(103, 120), background) << "right of the bar";
  EXPECT_EQ(at(200, 110), QColor(0, 0, 0)) << "the line";
  EXPECT_EQ(at(200, 113), background);

  // Label boxes are painted on an opaque white background.
  for (NVElement* bus : {a, b}) {
    const Rect r = bus->GetLabel(0).GetRect();
    ASSERT_GT(r.Width(), 10);
    ASSERT_GT(r.Height(), 8);
    EXPECT_EQ(at(r.left, r.top), QColor(255, 255, 255)) << "label box white";
    EXPECT_EQ(at(r.right - 1, r.top), QColor(255, 255, 255));
    EXPECT_EQ(at(r.left - 1, r.top), background) << "nothing outside the box";
    int ink = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) ink += at(x, y) == QColor(0, 0, 0);
    EXPECT_GT(ink, 10) << "the name is drawn in black";
  }
}

}  // namespace
}  // namespace norvale

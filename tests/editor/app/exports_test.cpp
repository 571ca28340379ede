// The diagram printed to PDF and exported as an enhanced metafile.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <cstring>
#include <QPrinter>
#include <QTemporaryDir>
#include <map>

#include "bridge_support.h"
#include "commands.h"
#include <QAction>
#include "main_frame.h"
#include "norvale_document.h"
#include "norvale_view.h"
#include "shell_main.h"
#include "splash_window.h"
#include "view_paint_context.h"
#include "qt/qpainter_context.h"

#include <QPainter>

namespace norvale {
namespace {

using testing::Messages;

// Walks the records of a metafile: (type, size) pairs; empty when a record
// is malformed.
std::vector<std::pair<std::uint32_t, std::uint32_t>> EmfRecords(const QByteArray& bytes) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  std::size_t at = 0;
  while (at + 8 <= static_cast<std::size_t>(bytes.size())) {
    std::uint32_t type, size;
    std::memcpy(&type, bytes.data() + at, 4);
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (size < 8 || size % 4 != 0 || at + size > static_cast<std::size_t>(bytes.size())) return {};
    records.emplace_back(type, size);
    at += size;
    if (type == 14) break;  // end of file
  }
  return records;
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CSplashWindow::SetEnabled(false);
    frame = std::make_unique<CMainFrame>();
    document = frame->NewDocument();
    testing::ModelFixture scratch;  // only for the placement helpers' event sequence
    PowerSystem& model = document->Model();
    for (Point p : {Point{100, 100}, Point{300, 100}}) model.OnMouse(kEventLeftDown, kTypeBus, 1, p);
    model.OnMouse(kEventLeftDown, kTypeLine, 1, {103, 120});
    model.OnMouse(kEventLeftDown, kTypeLine, 1, {297, 120});
    model.OnMouse(kEventLeftDown, kTypeGenerator, 1, {97, 110});
  }
  void TearDown() override {
    document->SetModifiedFlag(false);
    frame.reset();
  }
  std::unique_ptr<CMainFrame> frame;
  CNorvaleDoc* document = nullptr;
  QTemporaryDir dir;
};

TEST_F(ExportTest, MetafileHoldsTheDiagram) {
  struct Case {
    const char* chosen;
    const char* written;
  };
  const Case cases[] = {{"diagram", "diagram.EMF"}, {"diagram.wmf", "diagram.wmf"}, {"v1.2/plain", "v1.2/plain.EMF"}};
  QDir(dir.path()).mkdir("v1.2");
  for (const Case& c : cases) {
    ASSERT_TRUE(frame->ActiveView()->ExportTo(dir.filePath(c.chosen))) << c.chosen;
    QFile file(dir.filePath(c.written));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written;
    const auto records = EmfRecords(file.readAll());
    ASSERT_FALSE(records.empty()) << c.written;
    EXPECT_EQ(records.front().first, 1u);   // header
    EXPECT_EQ(records.back().first, 14u);   // end of file
    std::map<std::uint32_t, int> count;
    for (const auto& r : records) ++count[r.first];
    EXPECT_GE(count[54], 4) << "line-to records";   // line, stubs, leads
    EXPECT_GE(count[43], 2) << "rectangles";        // the two bus bars
    EXPECT_GE(count[83] + count[84], 4) << "text records";      // names and results
    EXPECT_GE(count[42], 1) << "ellipse";           // the generator symbol
  }
}

// A 32-bit little-endian word of a metafile.
std::int32_t Word(const QByteArray& bytes, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Viewers that honour the header's bounds cut off what lies outside, so
// they must hold every text: its reference point and its extent (the sum of
// the character advances across, the cell height of its font down).
TEST(MetafileBoundsTest, HeaderBoundsHoldEveryText) {
  CSplashWindow::SetEnabled(false);
  CMainFrame frame;
  ASSERT_TRUE(frame.OpenDocument(NORVALE_EXAMPLE));
  PowerSystem& model = frame.ActiveView()->Document().Model();
  model.BindSolverLibrary(SOLVRA_LIBRARY);
  Messages().clear();
  frame.Action(kCmdSolve)->trigger();
  ASSERT_EQ(Messages(), std::vector<QString>{"Problem successfully solved!"});
  QTemporaryDir dir;
  ASSERT_TRUE(frame.ActiveView()->ExportTo(dir.filePath("three-bus")));
  QFile file(dir.filePath("three-bus.EMF"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const auto records = EmfRecords(bytes);
  ASSERT_FALSE(records.empty());
  const QRect bounds(QPoint(Word(bytes, 8), Word(bytes, 12)), QPoint(Word(bytes, 16), Word(bytes, 20)));
  // The frame (0.01 mm) covers the same part of the reference device.
  const double mmPerPixelX = double(Word(bytes, 80)) / Word(bytes, 72);
  EXPECT_GE(Word(bytes, 32) / 100.0, bounds.right() * mmPerPixelX - 0.5);

  std::map<std::uint32_t, int> fontHeights;  // object slot -> cell height
  int fontHeight = 0;
  int texts = 0;
  std::size_t at = 0;
  for (const auto& [type, size] : records) {
    if (type == 82) fontHeights[Word(bytes, at + 8)] = std::abs(Word(bytes, at + 12));  // create font
    if (type == 37 && fontHeights.count(Word(bytes, at + 8))) fontHeight = fontHeights[Word(bytes, at + 8)];
    if (type == 83 || type == 84) {  // text, single-byte or wide
      const std::size_t text = at + 36;
      const QPoint reference(Word(bytes, text), Word(bytes, text + 4));
      const int chars = Word(bytes, text + 8);
      const int offDx = Word(bytes, text + 36);
      int width = 0;
      for (int i = 0; i < chars; ++i) width += Word(bytes, at + offDx + 4 * i);
      const std::string what = QByteArray(bytes.data() + at + Word(bytes, text + 12), type == 83 ? chars : 0).toStdString();
      EXPECT_TRUE(bounds.contains(reference)) << what;
      EXPECT_TRUE(bounds.contains(reference + QPoint(width - 1, fontHeight - 1))) << what;
      EXPECT_GT(width, 0) << what;
      ++texts;
    }
    at += size;
  }
  EXPECT_GT(fontHeight, 0);
  EXPECT_GE(texts, 10);
}

TEST_F(ExportTest, MetafileThatCannotBeCreatedIsReported) {
  Messages().clear();
  EXPECT_FALSE(frame->ActiveView()->ExportTo(dir.filePath("missing/folder/diagram")));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Unable to create the file " + dir.filePath("missing/folder/diagram.EMF") + ".");
}

TEST_F(ExportTest, PrintingToPdfDrawsAtThreeUnitsPerPixel) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(600);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString pdf = dir.filePath("diagram.pdf");
  printer.setOutputFileName(pdf);
  frame->ActiveView()->PrintOn(printer);
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  EXPECT_GT(bytes.size(), 1000);
  // pdftoppm renders the page; the bus bar at x 98-102 lands near 3x.
  const QString png = dir.filePath("page");
  const QString command = "pdftoppm -r 60 -png -singlefile " + pdf + " " + png;
  ASSERT_EQ(std::system(command.toUtf8().constData()), 0);
  QImage page(png + ".png");
  ASSERT_FALSE(page.isNull());
  // 60 dpi render of a 600 dpi print: one diagram pixel is 0.3 image pixels;
  // the bar's middle (100, 120) sits near (30, 36).
  bool dark = false;
  for (int x = 27; x <= 33; ++x)
    for (int y = 33; y <= 40; ++y) dark = dark || qGray(page.pixel(x, y)) < 128;
  EXPECT_TRUE(dark);
}

// The print job carries the document's name: a saved document's file name,
// else its "Untitled" title; a PDF shows it as its title.
TEST_F(ExportTest, PrintJobIsNamedForTheDocument) {
  QString reason;
  const QString untitled = document->Title();
  for (const QString& saved : {QString(), dir.filePath("grid one.kx")}) {
    if (!saved.isEmpty()) {
      ASSERT_TRUE(document->Save(saved, reason)) << reason.toStdString();
    }
    const QString name = saved.isEmpty() ? untitled : "grid one.kx";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath("job.pdf");
    printer.setOutputFileName(pdf);
    frame->ActiveView()->PrintOn(printer);
    EXPECT_EQ(printer.docName(), name);
    const QString info = dir.filePath("info.txt");
    ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' > '" + info + "'").toUtf8().constData()), 0);
    QFile text(info);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    QString title;
    for (const QByteArray& line : text.readAll().split('\n'))
      if (line.startsWith("Title:")) title = QString::fromUtf8(line.mid(6)).trimmed();
    EXPECT_EQ(title, name);
  }
}

}  // namespace
}  // namespace norvale

namespace norvale {
namespace {

// The views' context keeps texts and symbols between paints; what it paints
// must stay what the plain context paints, also after texts and selection
// change.
TEST(ViewPaintContextTest, PaintsWhatThePlainContextPaints) {
  testing::ModelFixture f;
  testing::TwoBusDiagram d(f);
  const auto render = [&](bool cached) {
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (cached) {
      ViewPaintContext dc(painter);
      f.model->Draw(dc);
    } else {
      QPainterContext dc(painter);
      f.model->Draw(dc);
    }
    return image;
  };
  const auto differing = [](const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  };
  render(false);  // measures the labels
  EXPECT_EQ(differing(render(true), render(false)), 0);
  // A changed text and a selected element are painted anew.
  d.bus2->Data()[bus_data::voltage] = 0.95;
  d.bus2->UpdateResults();
  f.model->SelectAt({300, 110});
  render(false);
  const QImage cached = render(true);
  EXPECT_EQ(differing(cached, render(false)), 0);
  int blue = 0;
  for (int y = 100; y < 140; ++y) blue += cached.pixel(300, y) == qRgb(0, 0, 255);
  EXPECT_GT(blue, 30);
}

}  // namespace
}  // namespace norvale

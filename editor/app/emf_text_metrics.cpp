/*
 * Measures text with Qt's font metrics, both as a whole extent and as single advances taken from
 * growing prefixes.
 */
#include <QFontMetrics>

#include "emf_export.h"
#include "qt/qpainter_context.h"

namespace norvale {

Size MeasureText(const Font& font, const std::string& text) {
  const QFontMetrics metrics(QPainterContext::ToQFont(font));
  return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

std::vector<int> CharacterAdvances(const Font& font, const std::string& latin1) {
  const QFontMetrics metrics(QPainterContext::ToQFont(font));
  const QString text = QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
  std::vector<int> advances;
  int before = 0;
  for (qsizetype i = 1; i <= text.size(); ++i) {
    const int upTo = metrics.horizontalAdvance(text.left(i));
    // Differences of prefix widths, so that they add up to the whole width: prefixes of 7 and 12
    // give 7 and 5.
    advances.push_back(upTo - before);
    before = upTo;
  }
  return advances;
}

}  // namespace norvale

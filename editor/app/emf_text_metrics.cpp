#include <QFontMetrics>

#include "emf_export.h"
#include "qt/qpainter_context.h"

namespace norvale {

Size MeasureText(const Font& font, const std::string& text) {
  const QFontMetrics metrics(QPainterContext::ToQFont(font));
  return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

}  // namespace norvale

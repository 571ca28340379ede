// The program's artwork, drawn at run time: tool and toolbar icons, the
// tools' cursors, the splash picture and the application icon.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace norvale {

// The icon of a command of the toolbars (tool palette and standard bar).
QIcon CommandIcon(int command);
// The cursor shown over a view for a tool command (104 selection, 133 bus,
// 137 line, 139 generator, 142 load, 145 shunt) or the link's hand (138).
QCursor ResourceCursor(int cursor);
// The splash picture (a diagram with the program's name).
QPixmap SplashPicture();
QIcon ApplicationIcon();

}  // namespace norvale

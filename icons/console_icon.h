// The console's window icon, drawn in code so the program needs no file for it;
// tools/make_icons paints the same picture into the PNG files of the desktop
// entries and the host's guide.
//
// Public: part of icons's interface, for its users.
#pragma once

#include <QImage>

QImage consoleIcon(int size);

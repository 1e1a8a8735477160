#pragma once
// The tool's pictures, drawn in code so that they scale and need no image files.
#include <QIcon>

QIcon AppIcon();
// Toolbar pictures: 1 open, 2 save, 3 connect, 4 current loop, 5 position loop, 6 scope.
QIcon ToolbarIcon(int index);

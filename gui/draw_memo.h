// Between the plain walk (draw.cpp) and the drawing reuse (draw_memo.cpp); nothing outside gui/
// includes this.
#pragma once

#include "gui/gui.h"

// draw.cpp: the calls that draw a visible widget with a style whose frame origin is `origin`.
void drawWidgetAt(Widget& widget, const WidgetOrigin& origin);

// draw_memo.cpp
DrawReuse* newDrawReuse();               // null when out of memory
void deleteDrawReuse(DrawReuse* reuse);  // its drawing caches destroyed; null is ignored
// drawWidgets' work, reusing what it can of the last frame's drawing; false, nothing drawn,
// when it cannot go on (no memory) or every run rests: the caller then draws every widget by
// its calls.
bool drawReusing(DrawReuse& reuse, Gui& gui);

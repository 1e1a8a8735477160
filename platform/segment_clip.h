#pragma once
// Lines of a zoomed plot are cut to the surface before they reach the painter: a deep zoom puts
// samples millions of pixels away, which the painter draws slowly or wrongly.
#include <QPointF>
#include <QRectF>

// Cuts the segment a-b to the rectangle r (Liang-Barsky), moving a and b onto what lies inside.
// False when nothing of it lies inside, or when an end is not a finite point.
bool ClipSegment(QPointF& a, QPointF& b, const QRectF& r);

#pragma once
// Whether a top-level window stays above all others.
class QWidget;

// Changes the stay-on-top state in place: a shown window stays shown and keeps its place.
void setStaysOnTop(QWidget& window, bool on);

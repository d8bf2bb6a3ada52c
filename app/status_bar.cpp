/*
 * Holds one line of text and paints it over the whole bar; setText() skips an unchanged text and
 * otherwise schedules a repaint through update().
 */
#include "app/status_bar.h"

#include <QPainter>

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("StatusBar1")); }

void StatusBar::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.setPen(QColor(255, 0, 0));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

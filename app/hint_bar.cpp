/*
 * Paints a one-line hint for the control under the pointer. Hints are stored as a dynamic property
 * on the widgets; once watchControls has put the bar's event filter on them, an Enter or Leave
 * looks the hint up from the pointer's position and repaints on a change. Widgets created after
 * that call are not followed, so it belongs after the window is built.
 */
#include "app/hint_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QPainter>

namespace {
const char* const kHintProperty = "kasumiroHint";
}  // namespace

HintBar::HintBar(QWidget* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("StatusBar1"));
}

void HintBar::setHint(QWidget* widget, const QString& text) { widget->setProperty(kHintProperty, text); }

QString HintBar::hintOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QString text = w->property(kHintProperty).toString();
        if (!text.isEmpty()) return text;
        // The window's own hint is still used, but the search ends there, so a dialog does not
        // take hints from its parent window.
        if (w->isWindow()) break;
    }
    return {};
}

void HintBar::watchControls() {
    for (QWidget* w : window_->findChildren<QWidget*>()) w->installEventFilter(this);
}

void HintBar::show(const QString& hint) {
    // Another window of ours (a dialog) is active: the bar keeps its text.
    const QWidget* active = QApplication::activeWindow();
    if (active && active != window_) return;
    if (hint == text_) return;
    text_ = hint;
    update();
}

void HintBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.setPen(QColor(255, 0, 0));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

bool HintBar::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave: {
            // Disabled controls get Enter and Leave too, so their hints show as well.
            const QWidget* under = QApplication::widgetAt(QCursor::pos());
            const QString hint = under && under->window() == window_ ? hintOf(under) : QString();
            // lastHint_ is what the pointer last found and text_ what is painted; they differ when
            // show() kept the old text because a dialog was active.
            if (hint != lastHint_) {
                lastHint_ = hint;
                show(hint);
            }
            break;
        }
        case QEvent::Wheel:
            // Turning the wheel never changes the selection of a drop-down list.
            if (qobject_cast<QComboBox*>(watched)) return true;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

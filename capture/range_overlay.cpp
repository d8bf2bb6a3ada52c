#include "capture/range_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <utility>

CaptureRect normalised(CaptureRect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

namespace {

// Shows the overlay's picture and hands its mouse events to the overlay.
class ImageView : public QWidget {
  public:
    ImageView(RangeOverlay* form, const QImage* picture) : QWidget(form), form_(form), picture_(picture) {
        setObjectName(QStringLiteral("Image1"));
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.drawImage(event->rect(), *picture_, event->rect());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        form_->pointerMoved(at);
    }
    // Corners are fixed on release; a quick second click arrives as a double click, whose
    // release still comes through here.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        form_->pointerReleased(event->button(), at);
    }

  private:
    RangeOverlay* form_;
    const QImage* picture_;
};

}  // namespace

RangeOverlay::RangeOverlay(QImage desktop)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      picture_(std::move(desktop)) {
    setObjectName(QStringLiteral("Form2"));
    setModal(true);
    setCursor(Qt::CrossCursor);
    // Bypassing the window manager keeps the overlay exactly on the root; a managed window
    // was moved to fit the monitors.
    setGeometry(0, 0, picture_.width(), picture_.height());
    view_ = new ImageView(this, &picture_);
    view_->setGeometry(rect());
}

std::optional<CaptureRect> RangeOverlay::choose() {
    if (exec() != QDialog::Accepted) return std::nullopt;
    return normalised(chosen_);
}

RangeOverlay::~RangeOverlay() {
    if (overrideCursor_) QApplication::restoreOverrideCursor();
}

void RangeOverlay::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!overrideCursor_) {
        QApplication::setOverrideCursor(Qt::CrossCursor);
        overrideCursor_ = true;
    }
    choosingSecond_ = false;
    raise();
    activateWindow();
    setFocus();
}

void RangeOverlay::keyPressEvent(QKeyEvent* event) { keyPressed(event->key()); }

void RangeOverlay::reject() {
    // Only Esc cancels; closing the window by other means counts as a cancel as well.
    done(QDialog::Rejected);
}

void RangeOverlay::keyPressed(int key) {
    if (key == Qt::Key_Escape) reject();
}

void RangeOverlay::drawBand(QPoint a, QPoint b) {
    // Not-xor with the same pen: a second drawing of a rectangle restores every pixel, so the
    // picture that is cut never keeps a band.
    QPainter p(&picture_);
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    p.setPen(QPen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const QRect r = QRect(a, b).normalized();
    p.drawRect(r);
    view_->update(r.adjusted(-3, -3, 3, 3));
}

void RangeOverlay::pointerMoved(QPoint at) {
    if (!choosingSecond_) return;
    // Remove only a band that is there: "removing" one before the first move would leave a
    // mark at the first corner in the picture that is cut.
    if (bandDrawn_) drawBand(firstCorner_, lastMove_);
    lastMove_ = at;
    drawBand(firstCorner_, lastMove_);
    bandDrawn_ = true;
}

void RangeOverlay::pointerReleased(Qt::MouseButton button, QPoint at) {
    if (button != Qt::LeftButton) return;
    if (!choosingSecond_) {
        choosingSecond_ = true;
        firstCorner_ = lastMove_ = at;
        return;
    }
    choosingSecond_ = false;
    if (bandDrawn_) drawBand(firstCorner_, lastMove_);
    bandDrawn_ = false;
    // The second corner is the last position a move reported, not that of the release.
    chosen_ = {firstCorner_.x(), firstCorner_.y(), lastMove_.x(), lastMove_.y()};
    accept();
}

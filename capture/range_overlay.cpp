#include "capture/range_overlay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <cmath>
#include <utility>

#include "platform/wayland_session.h"

CaptureRect normalised(CaptureRect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// Shows one part of the frozen picture (on Wayland: one output's part, scaled to its logical
// size) and hands its pointer and keys to the overlay in the picture's pixels.
class OverlayView : public QWidget {
  public:
    // fullSize: the size the view has once its output shows it whole (on Wayland, after the
    // compositor's full-screen answer); empty where it is placed at once.
    OverlayView(RangeOverlay* overlay, const QImage* picture, QRect source, QSize fullSize, QWidget* parent,
                Qt::WindowFlags flags = {})
        : QWidget(parent, flags), overlay_(overlay), picture_(picture), source_(source), fullSize_(fullSize) {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::CrossCursor);
    }

    // The picture's pixels per pixel of this view: 1 on X11, the output's scale on Wayland.
    double scale() const { return width() > 0 ? double(source_.width()) / width() : 1.0; }

    QRect toLocal(const QRect& inPicture) const {
        const double s = scale();
        const QRectF r((inPicture.x() - source_.x()) / s, (inPicture.y() - source_.y()) / s,
                       inPicture.width() / s, inPicture.height() / s);
        return r.toAlignedRect();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const QRect target = event->rect();
        const double s = scale();
        p.drawImage(QRectF(target), *picture_,
                    QRectF(source_.x() + target.x() * s, source_.y() + target.y() * s, target.width() * s,
                           target.height() * s));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (placed()) overlay_->pointerMoved(toPicture(event->position()));
    }
    // Corners are fixed on release; a quick second click arrives as a double click, whose
    // release still comes through here.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (placed()) overlay_->pointerReleased(event->button(), toPicture(event->position()));
    }
    void keyPressEvent(QKeyEvent* event) override { overlay_->keyPressed(event->key()); }

  private:
    // Until then a position would map to the wrong place of the picture.
    bool placed() const { return fullSize_.isEmpty() || size() == fullSize_; }

    QPoint toPicture(QPointF local) const {
        const double s = scale();
        return {source_.x() + int(std::floor(local.x() * s)), source_.y() + int(std::floor(local.y() * s))};
    }

    RangeOverlay* overlay_;
    const QImage* picture_;
    QRect source_;
    QSize fullSize_;
};

namespace {

// Wayland places no window where a client asks: the overlay covers each output with a
// full-screen window of its own instead of one window over the whole desktop.
bool oneWindowPerOutput() { return qtUsesWayland(); }

// Each screen's part of the desktop picture, in the picture's pixels: the screens' logical
// layout from its top-left, scaled as the picture is to it.
QList<std::pair<QScreen*, QRect>> screenParts(QSize picture) {
    QRect desktop;
    for (QScreen* screen : QGuiApplication::screens()) desktop |= screen->geometry();
    QList<std::pair<QScreen*, QRect>> parts;
    if (desktop.isEmpty()) return parts;
    const double s = double(picture.width()) / desktop.width();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry().translated(-desktop.topLeft());
        parts.append({screen, QRectF(g.x() * s, g.y() * s, g.width() * s, g.height() * s).toAlignedRect()});
    }
    return parts;
}

}  // namespace

RangeOverlay::RangeOverlay(QImage desktop)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      picture_(std::move(desktop)) {
    setObjectName(QStringLiteral("Form2"));
    setModal(true);
    setCursor(Qt::CrossCursor);
    const QList<std::pair<QScreen*, QRect>> parts =
        oneWindowPerOutput() ? screenParts(picture_.size()) : QList<std::pair<QScreen*, QRect>>();
    if (parts.isEmpty()) {
        // Bypassing the window manager keeps the overlay exactly on the root; a managed window
        // was moved to fit the monitors.
        setGeometry(0, 0, picture_.width(), picture_.height());
        views_.push_back(new OverlayView(this, &picture_, picture_.rect(), QSize(), this));
    } else {
        setScreen(parts.first().first);
        setWindowState(Qt::WindowFullScreen);
        views_.push_back(new OverlayView(this, &picture_, parts.first().second,
                                         parts.first().first->geometry().size(), this));
        for (qsizetype i = 1; i < parts.size(); ++i) {
            auto* view =
                new OverlayView(this, &picture_, parts.at(i).second, parts.at(i).first->geometry().size(),
                                this, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            view->setScreen(parts.at(i).first);
            // Qt picks a window's output by where it is, so it starts on its own.
            view->setGeometry(parts.at(i).first->geometry());
            views_.push_back(view);
        }
    }
    views_.front()->setObjectName(QStringLiteral("Image1"));
    views_.front()->setGeometry(rect());
}

void RangeOverlay::resizeEvent(QResizeEvent* event) {
    // On Wayland the window first maps small and then gets its output's size.
    QDialog::resizeEvent(event);
    views_.front()->setGeometry(rect());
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
    for (std::size_t i = 1; i < views_.size(); ++i) views_[i]->showFullScreen();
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
    for (OverlayView* view : views_) view->update(view->toLocal(r.adjusted(-3, -3, 3, 3)));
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

#include "capture/desktop_image_form.h"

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
    ImageView(TForm2* form, const QImage* picture) : QWidget(form), form_(form), picture_(picture) {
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
        form_->Image1MouseMove(at.x(), at.y());
    }
    // Corners are fixed on release; a quick second click arrives as a double click, whose
    // release still comes through here.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        form_->Image1MouseUp(event->button(), at.x(), at.y());
    }

  private:
    TForm2* form_;
    const QImage* picture_;
};

}  // namespace

TForm2::TForm2(QImage desktop)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      picture_(std::move(desktop)) {
    setObjectName(QStringLiteral("Form2"));
    setModal(true);
    setCursor(Qt::CrossCursor);
    // Bypassing the window manager keeps the overlay exactly on the root; a managed window
    // was moved to fit the monitors.
    setGeometry(0, 0, picture_.width(), picture_.height());
    Image1 = new ImageView(this, &picture_);
    Image1->setGeometry(rect());
}

TForm2::~TForm2() {
    if (overrideCursor_) QApplication::restoreOverrideCursor();
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!overrideCursor_) {
        QApplication::setOverrideCursor(Qt::CrossCursor);
        overrideCursor_ = true;
    }
    FDrawFlg = false;
    raise();
    activateWindow();
    setFocus();
}

void TForm2::keyPressEvent(QKeyEvent* event) { FormKeyDown(event->key()); }

void TForm2::reject() {
    // Only Esc cancels; closing the window by other means counts as a cancel as well.
    done(QDialog::Rejected);
}

void TForm2::FormKeyDown(int key) {
    if (key == Qt::Key_Escape) reject();
}

void TForm2::DrawSelectionRect(QPoint a, QPoint b) {
    // Not-xor with the same pen: a second drawing of a rectangle restores every pixel, so the
    // picture that is cut never keeps a band.
    QPainter p(&picture_);
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    p.setPen(QPen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const QRect r = QRect(a, b).normalized();
    p.drawRect(r);
    Image1->update(r.adjusted(-3, -3, 3, 3));
}

void TForm2::Image1MouseMove(int x, int y) {
    if (!FDrawFlg) return;
    // Remove only a band that is there: "removing" one before the first move would leave a
    // mark at the first corner in the picture that is cut.
    if (bandDrawn_) DrawSelectionRect(FStartPos, FMovePos);
    FMovePos = QPoint(x, y);
    DrawSelectionRect(FStartPos, FMovePos);
    bandDrawn_ = true;
}

void TForm2::Image1MouseUp(Qt::MouseButton button, int x, int y) {
    if (button != Qt::LeftButton) return;
    if (!FDrawFlg) {
        FDrawFlg = true;
        FStartPos = FMovePos = QPoint(x, y);
        return;
    }
    FDrawFlg = false;
    if (bandDrawn_) DrawSelectionRect(FStartPos, FMovePos);
    bandDrawn_ = false;
    // The second corner is the last position a move reported, not that of the release.
    FCaptureRect = {FStartPos.x(), FStartPos.y(), FMovePos.x(), FMovePos.y()};
    accept();
}

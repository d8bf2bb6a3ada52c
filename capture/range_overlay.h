#pragma once
// The range overlay: the frozen desktop over the whole X11 root at natural size, or on Wayland
// over each output at its logical size; two left-button releases fix the corners, Esc cancels.
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <optional>
#include <vector>

struct CaptureRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// left <= right, top <= bottom; width and height are right - left and bottom - top.
CaptureRect normalised(CaptureRect r);

class OverlayView;

class RangeOverlay : public QDialog {
    Q_OBJECT
  public:
    // desktop: the desktop grab; the overlay covers exactly that picture's area from (0, 0).
    explicit RangeOverlay(QImage desktop);
    ~RangeOverlay() override;

    // Shows the overlay until two corners are clicked (the rectangle, normalised) or Esc.
    std::optional<CaptureRect> choose();
    // The frozen picture, without the band.
    const QImage& picture() const { return picture_; }

    // The pointer and keys, as the picture's view reports them.
    void keyPressed(int key);
    void pointerMoved(QPoint at);
    void pointerReleased(Qt::MouseButton button, QPoint at);
    bool choosingSecondCorner() const { return choosingSecond_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

  private:
    void drawBand(QPoint a, QPoint b);

    std::vector<OverlayView*> views_;  // the first fills this window
    QImage picture_;
    QPoint firstCorner_;
    QPoint lastMove_;
    bool choosingSecond_ = false;
    bool bandDrawn_ = false;
    bool overrideCursor_ = false;
    CaptureRect chosen_;
};

#pragma once
// The range-selection overlay: the frozen desktop at natural size over the whole X11 root,
// two left-button releases fix the corners, Esc cancels.
#include <QDialog>
#include <QImage>
#include <QPoint>

struct CaptureRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// left <= right, top <= bottom; width and height are right - left and bottom - top.
CaptureRect normalised(CaptureRect r);

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    // desktop: the desktop grab; the overlay covers exactly that picture's area from (0, 0).
    explicit TForm2(QImage desktop);
    ~TForm2() override;  // FormDestroy

    QImage& picture() { return picture_; }
    CaptureRect FCaptureRect;

    void FormKeyDown(int key);
    void Image1MouseMove(int x, int y);
    void Image1MouseUp(Qt::MouseButton button, int x, int y);
    bool selecting() const { return FDrawFlg; }

  protected:
    void showEvent(QShowEvent* event) override;  // FormShow
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

  private:
    void DrawSelectionRect(QPoint a, QPoint b);

    QWidget* Image1;
    QImage picture_;
    QPoint FStartPos;
    QPoint FMovePos;
    bool FDrawFlg = false;
    bool bandDrawn_ = false;
    bool overrideCursor_ = false;
};

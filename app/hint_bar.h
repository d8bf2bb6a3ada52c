#pragma once
// The status bar: the hint of the control under the pointer (disabled ones included), red and
// centred on one line; a text wider than the bar is cut at both ends. It also keeps the mouse
// wheel from changing any drop-down list of the window.
#include <QString>
#include <QWidget>

class HintBar : public QWidget {
    Q_OBJECT
  public:
    explicit HintBar(QWidget* window);

    static void setHint(QWidget* widget, const QString& text);
    // The hint of a widget, or of the nearest parent that has one.
    static QString hintOf(const QWidget* widget);

    // Follows the pointer over every control the window has now.
    void watchControls();
    QString text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void show(const QString& text);

    QWidget* window_;
    QString text_;
    QString lastHint_;
};

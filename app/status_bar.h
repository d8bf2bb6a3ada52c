#pragma once
#include <QString>
#include <QWidget>

// One panel across the whole bar: the current hint, red, centred on one line; a text wider
// than the bar is cut at both ends.
class StatusBar : public QWidget {
    Q_OBJECT
  public:
    explicit StatusBar(QWidget* parent);
    QString text() const { return text_; }
    void setText(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

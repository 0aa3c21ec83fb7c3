// An option menu: a raised button showing a value with a small indicator, whose menu offers the
// entries. It shows whatever text it is given, also one that is not among its entries (a value
// from an older preset). It takes no keyboard focus, so typing keeps playing notes.
#pragma once

#include <QPushButton>
#include <QStringList>
#include <functional>

namespace zarvo {

class OptionMenu : public QPushButton {
  public:
    OptionMenu(QWidget* parent, const QStringList& entries,
               std::function<void(const QString&)> on_choice);

    QStringList entries() const { return entries_; }
    // Chooses an entry as the user does: shows it, then calls the choice handler.
    void choose(const QString& entry);
    // The button asks for the width of its longest entry; where a row is short of room it
    // narrows down to `chars` characters (as the classic toolkit measures widths), eliding.
    void set_width_chars(int chars);

    // The text as the button draws it: whole, or cut with an ellipsis where it is too narrow (and
    // then whole as a tooltip).
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QRect text_box() const;

    QStringList entries_;
    std::function<void(const QString&)> on_choice_;
    int width_chars_ = 0;
};

}  // namespace zarvo

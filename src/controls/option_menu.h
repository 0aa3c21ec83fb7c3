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
    // Characters of width the button asks for, as the classic toolkit measures widths;
    // 0: as wide as the longest entry.
    void set_width_chars(int chars);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList entries_;
    std::function<void(const QString&)> on_choice_;
    int width_chars_ = 0;
};

}  // namespace zarvo

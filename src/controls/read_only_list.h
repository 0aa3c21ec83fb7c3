// A read-only drop-down list. It never takes the keyboard focus, so letter keys keep playing
// notes instead of jumping to an entry; Space and Enter cannot open it by accident.
#pragma once

#include <QComboBox>
#include <QStringList>

#include "params/parameter.h"

namespace zarvo {

class ReadOnlyList : public QComboBox {
  public:
    // `width_chars`: width in characters of the classic toolkit (0: as wide as the entries).
    ReadOnlyList(QWidget* parent, const QStringList& entries, int width_chars = 0);

    // Shows the parameter's value and follows every write of it; choosing an entry writes its
    // text. A value that is no entry is shown as it is, with no entry selected.
    void bind(Parameter& param);
    void show_value(const QString& value);

    // Where a row is short of room the list may narrow down to `chars` characters.
    void set_min_chars(int chars) { min_chars_ = chars; }
    // Whether a wheel notch over the list chooses the next entry (on by default). A list whose
    // choice loads something that may throw edits away turns it off: the wheel passes over it.
    void set_wheel_chooses(bool on) { wheel_chooses_ = on; }

    // The text as the list draws it: the chosen entry (or the value shown without one), whole or,
    // where the list is too narrow, cut with an ellipsis; a cut text shows whole as a tooltip.
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The open list is as wide as its longest entry, however narrow the box.
    void showPopup() override;

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QString whole_text() const;

    int width_chars_;
    int min_chars_ = 0;
    bool wheel_chooses_ = true;
};

}  // namespace zarvo

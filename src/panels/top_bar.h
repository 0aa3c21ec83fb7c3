// The top bar's panels: "Global" (volume, KILL, master scope, arpeggiator; the preset bar sits on
// its border), "Scale / Key", "Delay FX", "Compressor", "Record" and "Out".
#pragma once

#include <QGroupBox>

class QGraphicsEllipseItem;
class QGraphicsRectItem;
class QGraphicsView;
class QToolButton;

namespace zarvo {

class ControlFactory;
class DualVisualizer;
class Parameter;
class ParameterBinding;
struct PanelActions;

class GlobalPanel : public QGroupBox {
  public:
    GlobalPanel(QWidget* top_bar, ControlFactory& controls, ParameterBinding& handlers,
                const PanelActions& actions);

    DualVisualizer* master_scope = nullptr;
    QWidget* content = nullptr;  // the row under the caption; the preset bar keeps to it
};

class ScalePanel : public QGroupBox {
  public:
    ScalePanel(QWidget* top_bar, ControlFactory& controls, const PanelActions& actions);
};

class DelayPanel : public QGroupBox {
  public:
    DelayPanel(QWidget* top_bar, ControlFactory& controls, ParameterBinding& handlers);
};

class CompressorPanel : public QGroupBox {
  public:
    CompressorPanel(QWidget* top_bar, ControlFactory& controls, ParameterBinding& handlers);

    QGraphicsView* gr_canvas = nullptr;  // gain reduction: the bar grows down from the top
    QGraphicsRectItem* gr_bar = nullptr;
};

class RecordPanel : public QGroupBox {
  public:
    // The button shows and writes `recording`.
    RecordPanel(QWidget* top_bar, Parameter& recording, const PanelActions& actions);
    // "STOP" and a red lamp while a take runs, "REC" and a dark lamp otherwise.
    void show_take(bool running);

    QToolButton* rec_button = nullptr;
    QGraphicsView* lamp_canvas = nullptr;
    QGraphicsEllipseItem* lamp = nullptr;
};

class OutPanel : public QGroupBox {
  public:
    explicit OutPanel(QWidget* top_bar);

    QGraphicsView* meter_canvas = nullptr;
    QGraphicsRectItem* meter_bar_l = nullptr;
    QGraphicsRectItem* meter_bar_r = nullptr;
};

}  // namespace zarvo

// A whole dashboard in a temporary home folder, with helpers that drive it as a musician does:
// real mouse and key events, delivered where the toolkit would deliver them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "chain/poly_fm_synth.h"
#include "controls/win95_control.h"
#include "panels/control_factory.h"
#include "panels/lfo_panels.h"
#include "panels/oscillator_panel.h"
#include "panels/preset_bar.h"
#include "panels/sidebar_panels.h"
#include "panels/top_bar.h"
#include "params/parameter_model.h"
#include "playing/keyboard_performance.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/preset_workflow.h"
#include "shell/screen_fit.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"

namespace zarvo::testing {

class DashboardFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { qt_app(); }

    // How the dashboard under test plays (a suite may choose the live stream).
    virtual PlaySettings play() const { return {}; }

    void SetUp() override {
        gui = std::make_unique<CompactFMSynthGUI>(nullptr, nullptr, play());
        gui->exit_process = [] {};
        gui->show_message = [this](bool error, const QString& title, const QString& text) {
            messages.push_back((error ? "error|" : "info|") + title + "|" + text);
        };
        // The window has the keyboard, as when a musician plays it.
        gui->root->activateWindow();
        (void)QTest::qWaitForWindowActive(gui->root, 1000);
        QApplication::processEvents();
    }
    void TearDown() override { gui.reset(); }

    Parameter& var(const std::string& name) { return gui->model->vars[name]; }
    template <typename T = Win95Control>
    T* control(const std::string& name) {
        return dynamic_cast<T*>(gui->controls->knobs.at(name));
    }
    // Widgets of type T under the dashboard (by C++ type: the controls have no meta-object of
    // their own), and the first of them whose text is `text`.
    template <typename T>
    std::vector<T*> all() {
        std::vector<T*> found;
        for (QWidget* w : gui->main_container->findChildren<QWidget*>())
            if (auto* t = dynamic_cast<T*>(w)) found.push_back(t);
        return found;
    }
    template <typename T>
    T* find(const QString& text) {
        for (T* w : all<T>())
            if (w->text() == text) return w;
        return nullptr;
    }
    // A press, a pointer motion to each y with the button held, and a release.
    static void drag(QWidget* w, int x, int from_y, std::initializer_list<int> to_ys) {
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, from_y));
        for (const int y : to_ys) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), w->mapToGlobal(QPointF(x, y)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &move);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x, *(to_ys.end() - 1)));
    }
    // A key goes to the focus widget, or to the window when nothing has the focus.
    void key(QEvent::Type type, int key_code) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : gui->root;
        QKeyEvent event(type, key_code, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    bool sounding(const std::string& key_name) {
        std::lock_guard lock(gui->synth->mutex);
        return gui->synth->active_voices.contains(key_name);
    }

    TempWorkingFolder home;
    std::unique_ptr<CompactFMSynthGUI> gui;
    std::vector<QString> messages;
};

}  // namespace zarvo::testing

/*
 * Saves, lists and loads presets on behalf of the preset bar. A save takes its settings from the
 * transition object and hands them to the store. A load reads the store, extracts the settings and
 * passes them to the transition, which moves the controls there in timed steps and calls back to
 * show and remove the loading display. The bar and the window may be absent, in which case the
 * steps that need them are skipped.
 */
#include "shell/preset_workflow.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <exception>

#include "controls/read_only_list.h"
#include "panels/look.h"
#include "panels/preset_bar.h"
#include "panels/top_bar.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "preset_store/preset_manager.h"
#include "preset_store/preset_settings.h"

namespace zarvo {

namespace {

// The guarded pointer turns null when Qt deletes the bar, so callers check the result before using
// it.
QComboBox* list_of(const QPointer<PresetBar>& bar) {
    return bar ? bar->list : nullptr;
}

// Runs `action`, swallowing whatever it throws: the indicator, cursor and overlay are
// decoration, and a load goes on without them.
template <typename F>
void quietly(F&& action) {
    // Whatever the action did before it threw stays done; nothing is rolled back.
    try {
        action();
    } catch (const std::exception&) {
    }
}

// Strips the ends only: " Bass 1 " has its first and last kept characters at 1 and 6, which gives
// "Bass 1" with the inner space intact. Text made up of blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// A top-level window that swallows every mouse button and key while it holds the grab.
class LoadingOverlay : public QWidget {
  public:
    LoadingOverlay() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {}

  protected:
    // An empty override leaves the event accepted, whereas QWidget's own handlers would ignore it.
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void keyPressEvent(QKeyEvent*) override {}
    void keyReleaseEvent(QKeyEvent*) override {}
};

}  // namespace

PresetWorkflow::PresetWorkflow(QWidget* window, PresetManager& store, ParameterBinding& binding)
    : overlay_enabled(can_make_translucent_windows()),
      transition(binding,
                 [this](int delay_ms, std::function<void()> step) {
                     // timers_ is the context object of each delayed step, so destroying it
                     // cancels the steps still pending. It is read when a step is scheduled, not
                     // when this lambda is created.
                     QTimer::singleShot(delay_ms, timers_.get(), std::move(step));
                 }),
      window_(window),
      store_(store),
      binding_(binding),
      timers_(std::make_unique<QObject>()) {
    // These are defaults that can be replaced. save_preset checks each before calling it, so an
    // empty function simply means no message.
    show_info = [this](const QString& title, const QString& text) {
        QMessageBox::information(window_, title, text);
    };
    show_error = [this](const QString& title, const QString& text) {
        QMessageBox::critical(window_, title, text);
    };
    transition.begin_loading_ui = [this] { _begin_loading_ui(); };
    transition.end_loading_ui = [this] { _end_loading_ui(); };
}

// The overlay has no parent widget to delete it, so one that is still up would outlive this object
// and keep its input grabs.
PresetWorkflow::~PresetWorkflow() {
    remove_overlay();
}

void PresetWorkflow::build_bar(GlobalPanel& panel) {
    bar = new PresetBar(
        &panel, panel.content, binding_.model.vars["preset_overwrite"],
        [this] { load_preset_selected(); }, [this] { save_preset_auto(); });
}

// Returns true only once the store has accepted the preset. A blank name returns false without a
// message, while a store failure also shows the store's reason.
bool PresetWorkflow::save_preset() {
    ParameterSet& vars = binding_.model.vars;
    const std::string name = trimmed(vars.at("preset_name").get_string());
    if (name.empty()) return false;
    // During a load's sweep the preset being loaded, not the controls' passing values.
    JsonValue data(JsonValue::Object{{"settings", transition.settings_to_save()}});
    if (!store_.save_preset(data, name)) {
        if (show_error)
            show_error(
                QStringLiteral("Error"),
                QStringLiteral("Preset %1 could not be saved:\n%2")
                    .arg(QString::fromStdString(name), QString::fromStdString(store_.last_error)));
        return false;
    }
    if (show_info)
        show_info(QStringLiteral("Saved"),
                  QStringLiteral("Preset %1 saved!").arg(QString::fromStdString(name)));
    return true;
}

// The names already in the store are passed along so that the generator can avoid them.
std::string PresetWorkflow::generate_preset_name() {
    const std::vector<std::string> taken = store_.get_preset_list();
    return generate_unused_preset_name(pick_name, taken);
}

// The shown text is read before clear(), which would lose it, and then looked up again because its
// index may have moved.
void PresetWorkflow::refresh_preset_list() {
    QComboBox* preset_combo = list_of(bar);
    if (!preset_combo) return;
    QStringList entries;
    for (const std::string& name : store_.get_preset_list())
        entries << QString::fromStdString(name);
    // The list keeps showing what it showed (nothing at start-up), not whichever entry comes first.
    const std::string shown = preset_combo->currentText().toStdString();
    preset_combo->clear();
    preset_combo->addItems(entries);
    show_in_list(shown);
}

void PresetWorkflow::show_in_list(const std::string& name) {
    QComboBox* preset_combo = list_of(bar);
    if (!preset_combo) return;
    // A name that is no entry (a save that failed) still shows, as the list's text.
    const QString text = QString::fromStdString(name);
    const int index = preset_combo->findText(text);
    // An index of -1 selects nothing, and the list then displays its placeholder. For a name that
    // was found, the placeholder is emptied so that no old text lingers.
    preset_combo->setPlaceholderText(index < 0 ? text : QString());
    preset_combo->setCurrentIndex(index);
}

// With overwrite on and "Bass" shown, saves over "Bass"; with overwrite off or nothing shown, it
// uses a generated name. save_preset takes the name from the preset_name parameter, so that is set
// first and put back if the save fails. The list is refreshed before the name is selected, as a
// new name is not yet in it.
void PresetWorkflow::save_preset_auto() {
    ParameterSet& vars = binding_.model.vars;
    bool overwrite = false;
    // If the check box's value cannot be read, overwrite stays false and the save goes to a new
    // name.
    quietly([&] { overwrite = vars.at("preset_overwrite").get_bool(); });
    QComboBox* preset_combo = list_of(bar);
    const std::string selected = preset_combo ? preset_combo->currentText().toStdString() : "";
    const std::string name = overwrite && !selected.empty() ? selected : generate_preset_name();
    const std::string previous = vars.at("preset_name").get_string();
    vars.at("preset_name").set(name);
    if (!save_preset()) {
        vars.at("preset_name").set(previous);  // nothing was saved under the new name
        return;
    }
    refresh_preset_list();
    show_in_list(name);
}

// The whole load runs inside quietly, so a standard exception from reading or applying a preset
// ends here without a message.
void PresetWorkflow::load_preset_selected() {
    quietly([&] {
        QComboBox* preset_combo = list_of(bar);
        const std::string name = preset_combo ? preset_combo->currentText().toStdString() : "";
        if (!name.empty()) load_preset(name);
    });
}

// Both checks come before the first write, so a preset that is missing or unusable leaves the
// current name and settings untouched.
void PresetWorkflow::load_preset(const std::string& name) {
    const std::optional<JsonValue> loaded = store_.load_preset(name);
    if (!loaded) return;
    ParameterSet& vars = binding_.model.vars;
    const std::optional<JsonValue::Object> settings = settings_of_loaded_preset(*loaded, vars);
    if (!settings) return;
    vars.at("preset_name").set(name);
    animate_to_settings(*settings);
}

void PresetWorkflow::animate_to_settings(const JsonValue::Object& target, double duration_s,
                                         int steps) {
    transition.animate_to_settings(target, duration_s, steps);
}

// The bar and the cursor are handled in separate steps, so a failure in one does not hold up the
// other or the overlay. Disabling the list and Save button keeps a second load or save from
// starting there, even when no overlay is used.
void PresetWorkflow::_begin_loading_ui() {
    quietly([&] {
        if (!bar) return;
        bar->list->setEnabled(false);
        bar->save_button->setEnabled(false);
        bar->loading_label->setContentsMargins(6, 0, 2, 0);  // its gaps to the check box and bar
        bar->loading_label->show();
        bar->loading_bar->setRange(0, 0);  // indeterminate: the bar animates on its own
        bar->loading_bar->show();
    });
    quietly([&] {
        if (window_) window_->setCursor(Qt::BusyCursor);
    });
    raise_overlay();
}

// Undoes the loading display in reverse, with the overlay first so that its mouse and keyboard
// grabs are gone before the controls are enabled again.
void PresetWorkflow::_end_loading_ui() {
    remove_overlay();
    quietly([&] {
        if (window_) window_->unsetCursor();
    });
    quietly([&] {
        if (!bar) return;
        bar->loading_bar->setRange(0, 1);  // stopped
        bar->loading_bar->hide();
        bar->loading_label->hide();
        bar->list->setEnabled(true);
        bar->save_button->setEnabled(true);
    });
}

void PresetWorkflow::raise_overlay() {
    if (!overlay_enabled || !window_) return;
    try {
        // Pending layout work first, so the overlay covers the window as it now stands.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* overlay = new LoadingOverlay;
        // Stored straight away, so that the catch block below can remove an overlay that is only
        // partly built.
        loading_overlay = overlay;
        overlay->setAttribute(Qt::WA_DeleteOnClose);
        // The frame geometry includes the title bar and borders, so these are covered too.
        overlay->setGeometry(window_->frameGeometry());
        overlay->setWindowOpacity(0.6);
        overlay->setAutoFillBackground(true);
        QPalette palette = overlay->palette();
        palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        palette.setColor(QPalette::WindowText, Qt::white);
        overlay->setPalette(palette);

        auto* column = new QVBoxLayout(overlay);
        column->addStretch();
        auto* text = new QLabel(QStringLiteral("Ładowanie presetu..."), overlay);
        QFont font = look::bold_font();
        font.setPointSize(12);
        text->setFont(font);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addSpacing(4);
        auto* progress = new QProgressBar(overlay);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(220);
        column->addWidget(progress, 0, Qt::AlignHCenter);
        column->addStretch();

        overlay->show();
        overlay->raise();
        // Qt lets only a visible widget grab the mouse, so the grabs come after show().
        overlay->grabMouse();
        overlay->grabKeyboard();
    } catch (const std::exception&) {
        remove_overlay();
    }
}

// Can be called repeatedly: the member is cleared before anything else, so a later call finds
// nothing to do. The grabs are released quietly, and the overlay is deleted even if that step
// throws a standard exception.
void PresetWorkflow::remove_overlay() {
    if (!loading_overlay) return;
    QWidget* overlay = loading_overlay;
    loading_overlay = nullptr;
    quietly([&] {
        overlay->releaseKeyboard();
        overlay->releaseMouse();
    });
    delete overlay;
}

}  // namespace zarvo

/*
 * Keeps presets as files in one folder and turns failures into console lines and plain return
 * values. Saving, loading and deleting follow one path: check_name, then preset_path, then the
 * file operation, all inside a try block whose handler reports through say. Helpers below that
 * level throw, with describe joining a system message and the path. Saving passes through
 * write_json and replace_file, loading through read_json_file. The folder is looked at afresh on
 * each call, so no list of presets is held in memory.
 */
#include "preset_store/preset_manager.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "file_io/atomic_file.h"
#include "params/text_excerpt.h"
#include "preset_store/json_reader.h"
#include "preset_store/json_writer.h"

namespace zarvo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PRESET_EXTENSION = ".json";

// "No such file or directory: 'presets/x.json'"
std::string describe(const std::error_code& ec, const std::string& path) {
    return ec.message() + ": '" + path + "'";
}

void check_name(const std::string& preset_name) {
    if (!is_valid_preset_name(preset_name)) {
        throw std::runtime_error("Invalid preset name: '" + text_excerpt(preset_name) + "'");
    }
}

// Readers see the old file or the new one, never a partial one. The hidden temporary name does
// not end in ".json" and so never shows in the preset list.
void replace_file(const std::string& target, std::string_view text) {
    try {
        write_file_atomically(target, text);
    } catch (const FileWriteError& e) {
        // An error without a system code keeps its own message; one with a code is reworded to
        // name the target.
        if (!e.code()) throw;
        throw std::runtime_error(describe(e.code(), target));
    }
}

}  // namespace

bool is_valid_preset_name(const std::string& preset_name) {
    if (preset_name == "." || preset_name == "..") return false;
#ifdef _WIN32
    // The explicit length keeps the NUL in the set; built from the bare literal, the view would
    // stop before it.
    constexpr std::string_view forbidden("/\\\0", 3);
#else
    constexpr std::string_view forbidden("/\0", 2);
#endif
    return preset_name.find_first_of(forbidden) == std::string::npos;
}

std::string format_created_at(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<microseconds>(when.time_since_epoch());
    // floor rounds towards the past, where a plain cast would round towards zero: 0.25 s before
    // 1970 becomes second -1 plus 750000 microseconds, not a negative fraction.
    auto whole_seconds = floor<seconds>(since_epoch);
    const auto micros = (since_epoch - whole_seconds).count();  // 0 … 999999, also before 1970
    const std::time_t t = whole_seconds.count();
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char buf[48];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out(buf, n);
    if (micros != 0) {
        // buf can be reused because out already holds its own copy of the date and time.
        std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(micros));
        out += buf;
    }
    return out;
}

// The folder check runs in the body because it needs both presets_dir and console_ to be set.
PresetManager::PresetManager(std::string presets_dir_, std::ostream& console)
    : presets_dir(std::move(presets_dir_)), console_(&console) {
    ensure_presets_directory();
}

void PresetManager::say(const std::string& line) {
    *console_ << line << std::endl;
}

// The extension is appended to the name, not substituted, so "a.b" becomes "a.b.json". Nothing is
// validated here; the operations call check_name first.
std::string PresetManager::preset_path(const std::string& preset_name) const {
    return (fs::path(presets_dir) / (preset_name + std::string(PRESET_EXTENSION))).string();
}

void PresetManager::ensure_presets_directory() {
    std::error_code ec;
    // Anything that exists under this path counts, even a plain file; that case shows up later,
    // when listing or saving fails.
    if (fs::exists(presets_dir, ec)) return;
    fs::create_directories(presets_dir, ec);
    if (ec) {
        say("Error creating presets directory: " + describe(ec, presets_dir));
        return;
    }
    created_directory = true;
    say("Created presets directory: " + presets_dir);
}

bool PresetManager::save_preset(JsonValue& preset_data, const std::string& preset_name) {
    try {
        check_name(preset_name);
        // Checked first because set would throw bad_variant_access, whose message tells the user
        // nothing useful.
        if (!preset_data.is_object()) {
            throw std::runtime_error("preset data is not a JSON object");
        }
        // This changes the caller's object before anything is written, so the new metadata stays
        // in it even when the save then fails.
        preset_data.set("metadata",
                        JsonValue::Object{
                            {"name", preset_name},
                            {"created_at", format_created_at(std::chrono::system_clock::now())},
                            {"version", "1.0"},
                        });
        const std::string path = preset_path(preset_name);
        // The text is built completely before replace_file runs, so a key or string that is not
        // valid UTF-8 leaves the existing file untouched.
        replace_file(path, write_json(preset_data));
        say("Preset saved: " + path);
        return true;
    } catch (const std::exception& e) {
        // Only a failed save sets this and a later success does not clear it, so it is meaningful
        // just after a false return.
        last_error = e.what();
        say(std::string("Error saving preset: ") + e.what());
        return false;
    }
}

std::optional<JsonValue> PresetManager::load_preset(const std::string& preset_name) {
    try {
        check_name(preset_name);
        const std::string path = preset_path(preset_name);
        // Only a file that is not there is "not found"; a folder that cannot be searched, or a
        // presets "folder" that is a file, is reported as what it is.
        std::error_code ec;
        (void)fs::status(path, ec);
        if (ec == std::errc::no_such_file_or_directory) {
            say("Preset file not found: " + path);
            return std::nullopt;
        }
        if (ec) throw std::runtime_error(describe(ec, path));
        JsonValue value = read_json_file(path);
        say("Preset loaded: " + path);
        return value;
    } catch (const std::exception& e) {
        say(std::string("Error loading preset: ") + e.what());
        return std::nullopt;
    }
}

std::vector<std::string> PresetManager::get_preset_list() {
    try {
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(presets_dir, ec);
        if (ec) throw std::runtime_error(describe(ec, presets_dir));
        // A failing increment turns the iterator into the end iterator, so the loop stops and the
        // check after it tells an error from a finished listing. A partial list is never returned.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.ends_with(PRESET_EXTENSION)) {
                name.resize(name.size() - PRESET_EXTENSION.size());
                names.push_back(std::move(name));
            }
        }
        if (ec) throw std::runtime_error(describe(ec, presets_dir));
        std::sort(names.begin(), names.end());  // byte order = code-point order for UTF-8
        return names;
    } catch (const std::exception& e) {
        say(std::string("Error getting preset list: ") + e.what());
        return {};
    }
}

bool PresetManager::delete_preset(const std::string& preset_name) {
    try {
        check_name(preset_name);
        const std::string path = preset_path(preset_name);
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            say("Preset not found: " + path);
            return false;
        }
        // A folder named like a preset is listed, but removing it is not this operation's job.
        if (fs::is_directory(path, ec)) {
            throw std::runtime_error(
                describe(std::make_error_code(std::errc::is_a_directory), path));
        }
        // remove returns false without an error when the file vanished after the exists check
        // above; giving that case a code makes it a reported failure instead of a "Preset deleted"
        // line.
        if (!fs::remove(path, ec) && !ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec) throw std::runtime_error(describe(ec, path));
        say("Preset deleted: " + path);
        return true;
    } catch (const std::exception& e) {
        say(std::string("Error deleting preset: ") + e.what());
        return false;
    }
}

}  // namespace zarvo

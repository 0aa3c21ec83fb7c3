// The preset store: one JSON file per preset in a folder of the working directory. Every
// operation reports its outcome as a console line; failures return false, nothing or an empty
// list and never escape. Used on the user-interface thread only.
#pragma once

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "preset_store/json_value.h"

namespace zarvo {

class PresetManager {
  public:
    // The folder defaults to "presets" under the working directory; tests pass their own folder
    // and console. Creates the folder when it is missing (see ensure_presets_directory).
    explicit PresetManager(std::string presets_dir = "presets", std::ostream& console = std::cout);

    std::string presets_dir;         // folder of the preset files, as given (relative or absolute)
    bool created_directory = false;  // this store made the folder: a first start
    std::string last_error;          // why the last failed save failed, for the user to see

    // Creates the folder with any missing parents when it does not exist. A folder that cannot
    // be created is reported and the store goes on without it: listing then gives nothing and
    // saving fails, each with its own console line.
    void ensure_presets_directory();

    // Sets preset_data's "metadata" member (name, created_at = now, version "1.0"; an existing
    // member keeps its place) and writes the object to <name>.json. The new file replaces the old
    // one in a single rename, so a failed save leaves the previous preset as it was.
    bool save_preset(JsonValue& preset_data, const std::string& preset_name);

    // The parsed content of <name>.json, whatever JSON type it has; nothing when the file is
    // missing or unreadable or not JSON.
    std::optional<JsonValue> load_preset(const std::string& preset_name);

    // Names of the folder's entries ending in ".json" (case-sensitive; folders too), without that
    // ending, in ascending order of character codes.
    std::vector<std::string> get_preset_list();

    // Deletes <name>.json; false when there is none.
    bool delete_preset(const std::string& preset_name);

    // "<presets_dir>/<name>.json", as the console lines show it.
    std::string preset_path(const std::string& preset_name) const;

  private:
    std::ostream* console_;
    void say(const std::string& line);
};

// Whether a name may become a file name in the presets folder: no path separator (nor NUL), and
// neither "." nor "..". Names from the folder listing and the name generator always pass.
bool is_valid_preset_name(const std::string& preset_name);

// Local date and time without zone, "YYYY-MM-DDTHH:MM:SS.ffffff"; the fraction and its point are
// left out when the microseconds are exactly zero.
std::string format_created_at(std::chrono::system_clock::time_point when);

}  // namespace zarvo

// zarvo-lv2-bundle BUNDLE_DIR PRESET_DIR: writes the bundle's Turtle files (manifest, plugin
// description, one LV2 preset per factory preset found in PRESET_DIR) into BUNDLE_DIR. The build
// runs it, so the factory bank keeps one source.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "plugin/lv2_turtle.h"
#include "plugin/plugin_identity.h"

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zarvo-lv2-bundle BUNDLE_DIR PRESET_DIR" << std::endl;
        return 2;
    }
    try {
        const fs::path bundle = argv[1];
        const fs::path preset_dir = argv[2];
        std::vector<fs::path> files;
        if (fs::is_directory(preset_dir)) {
            for (const auto& entry : fs::directory_iterator(preset_dir)) {
                if (entry.path().extension() == ".json") files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        std::vector<zarvo::LV2Preset> presets;
        for (const fs::path& file : files)
            presets.push_back(zarvo::lv2_preset_from_json(file.stem().string(), read_text(file)));
        zarvo::assign_preset_slugs(presets);

        fs::create_directories(bundle);
        fs::remove_all(bundle / "presets");  // no preset left of a file since removed
        fs::create_directories(bundle / "presets");
        for (const zarvo::LV2Preset& preset : presets)
            write_text(bundle / zarvo::preset_file(preset), zarvo::preset_turtle(preset));
        write_text(bundle / zarvo::kPluginTurtleFile, zarvo::plugin_turtle());
        write_text(bundle / "manifest.ttl", zarvo::manifest_turtle(presets));
    } catch (const std::exception& e) {
        std::cerr << "zarvo-lv2-bundle: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

/*
 * Fills a newly created preset folder from the first factory bank found. The store's
 * created_directory flag gates the copying, so a factory preset deleted by the user does not
 * return at the next start while the folder exists.
 */
#include "preset_store/factory_bank_install.h"

#include <ostream>
#include <system_error>

#include "preset_store/preset_manager.h"

namespace zarvo {

namespace fs = std::filesystem;

std::optional<fs::path> find_factory_bank(const fs::path& program_dir) {
    std::vector<fs::path> candidates{program_dir / ".." / "share" / "zarvo-fm" / "presets"};
#ifdef ZARVO_SOURCE_FACTORY_PRESETS
    candidates.emplace_back(ZARVO_SOURCE_FACTORY_PRESETS);
#endif
    // Order decides: the installed bank wins over the source tree's. With the error_code overload,
    // a folder that cannot be examined counts as absent instead of throwing.
    for (const fs::path& folder : candidates) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) return folder.lexically_normal();
    }
    return std::nullopt;
}

int copy_factory_presets(const fs::path& bank, const fs::path& presets_dir, std::ostream& console) {
    // Counts only files really written, since copy_file returns false for a skipped one: five in
    // the bank with two already present gives 3.
    int copied = 0;
    // The try surrounds the whole loop, so the first failure ends the copying; the count so far is
    // still printed and returned.
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(bank)) {
            const fs::path& source = entry.path();
            if (source.extension() != ".json" || !entry.is_regular_file()) continue;
            // skip_existing: a preset the user already has under this name stays as it is.
            if (fs::copy_file(source, presets_dir / source.filename(),
                              fs::copy_options::skip_existing))
                ++copied;
        }
    } catch (const fs::filesystem_error& e) {
        console << "Error copying factory presets: " << e.what() << std::endl;
    }
    console << "Factory presets copied: " << copied << std::endl;
    return copied;
}

void install_factory_presets_if_new(const PresetManager& store, const fs::path& program_dir,
                                    std::ostream& console) {
    if (!store.created_directory) return;
    if (const auto bank = find_factory_bank(program_dir))
        copy_factory_presets(*bank, store.presets_dir, console);
}

}  // namespace zarvo

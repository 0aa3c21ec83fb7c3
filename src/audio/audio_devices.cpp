/*
 * Starts SDL's audio subsystem just long enough to list the playback devices, then releases it.
 */
#include "audio/audio_devices.h"

#include <SDL.h>

namespace zarvo {

std::optional<std::vector<std::string>> playback_device_names(std::string& error) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // as the stream does, see open_device
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return std::nullopt;
    }
    std::vector<std::string> names;
    // A count of -1, when SDL cannot list devices, leaves the loop unentered and the list empty.
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

}  // namespace zarvo

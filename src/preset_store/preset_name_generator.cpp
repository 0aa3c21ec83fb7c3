/*
 * Builds a preset name by choosing one of seven templates and filling it from word lists and
 * number ranges, with every choice made by the caller's picker. The template is drawn first and
 * its pieces follow from left to right, so the same picks give the same name. A second entry point
 * repeats this while the result is taken, then falls back to a counting suffix. Picks are clamped
 * before use, so a scripted picker cannot index past a list.
 */
#include "preset_store/preset_name_generator.h"

#include <algorithm>
#include <random>

namespace zarvo {

// A pick is an index into one of these lists, so inserting or reordering words changes the name a
// scripted picker produces. Each list needs at least one entry, because the index is clamped to 0
// … size − 1.
const std::vector<std::string_view> PresetNameWords::first_names = {
    "Ivrel", "Ava", "Ben", "Mia",  "Liam", "Ola",   "Jan",  "Zoe",  "Noah",  "Ewa",
    "Leo",   "Iga", "Max", "Nina", "Kai",  "Oskar", "Lena", "Alan", "Marek", "Anna"};
const std::vector<std::string_view> PresetNameWords::surnames = {
    "Nowak",   "Kowalski", "Zieliński", "Wiśniewski", "Tolmarek", "Smith",
    "Johnson", "Lee",      "Garcia",    "Brown",      "Kim",      "Singh"};
const std::vector<std::string_view> PresetNameWords::adjectives = {
    "Azure",   "Cobalt", "Ivory",  "Onyx",    "Amber",  "Crimson", "Velvet", "Electric", "Silent",
    "Quantum", "Neon",   "Cosmic", "Vintage", "Hybrid", "Solid",   "Liquid", "Granular", "Warm"};
const std::vector<std::string_view> PresetNameWords::nouns = {
    "Wave", "Pulse", "Chord",  "Echo",   "Phase",   "Drift",  "Spark", "Bloom",
    "Aura", "Flux",  "Nimbus", "Nova",   "Vibe",    "Dust",   "Glow",  "Tide",
    "Mist", "Ray",   "Flow",   "Engine", "Circuit", "Pattern"};
const std::vector<std::string_view> PresetNameWords::places = {
    "Warsaw", "Berlin", "Tokyo", "Oslo", "Reykjavik", "Gdańsk",
    "London", "Paris",  "Kyoto", "Lodz", "Seoul",     "NYC"};
const std::vector<std::string_view> PresetNameWords::nicknames = {
    "Mono",    "Stereo", "FM",      "AM",        "LoFi",    "HiFi", "Analog",
    "Digital", "Hybrid", "Classic", "Irregular", "Rectify", "Pulse"};
const std::vector<std::string_view> PresetNameWords::roman_numerals = {
    "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
const std::vector<std::string_view> PresetNameWords::phrases = {
    "Midnight Echoes",       "Broken Circuit Dreams", "Cold Neon River",   "Quantum FM Playground",
    "Analog Rain Over City", "Warm Velvet Waves",     "Dusty Pulse Alley", "Nova Tide Reprise"};

PickInteger default_name_picker() {
    // The generator inside is shared by every copy of the returned picker, so two pickers continue
    // one sequence instead of each starting their own.
    return [](long long low, long long high) {
        static std::mt19937_64 generator{std::random_device{}()};  // user-interface thread only
        return std::uniform_int_distribution<long long>(low, high)(generator);
    };
}

namespace {

// Assembles a name piece by piece, each choice taken from the picker in order.
class NameBuilder {
  public:
    explicit NameBuilder(const PickInteger& pick) : pick_(pick) {}

    NameBuilder& word(const std::vector<std::string_view>& list) {
        const auto last = static_cast<long long>(list.size()) - 1;
        name_ += list[static_cast<std::size_t>(std::clamp(pick_(0, last), 0LL, last))];
        return *this;
    }
    NameBuilder& number(long long low, long long high) {
        // With the range 10 … 999 a pick of 5 becomes "10". Nothing is padded, so the range 1 … 99
        // can add a single digit.
        name_ += std::to_string(std::clamp(pick_(low, high), low, high));
        return *this;
    }
    NameBuilder& text(std::string_view joint) {
        name_ += joint;
        return *this;
    }
    std::string take() { return std::move(name_); }

  private:
    const PickInteger& pick_;
    std::string name_;
};

}  // namespace

std::string generate_preset_name(const PickInteger& pick) {
    using W = PresetNameWords;
    NameBuilder b(pick);
    // A pick of 0 falls to template 1, and a pick of 9 to template 7, which the default branch
    // handles.
    switch (std::clamp(pick(1, PRESET_NAME_TEMPLATES), 1LL, 7LL)) {
        case 1:
            return b.word(W::adjectives).text(" ").word(W::nouns).text(" ").number(10, 999).take();
        case 2:
            return b.word(W::first_names)
                .text(" ")
                .word(W::surnames)
                .text(" - ")
                .word(W::nouns)
                .take();
        case 3:
            return b.word(W::places)
                .text(" ")
                .word(W::nouns)
                .text(" ")
                .word(W::roman_numerals)
                .take();
        case 4:
            return b.word(W::nouns).text("-").word(W::nicknames).text("-").number(100, 999).take();
        // Only eight results are possible here, against 18 × 22 × 990 = 392040 for template 1, so
        // repeats are far likelier.
        case 5:
            return b.word(W::phrases).take();
        case 6:
            return b.word(W::first_names)
                .text("-")
                .word(W::nicknames)
                .text("-")
                .number(1, 99)
                .take();
        default:
            return b.word(W::adjectives)
                .text("-")
                .word(W::nouns)
                .text("-")
                .number(1000, 9999)
                .take();
    }
}

std::string generate_unused_preset_name(const PickInteger& pick, std::span<const std::string> taken,
                                        int retries) {
    const auto is_taken = [&](const std::string& name) {
        return std::find(taken.begin(), taken.end(), name) != taken.end();
    };
    std::string name = generate_preset_name(pick);
    // With `retries` at 8, up to nine names are generated in all; zero or a negative count leaves
    // just the first.
    for (int i = 0; i < retries && is_taken(name); ++i) name = generate_preset_name(pick);
    if (!is_taken(name)) return name;
    // Ends because `taken` is finite: of n entries one is the bare name, so at most n − 1 suffixes
    // are blocked. With "Cold Neon River" and "Cold Neon River 2" taken, the result is "Cold Neon
    // River 3".
    for (int suffix = 2;; ++suffix) {
        std::string numbered = name + " " + std::to_string(suffix);
        if (!is_taken(numbered)) return numbered;
    }
}

}  // namespace zarvo

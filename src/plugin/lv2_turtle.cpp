/*
 * Builds the Turtle text that tells LV2 hosts about the plugin: the manifest, the description of
 * its ports, groups and state properties, and one document per preset. A preset is first made from
 * JSON by loading it into a temporary instrument, then needs assign_preset_slugs() before any text
 * is written, since the slug forms both its URI and its file name. Port descriptions and preset
 * values both follow the order of sound_controls() and share its param names as symbols. The
 * functions return strings and leave writing the files to the caller.
 */
#include "plugin/lv2_turtle.h"

#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

#include "params/sound_controls.h"
#include "plugin/plugin_identity.h"
#include "plugin/plugin_instrument.h"
#include "preset_store/json_writer.h"

namespace zarvo {

namespace {

// Turtle prefixes hold for a single document, so each of the three kinds of document starts with
// this block. A prefix used in any of them must be declared here.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A number as Turtle reads it back to the same double (always a decimal or a double literal).
std::string number(double x) {
    return format_json_real(x);
}

// Adds the angle brackets but escapes nothing, so the text must already be valid in a URI. A
// relative one, such as a preset's file, is resolved by the reader against the document's own
// location.
std::string uri(std::string_view text) {
    std::string out(1, '<');
    out.append(text);
    out += '>';
    return out;
}

// Needs the slug to be set: presets with an empty slug would all get the same URI.
std::string preset_uri(const LV2Preset& preset) {
    return uri(std::string(kPresetUriPrefix) + preset.slug);
}

// A panel caption as a port group's symbol: "Osc 1 (Carrier)" → "osc_1_carrier".
std::string group_symbol(std::string_view caption) {
    std::string symbol;
    for (const char c : caption) {
        // The cast matters because isalnum and tolower are undefined for negative char values. In
        // the example, the space before the bracket adds '_', the bracket adds none because one is
        // already there, and the '_' from the closing bracket is removed at the end.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            symbol += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!symbol.empty() && symbol.back() != '_') {
            symbol += '_';
        }
    }
    while (!symbol.empty() && symbol.back() == '_') symbol.pop_back();
    return symbol;
}

// Used both where a group is defined and where a port refers to it, so the two URIs match.
std::string group_uri(std::string_view caption) {
    return uri(std::string(kPluginUri) + "#" + group_symbol(caption));
}

void control_port(std::ostream& out, const SoundControl& c, std::uint32_t index) {
    // A port's range is fixed in the description while the switch changes the knob's range at run
    // time, so the port spans both. A knob of 0.1 to 20 with a switched range of 10 to 2000 is
    // declared as 0.1 to 2000.
    double lo = c.min, hi = c.max;
    if (c.switched_range) {
        lo = std::min(lo, c.switched_range->min);
        hi = std::max(hi, c.switched_range->max);
    }
    out << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << turtle_string(c.param) << " ;\n"
        << "        lv2:name " << turtle_string(c.label) << " ;\n"
        << "        pg:group " << group_uri(c.panel) << " ;\n"
        << "        lv2:default " << number(c.default_number) << " ;\n"
        << "        lv2:minimum " << number(lo) << " ;\n"
        << "        lv2:maximum " << number(hi);
    // The maximum above is left without a separator, so each branch starts with its own " ;". The
    // integer test comes before the logarithmic one: a whole-number log knob is declared as
    // integer and not as logarithmic.
    if (c.kind == ControlKind::toggle) {
        out << " ;\n        lv2:portProperty lv2:toggled";
    } else if (c.kind == ControlKind::choice) {
        out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
        for (const ControlChoice& entry : c.choices) {
            out << " ;\n        lv2:scalePoint [ rdfs:label " << turtle_string(entry.label)
                << " ; rdf:value " << number(entry.number) << " ]";
        }
    } else if (c.integer) {
        out << " ;\n        lv2:portProperty lv2:integer";
    } else if (c.kind == ControlKind::log_knob) {
        out << " ;\n        lv2:portProperty pprops:logarithmic";
    }
    out << "\n";
}

}  // namespace

LV2Preset lv2_preset_from_json(const std::string& name, std::string_view json) {
    // The instrument serves to interpret the settings and renders no audio. Passing no extras
    // matches what the plugin's restore() does for a state without the tuning property.
    PluginInstrument instrument(44100);
    if (!instrument.restore(json, std::nullopt))
        throw std::runtime_error("preset " + name + " is no JSON object with settings");
    LV2Preset preset;
    preset.name = name;
    for (std::size_t i = 0; i < instrument.control_count(); ++i)
        preset.control_values.push_back(instrument.control_number(i));
    // Taken back from the instrument rather than copied from the input, so the text and the
    // control values above describe the same loaded state. The slug is still empty here.
    preset.settings_json = instrument.saved_settings();
    return preset;
}

// "Warm Pad (2)" becomes "warm-pad-2"; a name without any letter or digit becomes "preset", so the
// result is not empty.
std::string preset_slug(std::string_view name) {
    std::string slug;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? "preset" : slug;
}

// Earlier presets keep the shorter slug: "Pad", "pad" and "Pad 2" become "pad", "pad-2" and
// "pad-2-2", the last because its own base is already taken. Reordering presets whose names clash
// can therefore change their URIs.
void assign_preset_slugs(std::vector<LV2Preset>& presets) {
    std::set<std::string> taken;
    for (LV2Preset& preset : presets) {
        const std::string base = preset_slug(preset.name);
        std::string slug = base;
        for (int n = 2; taken.count(slug); ++n) slug = base + "-" + std::to_string(n);
        taken.insert(slug);
        preset.slug = slug;
    }
}

std::string preset_file(const LV2Preset& preset) {
    return "presets/" + preset.slug + ".ttl";
}

// Returns the text with its quotes, escaping what a Turtle string in single double quotes cannot
// hold raw. Backslashes are doubled so that escapes inside the settings' JSON survive: {"a":1} is
// written as "{\"a\":1}" and reads back unchanged. Other bytes, UTF-8 included, pass through.
std::string turtle_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

std::string manifest_turtle(const std::vector<LV2Preset>& presets) {
    std::ostringstream out;
    out << kPrefixes;
    out << uri(kPluginUri) << "\n"
        << "    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
        << "    lv2:binary " << uri(kBinaryFile) << " ;\n"
        << "    rdfs:seeAlso " << uri(kPluginTurtleFile) << " .\n";
    // The manifest names each preset and the plugin it applies to, so a host can list presets and
    // open a preset's own file later.
    for (const LV2Preset& preset : presets) {
        out << "\n"
            << preset_uri(preset) << "\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo " << uri(kPluginUri) << " ;\n"
            << "    rdfs:label " << turtle_string(preset.name) << " ;\n"
            << "    rdfs:seeAlso " << uri(preset_file(preset)) << " .\n";
    }
    return out.str();
}

std::string plugin_turtle() {
    std::ostringstream out;
    out << kPrefixes;
    std::vector<std::string_view> panels;
    for (const SoundControl& c : sound_controls()) {
        // Compares with the last panel alone, so a group is defined once as long as
        // sound_controls() keeps each panel's controls together.
        if (panels.empty() || panels.back() != c.panel) panels.push_back(c.panel);
    }
    for (const std::string_view panel : panels) {
        out << group_uri(panel) << "\n"
            << "    a pg:Group ;\n"
            << "    lv2:symbol " << turtle_string(group_symbol(panel)) << " ;\n"
            << "    rdfs:label " << turtle_string(panel) << " .\n\n";
    }
    // The state's properties.
    out << uri(kStateSettingsUri) << "\n"
        << "    a rdf:Property ;\n"
        << "    rdfs:label \"settings\" ;\n"
        << "    rdfs:comment \"The whole parameter set as the preset store's JSON text.\" ;\n"
        << "    rdfs:range atom:String .\n\n"
        << uri(kStateTuningUri) << "\n"
        << "    a rdf:Property ;\n"
        << "    rdfs:label \"tuning applied\" ;\n"
        << "    rdfs:comment \"Whether the oscillators' tuning has reached the engine.\" ;\n"
        << "    rdfs:range atom:Bool .\n\n"
        << uri(kStateLoopSeedUri) << "\n"
        << "    a rdf:Property ;\n"
        << "    rdfs:label \"LFO 3 loop seed\" ;\n"
        << "    rdfs:comment \"The seed of the LFO 3 loop's repeated sequence.\" ;\n"
        << "    rdfs:range atom:Long .\n\n";
    out << uri(kPluginUri) << "\n"
        << "    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
        << "    doap:name \"Zarvo FM\" ;\n"
        << "    rdfs:comment \"A polyphonic three-operator FM synthesizer with morphing wave "
           "shapes, three LFOs, an arpeggiator, tape delay, DJ filter and compressor.\" ;\n"
        << "    lv2:minorVersion 0 ;\n"
        << "    lv2:microVersion 1 ;\n"
        << "    lv2:requiredFeature urid:map ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    lv2:port [\n"
        << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:index " << kMidiInPort << " ;\n"
        << "        lv2:symbol \"midi_in\" ;\n"
        << "        lv2:name \"MIDI In\"\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:AudioPort ;\n"
        << "        lv2:index " << kLeftOutPort << " ;\n"
        << "        lv2:symbol \"out_l\" ;\n"
        << "        lv2:name \"Left\"\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:AudioPort ;\n"
        << "        lv2:index " << kRightOutPort << " ;\n"
        << "        lv2:symbol \"out_r\" ;\n"
        << "        lv2:name \"Right\"\n"
        << "    ]";
    // Control ports are numbered without gaps from kFirstControlPort, the third control being
    // kFirstControlPort + 2. connect_port() subtracts the same constant to find the control, so
    // the order here must match the instrument's.
    std::uint32_t index = kFirstControlPort;
    for (const SoundControl& c : sound_controls()) {
        out << " , [\n";
        control_port(out, c, index++);
        out << "    ]";
    }
    out << " .\n";
    return out.str();
}

std::string preset_turtle(const LV2Preset& preset) {
    std::ostringstream out;
    out << kPrefixes;
    out << preset_uri(preset) << "\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo " << uri(kPluginUri) << " ;\n"
        << "    rdfs:label " << turtle_string(preset.name) << " ;\n"
        << "    lv2:port";
    const auto& controls = sound_controls();
    // Values are matched to controls by position; at() throws std::out_of_range if the preset has
    // fewer values than there are controls.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        out << (i == 0 ? " [\n" : " , [\n") << "        lv2:symbol "
            << turtle_string(controls[i].param) << " ;\n"
            << "        pset:value " << number(preset.control_values.at(i)) << "\n    ]";
    }
    // The state carries the settings alone, without tuning or seed, so the plugin's restore()
    // passes on empty extras for such a preset.
    out << " ;\n"
        << "    state:state [\n"
        << "        " << uri(kStateSettingsUri) << " " << turtle_string(preset.settings_json)
        << "\n    ] .\n";
    return out.str();
}

}  // namespace zarvo

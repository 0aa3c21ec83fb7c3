// One named observable value of the dashboard: a real, integer, boolean or text parameter with
// write listeners. Controls, handlers, the keyboard and presets all go through this one type.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarvo {

enum class ParamKind { real, integer, boolean, text };

std::string_view param_kind_name(ParamKind kind);  // "real", "integer", "boolean", "text"

// A value as written. A parameter keeps whatever it was given (a real in an integer parameter, a
// text in a real one) and converts on reading, so a knob drag can leave 12.7 in an integer
// parameter that then reads 12, and a preset can leave text that no number reads from.
using ParamValue = std::variant<double, long long, bool, std::string>;

// Thrown when a stored value cannot be read as the requested type ("abc" as a number, NaN as an
// integer). Each reader decides what to do about it.
class ParamReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Parameter {
  public:
    using Listener = std::function<void()>;
    using ListenerId = std::uint64_t;

    Parameter(std::string name, ParamKind kind, ParamValue initial);
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    const std::string& name() const { return name_; }
    ParamKind kind() const { return kind_; }

    // The value as the parameter's own kind: a real as double, an integer as long long (truncated
    // toward zero), a boolean as bool, a text as string. Throws ParamReadError.
    ParamValue value() const;
    // The value exactly as last written.
    const ParamValue& raw() const { return raw_; }

    // Typed reads go through value() first, so an integer parameter holding 12.7 gives 12.0 from
    // get_double and "12" from get_string. All but get_string can throw ParamReadError.
    double get_double() const;
    long long get_int() const;
    bool get_bool() const;
    std::string get_string() const;

    // Writes store the value, then call every listener, also when the value did not change.
    void set(const ParamValue& v);
    void set(double v) { set(ParamValue{v}); }
    void set(bool v) { set(ParamValue{v}); }
    void set(std::string v) { set(ParamValue{std::move(v)}); }
    void set(std::string_view v) { set(ParamValue{std::string(v)}); }
    void set(const char* v) { set(ParamValue{std::string(v)}); }
    template <std::integral T>
    requires(!std::same_as<T, bool>) void set(T v) { set(ParamValue{static_cast<long long>(v)}); }

    // Listeners run synchronously on the writing thread after the value is stored. A listener may
    // write parameters (this one included) and add listeners; one added during a notification is
    // first called on the next write.
    ListenerId add_listener(Listener listener);
    void remove_listener(ListenerId id);  // for controls that die before the parameter set
    std::size_t listener_count() const { return listeners_.size(); }

  private:
    std::string name_;
    ParamKind kind_;
    ParamValue raw_;
    std::vector<std::pair<ListenerId, std::shared_ptr<const Listener>>> listeners_;
    ListenerId next_listener_id_ = 1;
};

// Conversions of a written value, shared with the preset code. All but to_text throw
// ParamReadError when the value cannot be read as the type.
double value_to_double(const ParamValue& v);
long long value_to_integer(const ParamValue& v);  // truncates toward zero
bool value_to_bool(const ParamValue& v);
std::string value_to_text(const ParamValue& v);

}  // namespace zarvo

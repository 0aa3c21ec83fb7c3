// A parsed or to-be-written JSON value: what a preset file holds. Objects keep their members in
// file order, because a preset's "settings" are written in the parameter set's order and read
// back in the file's order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zarvo {

class JsonValue {
  public:
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    // Keys are unique: a key read twice keeps its first position and its last value.
    using Object = std::vector<Member>;
    // Integers and reals stay apart: a parameter written as 16 comes back as 16, not 16.0.
    using Storage =
        std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object>;

    Storage data;

    JsonValue() : data(nullptr) {}
    JsonValue(std::nullptr_t) : data(nullptr) {}
    JsonValue(bool b) : data(b) {}
    JsonValue(int i) : data(std::int64_t{i}) {}
    JsonValue(long i) : data(std::int64_t{i}) {}
    JsonValue(long long i) : data(static_cast<std::int64_t>(i)) {}
    JsonValue(double d) : data(d) {}
    JsonValue(std::string s) : data(std::move(s)) {}
    JsonValue(std::string_view s) : data(std::string(s)) {}
    JsonValue(const char* s) : data(std::string(s)) {}
    JsonValue(Array a) : data(std::move(a)) {}
    JsonValue(Object o) : data(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
    bool is_bool() const { return std::holds_alternative<bool>(data); }
    bool is_integer() const { return std::holds_alternative<std::int64_t>(data); }
    bool is_real() const { return std::holds_alternative<double>(data); }
    bool is_number() const { return is_integer() || is_real(); }
    bool is_string() const { return std::holds_alternative<std::string>(data); }
    bool is_array() const { return std::holds_alternative<Array>(data); }
    bool is_object() const { return std::holds_alternative<Object>(data); }

    // Typed access; std::bad_variant_access when the value is of another type.
    bool as_bool() const { return std::get<bool>(data); }
    std::int64_t as_integer() const { return std::get<std::int64_t>(data); }
    double as_real() const { return std::get<double>(data); }
    const std::string& as_string() const { return std::get<std::string>(data); }
    const Array& as_array() const { return std::get<Array>(data); }
    Array& as_array() { return std::get<Array>(data); }
    const Object& as_object() const { return std::get<Object>(data); }
    Object& as_object() { return std::get<Object>(data); }

    // The member named `key`, or nullptr when there is none or this is not an object.
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);

    // Sets the member `key` of an object: an existing member keeps its place, a new one goes last.
    // std::bad_variant_access when this is not an object.
    void set(std::string key, JsonValue value);

    friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// Member lookup and assignment on a bare member list, with the same rules as the methods above.
const JsonValue* find_member(const JsonValue::Object& object, std::string_view key);
JsonValue* find_member(JsonValue::Object& object, std::string_view key);
void set_member(JsonValue::Object& object, std::string key, JsonValue value);

}  // namespace zarvo

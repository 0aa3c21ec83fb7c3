/*
 * Looks up and assigns object members by linear search over the member vector, with the JsonValue
 * methods as thin wrappers that first unpack the variant.
 */
#include "preset_store/json_value.h"

#include <algorithm>

namespace zarvo {

const JsonValue* find_member(const JsonValue::Object& object, std::string_view key) {
    auto it = std::find_if(object.begin(), object.end(),
                           [key](const JsonValue::Member& m) { return m.first == key; });
    return it == object.end() ? nullptr : &it->second;
}

// as_const selects the const overload; without it this function would call itself forever.
JsonValue* find_member(JsonValue::Object& object, std::string_view key) {
    return const_cast<JsonValue*>(find_member(std::as_const(object), key));
}

void set_member(JsonValue::Object& object, std::string key, JsonValue value) {
    if (JsonValue* existing = find_member(object, key)) {
        *existing = std::move(value);
    } else {
        // Growing the vector may move every member, so pointers from an earlier find must not be
        // used after a key is added.
        object.emplace_back(std::move(key), std::move(value));
    }
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const Object* object = std::get_if<Object>(&data);
    return object ? find_member(*object, key) : nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
    Object* object = std::get_if<Object>(&data);
    return object ? find_member(*object, key) : nullptr;
}

void JsonValue::set(std::string key, JsonValue value) {
    set_member(std::get<Object>(data), std::move(key), std::move(value));
}

}  // namespace zarvo

/*
 * Keeps each parameter in two places: ordered_ owns it and fixes the creation order, by_name_
 * points to the same object for look-up. add is the only method that changes either, so the two
 * stay in step.
 */
#include "params/parameter_set.h"

#include <stdexcept>

namespace zarvo {

Parameter& ParameterSet::add(std::string name, ParamKind kind, ParamValue initial) {
    // Checked before anything is stored, so a duplicate leaves the set as it was.
    if (by_name_.contains(name)) throw std::invalid_argument("duplicate parameter: " + name);
    auto param = std::make_unique<Parameter>(name, kind, std::move(initial));
    // Taken before the pointer is moved; the heap object keeps its address when the vector grows.
    Parameter& ref = *param;
    ordered_.push_back(std::move(param));
    by_name_.emplace(std::move(name), &ref);
    return ref;
}

Parameter* ParameterSet::find(std::string_view name) {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

const Parameter* ParameterSet::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

Parameter& ParameterSet::at(std::string_view name) {
    if (Parameter* p = find(name)) return *p;
    throw std::out_of_range("no parameter named " + std::string(name));
}

const Parameter& ParameterSet::at(std::string_view name) const {
    if (const Parameter* p = find(name)) return *p;
    throw std::out_of_range("no parameter named " + std::string(name));
}

std::vector<std::string> ParameterSet::names() const {
    std::vector<std::string> out;
    out.reserve(ordered_.size());
    for (const auto& p : ordered_) out.push_back(p->name());
    return out;
}

}  // namespace zarvo

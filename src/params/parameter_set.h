// The named parameters in the order of their creation; that order is the order of a saved
// preset's keys. Parameters are never removed and never move in memory, so controls may keep
// references to them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "params/parameter.h"

namespace zarvo {

class ParameterSet {
  public:
    ParameterSet() = default;
    ParameterSet(const ParameterSet&) = delete;
    ParameterSet& operator=(const ParameterSet&) = delete;

    // Creates a parameter; throws std::invalid_argument when the name is taken.
    Parameter& add(std::string name, ParamKind kind, ParamValue initial);

    bool contains(std::string_view name) const { return find(name) != nullptr; }
    Parameter* find(std::string_view name);
    const Parameter* find(std::string_view name) const;
    // Throws std::out_of_range naming the parameter when there is none.
    Parameter& at(std::string_view name);
    const Parameter& at(std::string_view name) const;
    Parameter& operator[](std::string_view name) { return at(name); }
    const Parameter& operator[](std::string_view name) const { return at(name); }

    std::size_t size() const { return ordered_.size(); }
    std::vector<std::string> names() const;  // in creation order

    // Iteration in creation order, yielding Parameter&.
    template <typename Ptr, typename Ref>
    class basic_iterator {
      public:
        explicit basic_iterator(Ptr it) : it_(it) {}
        Ref operator*() const { return **it_; }
        auto* operator->() const { return it_->get(); }
        basic_iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const basic_iterator& other) const { return it_ == other.it_; }

      private:
        Ptr it_;
    };
    using iterator =
        basic_iterator<std::vector<std::unique_ptr<Parameter>>::const_iterator, Parameter&>;
    using const_iterator =
        basic_iterator<std::vector<std::unique_ptr<Parameter>>::const_iterator, const Parameter&>;
    iterator begin() { return iterator(ordered_.cbegin()); }
    iterator end() { return iterator(ordered_.cend()); }
    const_iterator begin() const { return const_iterator(ordered_.cbegin()); }
    const_iterator end() const { return const_iterator(ordered_.cend()); }

  private:
    // Looked up by any string form without building a std::string: the display tick reads
    // dozens of parameters by name 25 times a second.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::vector<std::unique_ptr<Parameter>> ordered_;
    std::unordered_map<std::string, Parameter*, NameHash, std::equal_to<>> by_name_;
};

}  // namespace zarvo

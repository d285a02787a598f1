#pragma once

namespace rz::toolkit {

// An optional value made of a "not set" marker and the value, both of one type; defined when they differ.
template <class T>
struct opt_value {
    T undefined{};
    T value{};

    bool is_defined() const { return !(value == undefined); }
};

}  // namespace rz::toolkit

#pragma once

#include "cvn_platform_uikit/Om.h"

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/fusion/include/at_c.hpp>
#include <boost/fusion/include/is_sequence.hpp>
#include <boost/fusion/include/size.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Records that scripts read or write are adapted as Boost.Fusion sequences (BOOST_FUSION_ADAPT_STRUCT); a field's
// name is its key in the script map and the adaptation's order is the order of the keys.
namespace sciter::serialization {

template <class T>
inline constexpr bool is_record_v = boost::fusion::traits::is_sequence<T>::value;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_optional<boost::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class R>
value toValue(const R& record);

// Writes a record into a script map: each field converted and stored under its name.
template <class R>
class ValueFieldSetter {
public:
    ValueFieldSetter(value& target, const R& source) : m_target(target), m_source(source) {}

    void run() { runFields(std::make_index_sequence<boost::fusion::result_of::size<R>::value>()); }

    template <class F>
    void assignSequenceOrValue(const char* name, const F& field) {
        if constexpr (is_optional<F>::value) {
            if (field) assignSequenceOrValue(name, *field);  // an empty optional is left out
        } else {
            m_target.set_item(name, fieldValue(field));
        }
    }

    // A list with no element is stored as an undefined member, not as an empty array.
    template <class E>
    void setValue(const char* name, const std::vector<E>& list) {
        value array;
        for (size_t i = 0; i < list.size(); ++i) array.set_item(i, fieldValue(list[i]));
        m_target.set_item(name, array);
    }

private:
    template <size_t... I>
    void runFields(std::index_sequence<I...>) {
        (field<I>(), ...);
    }

    template <size_t I>
    void field() {
        const char* name = boost::fusion::extension::struct_member_name<R, I>::call();
        const auto& f = boost::fusion::at_c<I>(m_source);
        using F = std::decay_t<decltype(f)>;
        if constexpr (is_vector<F>::value) {
            setValue(name, f);
        } else {
            assignSequenceOrValue(name, f);
        }
    }

    template <class F>
    static value fieldValue(const F& f) {
        if constexpr (std::is_same_v<F, std::string>) {
            return value(f);
        } else if constexpr (std::is_same_v<F, bool>) {
            return value(f);
        } else if constexpr (std::is_same_v<F, int>) {
            return value(f);
        } else if constexpr (std::is_same_v<F, unsigned int>) {
            // Beyond the kit's 32-bit integer an unsigned value goes as a 64-bit one, so it keeps its sign.
            if (f > 2147483647u) return value::make_int64(static_cast<int64_t>(f));
            return value(static_cast<int>(f));
        } else if constexpr (std::is_same_v<F, std::filesystem::path>) {
            return value(f.string());
        } else if constexpr (is_record_v<F>) {
            return toValue(f);
        } else {
            // Enumerations and every other type: that type's script converter.
            return setter(f);
        }
    }

    value& m_target;
    const R& m_source;
};

template <class R>
value toValue(const R& record) {
    value v;
    ValueFieldSetter<R>(v, record).run();
    return v;
}

// Reads a record from a script map. The record keeps its default for every member that is missing or wrongly
// typed; nothing throws.
template <class R>
class ValueFieldParser {
public:
    ValueFieldParser(const value& source, R& target) : m_source(source), m_target(target) {}

    void run() { runFields(std::make_index_sequence<boost::fusion::result_of::size<R>::value>()); }

    template <class F>
    static void assignValue(F& field, const value& member) {
        if constexpr (is_optional<F>::value) {
            if (member.is_undefined() || member.is_null()) return;
            typename F::value_type inner{};
            assignValue(inner, member);
            field = std::move(inner);
        } else if constexpr (std::is_same_v<F, std::string>) {
            getter(member, &field);
        } else if constexpr (std::is_same_v<F, bool>) {
            int i = 0;
            field = ValueIntData(&member, &i) == HV_OK && i != 0;
        } else if constexpr (std::is_integral_v<F>) {
            int i = 0;
            if (ValueIntData(&member, &i) != HV_OK) i = 0;
            field = static_cast<F>(i);
        } else if constexpr (std::is_enum_v<F>) {
            if constexpr (requires { getter(member, &field); }) {
                if (member.is_string()) {
                    getter(member, &field);
                    return;
                }
            }
            int i = 0;
            if (ValueIntData(&member, &i) != HV_OK) i = 0;
            field = static_cast<F>(i);
        } else if constexpr (is_vector<F>::value) {
            field.clear();
            if (!member.is_array()) return;
            for (size_t i = 0; i < member.length(); ++i) {
                typename F::value_type element{};
                assignValue(element, member.get_item(i));
                field.push_back(std::move(element));
            }
        } else if constexpr (is_record_v<F>) {
            ValueFieldParser<F>(member, field).run();
        } else {
            getter(member, &field);
        }
    }

private:
    template <size_t... I>
    void runFields(std::index_sequence<I...>) {
        (field<I>(), ...);
    }

    template <size_t I>
    void field() {
        const char* name = boost::fusion::extension::struct_member_name<R, I>::call();
        assignValue(boost::fusion::at_c<I>(m_target), m_source.get_item(name));
    }

    const value& m_source;
    R& m_target;
};

template <class R>
R fromValue(const value& v) {
    R record{};
    ValueFieldParser<R>(v, record).run();
    return record;
}

}  // namespace sciter::serialization

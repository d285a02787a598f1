#pragma once

// Reads records from RapidJSON values field by field, by the names and order their Boost.Fusion adaptation
// declares. Strict about types, lenient about presence: an absent member or null keeps the field's value, a member
// of the wrong type aborts the read with an exception that names it.
#include <rapidjson/document.h>
#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/fusion/include/at_c.hpp>
#include <boost/fusion/include/is_sequence.hpp>
#include <boost/fusion/include/size.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace web::serialization {

// The failure of a read; the message names the failing key.
class exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
inline constexpr bool is_record_v = boost::fusion::traits::is_sequence<T>::value;

// A record type whose readers refuse a value other than an object, null or a boolean where the record is expected
// (the default reads any such value as an empty object). Specialise to true_type before the first read.
template <class T>
struct rejects_non_object : std::false_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

inline exception notAString(const char* key) { return exception(std::string("\"") + key + "\" is not a string "); }
inline exception wrongType(const char* key) { return exception(std::string("\"") + key + "\" is wrong type"); }

// The first member named exactly `key`; members are scanned in order, no index is built.
inline const rapidjson::Value* findMember(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const size_t length = std::strlen(key);
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        if (it->name.GetStringLength() == length && std::memcmp(it->name.GetString(), key, length) == 0)
            return &it->value;
    }
    return nullptr;
}

template <class T>
class JsonFieldParser {
public:
    JsonFieldParser(const rapidjson::Value& json, T& record) : m_json(json), m_record(record) {}

    // Reads field N of the record's sequence.
    template <class N>
    void operator()(N) const {
        constexpr int index = N::value;
        const char* key = boost::fusion::extension::struct_member_name<T, index>::call();
        const rapidjson::Value* member = findMember(m_json, key);
        if (member == nullptr) return;
        auto& field = boost::fusion::at_c<index>(m_record);
        using F = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<F, std::string> || std::is_same_v<F, std::filesystem::path>) {
            assignValue(field, *member, key);
        } else if constexpr (is_vector<F>::value) {
            AssignVectorOrValue<F>::assign(field, *member, key);
        } else {
            AssignSequenceOrValue<F>::assign(field, *member, key);
        }
    }

    // Reads every field in declared order. A value that is not an object reads as an empty one: the record keeps
    // its defaults.
    void readAll() const { readAllImpl(std::make_index_sequence<boost::fusion::result_of::size<T>::value>()); }

    static void assignValue(std::string& field, const rapidjson::Value& value, const char* key) {
        if (value.IsNull()) return;
        if (value.IsString()) {
            field.assign(value.GetString());  // up to the first zero byte
            return;
        }
        if (value.IsUint64()) {
            char digits[24];
            auto result = std::to_chars(digits, digits + sizeof(digits), value.GetUint64());
            field.assign(digits, result.ptr);
            return;
        }
        throw notAString(key);
    }

    static void assignValue(std::filesystem::path& field, const rapidjson::Value& value, const char* key) {
        if (value.IsNull()) return;
        if (!value.IsString()) throw notAString(key);
        field = std::filesystem::path(std::string(value.GetString()));
    }

    template <class F, class Enable = void>
    struct AssignSequenceOrValue;

    template <class F>
    struct AssignVectorOrValue {
        static void assign(F& field, const rapidjson::Value& value, const char* key) {
            if (!value.IsArray()) return;  // not a list: ignored, the field keeps its content
            using E = typename F::value_type;
            field.reserve(field.size() + value.Size());
            for (const auto& item : value.GetArray()) {
                E element{};
                assignElement(element, item, key);
                field.push_back(std::move(element));
            }
        }
    };

private:
    template <class E>
    static void assignElement(E& element, const rapidjson::Value& item, const char* key) {
        if constexpr (std::is_same_v<E, std::string> || std::is_same_v<E, std::filesystem::path>) {
            assignValue(element, item, key);
        } else {
            AssignSequenceOrValue<E>::assign(element, item, key);
        }
    }

    template <size_t... I>
    void readAllImpl(std::index_sequence<I...>) const {
        (operator()(std::integral_constant<int, static_cast<int>(I)>()), ...);
    }

    const rapidjson::Value& m_json;
    T& m_record;
};

// Reads a whole record from a JSON value.
template <class R>
void readRecord(const rapidjson::Value& json, R& record) {
    JsonFieldParser<R>(json, record).readAll();
}

template <class T>
template <class F, class Enable>
struct JsonFieldParser<T>::AssignSequenceOrValue {
    static void assign(F& field, const rapidjson::Value& value, const char* key) {
        if (value.IsNull()) return;
        if constexpr (std::is_same_v<F, bool>) {
            if (!value.IsBool()) throw wrongType(key);
            field = value.GetBool();
        } else if constexpr (std::is_same_v<F, int>) {
            if (!value.IsInt()) throw wrongType(key);
            field = value.GetInt();
        } else if constexpr (std::is_same_v<F, unsigned int>) {
            if (!value.IsUint()) throw wrongType(key);
            field = value.GetUint();
        } else if constexpr (std::is_same_v<F, float>) {
            // Only a number written with a fraction or an exponent (RapidJSON keeps those, and integers beyond
            // 64 bits, as doubles); 2 is refused, 2.0 taken.
            if (!value.IsDouble()) throw wrongType(key);
            const double d = value.GetDouble();
            if (!(d >= -3.4028234e38 && d <= 3.4028234e38)) throw wrongType(key);
            field = static_cast<float>(d);
        } else if constexpr (is_record_v<F>) {
            if constexpr (rejects_non_object<F>::value) {
                if (!value.IsObject() && !value.IsBool()) throw wrongType(key);
            }
            readRecord(value, field);
        } else {
            static_assert(sizeof(F) == 0, "field kind not supported by the JSON mapping");
        }
    }
};

}  // namespace web::serialization

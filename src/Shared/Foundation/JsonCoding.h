#pragma once

// Strict and tolerant JSON decoding over nlohmann-json, shared by every record.
//
// Strict (wire records): a missing, null or mistyped required key fails the record with a
// DecodingError naming the path; optional keys absent or null mean "no value" and are left
// out when encoding; a fraction where an integer is required fails.
// Tolerant (documents, settings): a key that is missing or fails keeps the field's default.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonInstances.h"
#include "Shared/Foundation/SharedVector.h"

namespace qv::json {

using Json = nlohmann::json;

class DecodingError : public Err {
 public:
  DecodingError(std::string path, std::string problem);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

  // Called while the error travels outwards, so the path reads from the root.
  void prependKey(std::string_view key);
  void prependIndex(std::size_t index);

 private:
  void rebuild();
  std::string path_;
  std::string problem_;
  std::string message_;
};

// Parses text into a value; malformed text, or containers nested more than 128 deep, fail
// with a DecodingError at the root. The one reader of outside JSON.
Json parse(std::string_view text);

// Writes compact JSON text; invalid UTF-8 in strings is replaced, never thrown.
std::string dump(const Json& value);

// Name of a value's JSON type, for error texts ("string", "number", ...).
std::string typeName(const Json& value);

// ---- strict decoding of one value -------------------------------------------------------

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsVector<SharedVector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
void decode(const Json& j, T& out);

namespace detail {

[[noreturn]] void typeMismatch(const Json& j, const char* expected);
std::int64_t decodeInt64(const Json& j);
// A whole number (times in milliseconds, for one) is written without a fraction, "1700000000000"
// rather than "1700000000000.0"; readers of Double fields take either.
Json encodeDouble(double value);

}  // namespace detail

template <class T>
void decode(const Json& j, T& out) {
  if constexpr (std::is_same_v<T, Json>) {
    out = j;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) detail::typeMismatch(j, "a string");
    out = j.template get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) detail::typeMismatch(j, "a Boolean");
    out = j.template get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    std::int64_t v = detail::decodeInt64(j);
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
      throw DecodingError("", "is out of range");
    }
    out = static_cast<T>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) detail::typeMismatch(j, "a number");
    out = j.template get<T>();
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
    } else {
      typename T::value_type v{};
      decode(j, v);
      out = std::move(v);
    }
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) detail::typeMismatch(j, "an array");
    T result;
    result.reserve(j.size());
    std::size_t i = 0;
    for (const auto& item : j) {
      typename T::value_type v{};
      try {
        decode(item, v);
      } catch (DecodingError& e) {
        e.prependIndex(i);
        throw;
      }
      result.push_back(std::move(v));
      ++i;
    }
    out = std::move(result);
  } else if constexpr (IsStringMap<T>::value) {
    if (!j.is_object()) detail::typeMismatch(j, "an object");
    T result;
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type v{};
      try {
        decode(it.value(), v);
      } catch (DecodingError& e) {
        e.prependKey(it.key());
        throw;
      }
      result.emplace(it.key(), std::move(v));
    }
    out = std::move(result);
  } else {
    // A record: its own from_json, found by argument-dependent lookup.
    from_json(j, out);
  }
}

template <class T>
T decodeAs(const Json& j) {
  T v{};
  decode(j, v);
  return v;
}

// Parses text and decodes it strictly as T.
template <class T>
T decodeText(std::string_view text) {
  return decodeAs<T>(parse(text));
}

// ---- enumerations by name ----------------------------------------------------------------

// The value whose name text is, where names holds each value's name at its index.
template <class E>
constexpr std::optional<E> findName(std::span<const std::string_view> names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// An enumeration's JSON names, each value's at its index: one table writes and reads it.
template <class E, std::size_t N>
struct EnumNames {
  std::array<std::string_view, N> names;

  // The names are literals, so data() ends in a NUL for callers that want a C string. A value
  // outside the enumeration (a cast of a bad number) has the empty name.
  constexpr std::string_view operator[](E value) const {
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : std::string_view("");
  }
  constexpr std::optional<E> find(std::string_view text) const { return findName<E>(names, text); }
};

// What a reader says of a text that names no value: the problem alone, or followed by the text.
struct UnknownName {
  enum class Quote { none, parenthesized, bare };
  std::string_view problem;  // "is not a link mode"
  Quote quote = Quote::none;

  constexpr UnknownName(const char* p, Quote q = Quote::none) : problem(p), quote(q) {}
  constexpr UnknownName(std::string_view p, Quote q = Quote::none) : problem(p), quote(q) {}
  std::string describe(std::string_view text) const;
};

// Reads a name of names; a non-string fails as any string does, another text as unknown says.
template <class E>
E decodeName(const Json& j, std::span<const std::string_view> names, const UnknownName& unknown) {
  const std::string text = decodeAs<std::string>(j);
  if (auto value = findName<E>(names, text)) return *value;
  throw DecodingError("", unknown.describe(text));
}
template <class E, std::size_t N>
E decodeName(const Json& j, const EnumNames<E, N>& table, const UnknownName& unknown) {
  return decodeName<E>(j, table.names, unknown);
}

// ---- reading the keys of one object -----------------------------------------------------

enum class Presence { absent, null, present };

class Reader {
 public:
  // Fails unless j is an object.
  explicit Reader(const Json& j);

  const Json& json() const { return j_; }
  Presence presence(std::string_view key) const;
  bool has(std::string_view key) const { return presence(key) == Presence::present; }
  const Json* find(std::string_view key) const;

  // Required: present, not null, of the right type.
  template <class T>
  void req(std::string_view key, T& out) const {
    const Json* v = find(key);
    if (!v) throw DecodingError(std::string(key), "is missing");
    if (v->is_null()) throw DecodingError(std::string(key), "is null");
    decodeAt(key, *v, out);
  }

  template <class T>
  T req(std::string_view key) const {
    T v{};
    req(key, v);
    return v;
  }

  // Optional: absent or null mean no value.
  template <class T>
  void opt(std::string_view key, std::optional<T>& out) const {
    const Json* v = find(key);
    if (!v || v->is_null()) {
      out.reset();
      return;
    }
    T value{};
    decodeAt(key, *v, value);
    out = std::move(value);
  }

  template <class T>
  std::optional<T> opt(std::string_view key) const {
    std::optional<T> v;
    opt(key, v);
    return v;
  }

  // Tolerant: out keeps its value (the default) when the key is missing, null or fails.
  // Returns whether the key was taken.
  template <class T>
  bool tol(std::string_view key, T& out) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return false;
    try {
      T value{};
      decode(*v, value);
      out = std::move(value);
      return true;
    } catch (const DecodingError&) {
      return false;
    } catch (const nlohmann::json::exception&) {
      return false;
    }
  }

 private:
  template <class T>
  static void decodeAt(std::string_view key, const Json& v, T& out) {
    try {
      decode(v, out);
    } catch (DecodingError& e) {
      e.prependKey(key);
      throw;
    }
  }

  const Json& j_;
};

// ---- writing the keys of one object -----------------------------------------------------

template <class T>
Json encode(const T& value);

class Writer {
 public:
  explicit Writer(Json& j);

  template <class T>
  void put(std::string_view key, const T& value) {
    j_[std::string(key)] = encode(value);
  }

  // Left out when there is no value; never written as null.
  template <class T>
  void opt(std::string_view key, const std::optional<T>& value) {
    if (value) put(key, *value);
  }

  // Written only when true.
  void flag(std::string_view key, bool value) {
    if (value) j_[std::string(key)] = true;
  }

 private:
  Json& j_;
};

template <class T>
Json encode(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return value ? encode(*value) : Json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    Json arr = Json::array();
    for (const auto& item : value) arr.push_back(encode(item));
    return arr;
  } else if constexpr (IsStringMap<T>::value) {
    Json obj = Json::object();
    for (const auto& [k, v] : value) obj[k] = encode(v);
    return obj;
  } else if constexpr (std::is_floating_point_v<T>) {
    return detail::encodeDouble(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else {
    // Into a built value, not through a constructor: a to_json that throws would leak the
    // half-built object a constructor leaves behind.
    Json j;
    nlohmann::adl_serializer<T>::to_json(j, value);
    return j;
  }
}

}  // namespace qv::json

// Declares a record's to_json and from_json, in the record's own namespace for
// argument-dependent lookup; QV_JSON_CODING or a written pair defines them in its .cpp.
#define QV_JSON_DECLARE(Type)                       \
  void to_json(::qv::json::Json& j, const Type& v); \
  void from_json(const ::qv::json::Json& j, Type& v)

#pragma once

// One description of a record's fields, one line per field, read by one encoder and one
// decoder. In the record's .cpp:
//
//   QV_JSON_CODING(Venue,
//       opt("name", &R::name),
//       req("room", &R::room))
//
// defines to_json and from_json for Venue (QV_JSON_ENCODING or QV_JSON_DECODING for a record
// coded one way; QV_JSON_FRESH_CODING for a record read into a fresh default and handed over
// whole); the record's header declares the pair with QV_JSON_DECLARE(Venue). A field names its
// JSON key, its member and its rule; a coding may follow for a member whose JSON form is not
// its plain one (dates, Base64 bytes, enumeration names). Keys are written in the table's
// order, which the sorted object map makes irrelevant to the bytes; errors name the path from
// the root.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Shared/Foundation/JsonCoding.h"

namespace qv::json {

// How one key is read and written. An optional member with no value is always left out.
enum class Rule {
  required,   // strict: missing or null fails; always written
  optional,   // absent or null is no value
  present,    // the key must be there but may be null (a raw JSON member); always written
  defaulted,  // absent or null keeps the member's default; a value of the wrong type fails
  tolerant,   // missing, null or unreadable keeps the member's default; a coding's
              // rejected(key), where it has one, hears of an unreadable value
  flag,       // a Boolean read like defaulted, written only when true
};

// Writing failed at a field: its value has no JSON form.
class EncodingError : public Err {
 public:
  explicit EncodingError(std::string problem);
  const char* what() const noexcept override { return message_.c_str(); }
  // The key of the field whose value failed, innermost first.
  const std::string& field() const { return field_; }
  const std::string& problem() const { return problem_; }
  void setField(std::string_view key);

 private:
  std::string field_;
  std::string problem_;
  std::string message_;
};

// The plain coding: encode() and decode(), and so a record's own to_json and from_json.
struct Plain {
  template <class T>
  Json write(const T& value) const {
    return encode(value);
  }
  template <class T>
  void read(const Json& j, T& out) const {
    decode(j, out);
  }
};

// A number that must be finite to be written.
struct Finite {
  Json write(double value) const;
  void read(const Json& j, double& out) const { decode(j, out); }
};

// A number that must be a JSON integer, for peers that tell 5 from 5.0; one beyond 64 bits fails.
struct Integer {
  Json write(std::int64_t value) const { return Json(value); }
  void read(const Json& j, std::int64_t& out) const;
};

// A number always written in JSON's floating-point form, 5 as 5.0, for peers that read it so.
struct Fractional {
  Json write(double value) const { return Json(value); }
  void read(const Json& j, double& out) const { decode(j, out); }
};

// An enumeration written as the name at its index; any other text fails as problem says.
template <class E>
struct Named {
  std::span<const std::string_view> names;
  UnknownName problem;  // "is not a known alert kind"

  Json write(E value) const { return Json(std::string(names[static_cast<std::size_t>(value)])); }
  void read(const Json& j, E& out) const { out = decodeName<E>(j, names, problem); }
};

// Bytes written as Base64 text; text that is not Base64 fails.
struct Base64Bytes {
  Json write(const std::string& bytes) const;
  void read(const Json& j, std::string& out) const;
};

template <class R, class M, class C>
struct Field {
  std::string_view key;
  M R::*member;
  Rule rule;
  C coding;
};

// A key whose value is always the same text: a message's "type".
struct Tag {
  std::string_view key;
  std::string_view value;
};

// The field helpers a table is written with (QV_JSON_FIELDS brings them into scope).
namespace field {

using json::Base64Bytes;
using json::Finite;
using json::Fractional;
using json::Integer;
using json::Named;
using json::Plain;

// Codes a member by an enumeration's name table.
template <class E, std::size_t N>
constexpr Named<E> named(const EnumNames<E, N>& table, UnknownName problem) {
  return {table.names, problem};
}

template <class R, class M, class C = Plain>
constexpr Field<R, M, C> req(std::string_view key, M R::*member, C coding = {}) {
  static_assert(!IsOptional<M>::value, "a required field's member always has a value");
  return {key, member, Rule::required, coding};
}
template <class R, class M, class C = Plain>
constexpr Field<R, M, C> opt(std::string_view key, M R::*member, C coding = {}) {
  static_assert(IsOptional<M>::value, "an optional field's member is a std::optional");
  return {key, member, Rule::optional, coding};
}
template <class R, class M, class C = Plain>
constexpr Field<R, M, C> present(std::string_view key, M R::*member, C coding = {}) {
  return {key, member, Rule::present, coding};
}
template <class R, class M, class C = Plain>
constexpr Field<R, M, C> def(std::string_view key, M R::*member, C coding = {}) {
  return {key, member, Rule::defaulted, coding};
}
template <class R, class M, class C = Plain>
constexpr Field<R, M, C> tol(std::string_view key, M R::*member, C coding = {}) {
  return {key, member, Rule::tolerant, coding};
}
constexpr Tag tag(std::string_view key, std::string_view value) { return {key, value}; }
template <class R>
constexpr Field<R, bool, Plain> flag(std::string_view key, bool R::*member) {
  return {key, member, Rule::flag, {}};
}

}  // namespace field

namespace detail {

template <class M>
struct Inner {
  using type = M;
};
template <class T>
struct Inner<std::optional<T>> {
  using type = T;
};

// Decodes one present value through the field's coding; an optional member takes the inner value.
template <class M, class C>
void readValue(const Json& v, M& out, const C& coding) {
  if constexpr (IsOptional<M>::value && !std::is_same_v<C, Plain>) {
    typename M::value_type value{};
    coding.read(v, value);
    out = std::move(value);
  } else {
    coding.read(v, out);
  }
}

template <class M, class C>
void readAt(std::string_view key, const Json& v, M& out, const C& coding) {
  try {
    readValue(v, out, coding);
  } catch (DecodingError& e) {
    e.prependKey(key);
    throw;
  }
}

template <class C>
void noteRejected(const C& coding, std::string_view key) {
  if constexpr (requires { coding.rejected(key); }) coding.rejected(key);
}

template <class R, class M, class C>
void readField(const Reader& r, R& record, const Field<R, M, C>& f) {
  M& out = record.*(f.member);
  const Json* v = r.find(f.key);
  const bool missing = !v || (v->is_null() && f.rule != Rule::present);
  switch (f.rule) {
    case Rule::required:
      if (!v) throw DecodingError(std::string(f.key), "is missing");
      if (v->is_null()) throw DecodingError(std::string(f.key), "is null");
      break;
    case Rule::present:
      if (!v) throw DecodingError(std::string(f.key), "is missing");
      break;
    case Rule::optional:
      if (missing) {
        if constexpr (IsOptional<M>::value) out.reset();
        return;
      }
      break;
    case Rule::defaulted:
    case Rule::flag:
      if (missing) return;
      break;
    case Rule::tolerant:
      if (missing) return;
      try {
        M value{};
        readValue(*v, value, f.coding);
        out = std::move(value);
      } catch (const DecodingError&) {
        noteRejected(f.coding, f.key);
      } catch (const nlohmann::json::exception&) {
        noteRejected(f.coding, f.key);
      }
      return;
  }
  readAt(f.key, *v, out, f.coding);
}

template <class R, class M, class C>
void writeField(Json& j, const R& record, const Field<R, M, C>& f) {
  const M& value = record.*(f.member);
  try {
    if constexpr (IsOptional<M>::value) {
      if (value) j[std::string(f.key)] = f.coding.write(*value);
    } else {
      if constexpr (std::is_same_v<M, bool>) {
        if (f.rule == Rule::flag && !value) return;
      }
      j[std::string(f.key)] = f.coding.write(value);
    }
  } catch (EncodingError& e) {
    e.setField(f.key);
    throw;
  }
}

template <class R>
void readField(const Reader& r, R&, const Tag& t) {
  const Json* v = r.find(t.key);
  if (!v) throw DecodingError(std::string(t.key), "is missing");
  if (!v->is_string() || v->get_ref<const std::string&>() != t.value) {
    throw DecodingError(std::string(t.key), "is not \"" + std::string(t.value) + "\"");
  }
}

template <class R>
void writeField(Json& j, const R&, const Tag& t) {
  j[std::string(t.key)] = std::string(t.value);
}

}  // namespace detail

// Writes every field of the table into j, which becomes an object.
template <class R, class Table>
void writeFields(Json& j, const R& record, const Table& table) {
  j = Json::object();
  std::apply([&](const auto&... f) { (detail::writeField(j, record, f), ...); }, table);
}

// Reads every field of the table from j, which must be an object; unknown keys are ignored.
template <class R, class Table>
void readFields(const Json& j, R& record, const Table& table) {
  const Reader r(j);
  std::apply([&](const auto&... f) { (detail::readField(r, record, f), ...); }, table);
}

// Reads only the table's field at key: a default that follows another field's value reads that
// field first, then the whole table.
template <class R, class Table>
void readOneField(const Json& j, R& record, const Table& table, std::string_view key) {
  const Reader r(j);
  std::apply([&](const auto&... f) { ((f.key == key ? detail::readField(r, record, f) : void()), ...); }, table);
}

// The "error" text of a web service's JSON error body, an object; nothing where the key is
// absent or holds no text.
std::optional<std::string> errorText(const Json& object);

}  // namespace qv::json

// The field table of Type; the fields name members as &R::member.
#define QV_JSON_FIELDS(Type, ...)                                      \
  [[maybe_unused]] static constexpr auto qvJsonFields(const Type*) {  \
    using R [[maybe_unused]] = Type;                                   \
    using namespace ::qv::json::field;                                 \
    return std::tuple{__VA_ARGS__};                                    \
  }

#define QV_JSON_ENCODER(Type)                                                      \
  void to_json(::qv::json::Json& j, const Type& v) {                               \
    ::qv::json::writeFields(j, v, qvJsonFields(static_cast<const Type*>(nullptr))); \
  }

#define QV_JSON_DECODER(Type)                                                     \
  void from_json(const ::qv::json::Json& j, Type& v) {                            \
    ::qv::json::readFields(j, v, qvJsonFields(static_cast<const Type*>(nullptr))); \
  }

// Reads into a fresh default record, whose members are the fallbacks, and replaces v only when
// every field has read.
#define QV_JSON_FRESH_DECODER(Type)                                                   \
  void from_json(const ::qv::json::Json& j, Type& v) {                                \
    Type fresh{};                                                                     \
    ::qv::json::readFields(j, fresh, qvJsonFields(static_cast<const Type*>(nullptr))); \
    v = std::move(fresh);                                                             \
  }

// Fields, encoder and decoder of Type.
#define QV_JSON_CODING(Type, ...) \
  QV_JSON_FIELDS(Type, __VA_ARGS__) \
  QV_JSON_ENCODER(Type)             \
  QV_JSON_DECODER(Type)

// Fields and encoder of Type, for a record only written.
#define QV_JSON_ENCODING(Type, ...) \
  QV_JSON_FIELDS(Type, __VA_ARGS__) \
  QV_JSON_ENCODER(Type)

// Fields and decoder of Type, for a record only read.
#define QV_JSON_DECODING(Type, ...) \
  QV_JSON_FIELDS(Type, __VA_ARGS__) \
  QV_JSON_DECODER(Type)

// Fields, encoder and the fresh-record decoder of Type.
#define QV_JSON_FRESH_CODING(Type, ...) \
  QV_JSON_FIELDS(Type, __VA_ARGS__)     \
  QV_JSON_ENCODER(Type)                 \
  QV_JSON_FRESH_DECODER(Type)

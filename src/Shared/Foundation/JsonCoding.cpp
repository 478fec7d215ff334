/*
 * Holds the untemplated half of JSON decoding and encoding: parsing, number conversion, error
 * texts and keyed access to one object. Text passes the nesting check before the parser sees it,
 * and the parser's own exceptions become DecodingError, so callers of parse() handle one type for
 * bad text. An error starts with an empty or one-key path, and each enclosing level prepends its
 * key or index while rethrowing.
 */
#include "Shared/Foundation/JsonCoding.h"

namespace qv::json {

DecodingError::DecodingError(std::string path, std::string problem)
    : Err("The data could not be read."), path_(std::move(path)), problem_(std::move(problem)) {
  rebuild();
}

std::string UnknownName::describe(std::string_view text) const {
  std::string out(problem);
  switch (quote) {
    case Quote::none:
      break;
    case Quote::parenthesized:
      out += " (\"";
      out += text;
      out += "\")";
      break;
    case Quote::bare:
      out += " \"";
      out += text;
      out += '"';
      break;
  }
  return out;
}

// A dot separates two keys, but none stands before an index: "name" under index 2 of "rooms" grows
// from "name" to "[2].name" to "rooms[2].name".
void DecodingError::prependKey(std::string_view key) {
  std::string k(key);
  path_ = path_.empty() ? k : (path_.front() == '[' ? k + path_ : k + "." + path_);
  rebuild();
}

void DecodingError::prependIndex(std::size_t index) {
  std::string i = "[";
  i += std::to_string(index);
  i += ']';
  path_ = path_.empty() ? i : (path_.front() == '[' ? i + path_ : i + "." + path_);
  rebuild();
}

// The message is stored, not built on demand, because what() hands out a pointer into it; each
// change of path_ must therefore end here.
void DecodingError::rebuild() {
  message_ = path_.empty() ? "The data could not be read: the value " + problem_ + "."
                           : "The data could not be read: \"" + path_ + "\" " + problem_ + ".";
}

namespace {

// Containers may nest this deep; deeper text is refused before it is parsed, so nothing that
// walks a parsed value recursively can run out of stack on outside input.
constexpr int maxNesting = 128;

// Counts brackets in one pass without recursion. Brackets inside strings do not count, and
// mismatched ones are left for the parser to refuse.
void checkNesting(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxNesting) throw DecodingError("", "is nested more than 128 levels deep");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

}  // namespace

Json parse(std::string_view text) {
  checkNesting(text);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    // A syntax error, and also a number too large for a double (out_of_range 406).
    throw DecodingError("", "is not valid JSON");
  }
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a Boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

namespace detail {

void typeMismatch(const Json& j, const char* expected) {
  throw DecodingError("", std::string("is ") + typeName(j) + " where " + expected + " is expected");
}

std::int64_t decodeInt64(const Json& j) {
  // is_number_integer() is also true for unsigned values, which need the range check below before
  // the cast.
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw DecodingError("", "is out of range");
    }
    return static_cast<std::int64_t>(u);
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    // A whole number written as 5.0 or 1e3 is taken, as 5 or 1000; 1.5 fails.
    if (!std::isfinite(d) || std::trunc(d) != d) throw DecodingError("", "is a fraction where a whole number is expected");
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) throw DecodingError("", "is out of range");
    return static_cast<std::int64_t>(d);
  }
  typeMismatch(j, "a whole number");
}

Json encodeDouble(double value) {
  // Below 2^53 every whole double is exactly an integer.
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9007199254740992.0) {
    // Negative zero stays a double, since an integer would lose its sign.
    if (value == 0 && std::signbit(value)) return Json(value);
    return Json(static_cast<std::int64_t>(value));
  }
  return Json(value);
}

}  // namespace detail

Reader::Reader(const Json& j) : j_(j) {
  if (!j.is_object()) detail::typeMismatch(j, "an object");
}

// The pointer leads into the object given to the constructor, which the Reader refers to without
// copying; it must outlive both. A key holding null is found, so callers test for null themselves.
const Json* Reader::find(std::string_view key) const {
  auto it = j_.find(key);
  return it == j_.end() ? nullptr : &*it;
}

Presence Reader::presence(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return Presence::absent;
  return v->is_null() ? Presence::null : Presence::present;
}

Writer::Writer(Json& j) : j_(j) {
  // Keys of an existing object are kept; a value of another type, null included, is replaced by an
  // empty object.
  if (!j_.is_object()) j_ = Json::object();
}

}  // namespace qv::json

// The one definition of what every other unit declares extern.
QV_JSON_INSTANCES()

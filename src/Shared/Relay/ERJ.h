#pragma once

// The relay's JSON value. It behaves like a JavaScript runtime's JSON: objects keep JavaScript
// property order (array-index keys first, ascending, then the rest in insertion order), numbers
// are doubles, and a missing member is "absent" (a null pointer), distinct from JSON null.
//
//   ERJ msg = ERJ::o({{"type", "toast"}, {"kind", "error"}, {"message", text},
//                     {"uid", maybeUid /* std::nullopt leaves the key out */}, {"ref", nullptr}});
//   if (const ERJ* t = incoming["type"]; t && t->string() == "ping") ...
//   std::string name = erClean(incoming["name"], 40);   // ERJSCoercions.h

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qv::relay {

class ERJ;

// The array index a key stands for: "0", or 1-9 followed by digits, at most 4294967294.
std::optional<std::uint32_t> erArrayIndex(std::string_view key);

// An object with JavaScript key order. Members are kept in key order in one vector, so walking
// an object (writing it, comparing it) touches no hash table; lookups of larger objects go
// through an open-addressing table of member positions that holds no copies of the keys.
class ERObj {
 public:
  using Member = std::pair<std::string, ERJ>;

  ERObj() noexcept;
  ERObj(const ERObj& other);
  ERObj(ERObj&& other) noexcept;
  ERObj& operator=(const ERObj& other);
  ERObj& operator=(ERObj&& other) noexcept;
  ~ERObj();

  // Replaces the value of an existing key in place; otherwise inserts the key by key order.
  void set(std::string_view key, ERJ value);
  void set(std::string&& key, ERJ value);
  void set(const char* key, ERJ value);

  // The object that setting each pair in turn gives, built in O(n log n): a text full of
  // descending index keys must not make the parser quadratic.
  static ERObj fromPairs(std::vector<Member>&& pairs);

  // The member's value, or null when the key is absent.
  const ERJ* operator[](std::string_view key) const;
  ERJ* find(std::string_view key);

  // Members in key order.
  const std::vector<Member>& entries() const { return members_; }
  auto keys() const;
  auto values() const;

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  // How many keys at the front are array indices.
  std::size_t indexCount() const { return indexCount_; }
  void reserve(std::size_t n);

  // Same keys in the same order, values equal key by key.
  friend bool operator==(const ERObj& a, const ERObj& b);

 private:
  std::ptrdiff_t position(std::string_view key) const;
  ERJ* insertNew(std::string&& key, ERJ&& value, std::optional<std::uint32_t> index);
  void rebuildTable(std::size_t capacity);
  void tableInsert(std::uint32_t position);

  std::vector<Member> members_;
  // Open-addressing table of member positions (+1; 0 is empty), present once the object grows.
  std::unique_ptr<std::uint32_t[]> table_;
  std::uint32_t tableMask_ = 0;
  std::uint32_t indexCount_ = 0;
};

struct ERNull {
  friend bool operator==(ERNull, ERNull) = default;
};

class ERJ {
 public:
  enum class Kind : std::uint8_t { Bool, Num, Str, Arr, Obj, Null };
  using Array = std::vector<ERJ>;

  // One (key, optional value) pair of ERJ::o.
  struct Field;

  ERJ() noexcept : v_(std::in_place_index<5>) {}
  ERJ(std::nullptr_t) noexcept : v_(std::in_place_index<5>) {}
  ERJ(ERNull) noexcept : v_(std::in_place_index<5>) {}
  ERJ(bool b) noexcept : v_(std::in_place_index<0>, b) {}
  // Any number type (characters excluded: 'a' is no number); stored as a double.
  template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
             !std::is_same_v<T, char32_t>)
  ERJ(T n) noexcept : v_(std::in_place_index<1>, static_cast<double>(n)) {}
  ERJ(std::string s) noexcept : v_(std::in_place_index<2>, std::move(s)) {}
  ERJ(std::string_view s) : v_(std::in_place_index<2>, s) {}
  ERJ(const char* s) : v_(std::in_place_index<2>, s) {}
  // No pointer turns silently into a boolean (an absent member is a null const ERJ*).
  template <class T>
  ERJ(const T*) = delete;
  ERJ(Array a) noexcept : v_(std::in_place_index<3>, std::move(a)) {}
  ERJ(ERObj o) noexcept : v_(std::in_place_index<4>, std::move(o)) {}

  // An object from pairs in the order given, leaving out every pair whose value is absent;
  // a repeated key takes the later value at its first place.
  static ERJ o(std::initializer_list<Field> fields);
  // An array of strings.
  template <class Range>
  static ERJ strs(const Range& texts) {
    Array a;
    if constexpr (std::ranges::sized_range<Range>) a.reserve(std::ranges::size(texts));
    for (const auto& t : texts) a.emplace_back(std::string(std::string_view(t)));
    return ERJ(std::move(a));
  }
  static ERJ strs(std::initializer_list<std::string_view> texts) {
    return strs<std::initializer_list<std::string_view>>(texts);
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isNum() const { return kind() == Kind::Num; }
  bool isStr() const { return kind() == Kind::Str; }
  bool isArr() const { return kind() == Kind::Arr; }
  bool isObj() const { return kind() == Kind::Obj; }
  bool isNull() const { return kind() == Kind::Null; }

  // The payload when the value is of that case, else none / null.
  std::optional<bool> boolean() const;
  std::optional<double> number() const;
  std::optional<std::string_view> string() const;
  const std::string* str() const { return std::get_if<std::string>(&v_); }
  const Array* arr() const { return std::get_if<Array>(&v_); }
  Array* arr() { return std::get_if<Array>(&v_); }
  const ERObj* obj() const { return std::get_if<ERObj>(&v_); }
  ERObj* obj() { return std::get_if<ERObj>(&v_); }

  // The member when this is an object holding the key, else null (absent).
  const ERJ* operator[](std::string_view key) const;

  // JavaScript truthiness; an absent value is falsy, like undefined.
  bool truthy() const;
  static bool truthy(const ERJ* value) { return value != nullptr && value->truthy(); }

  // Same case with equal contents: numbers by IEEE comparison, texts by canonical equivalence.
  friend bool operator==(const ERJ& a, const ERJ& b);

 private:
  // Alternatives in the order of Kind.
  std::variant<bool, double, std::string, Array, ERObj, ERNull> v_;
};

// The value is mutable so that ERJ::o can move it out of the initializer list instead of copying.
struct ERJ::Field {
  std::string_view key;
  mutable std::optional<ERJ> value;

  template <class T>
    requires std::is_constructible_v<std::optional<ERJ>, T&&>
  Field(std::string_view k, T&& v) : key(k), value(std::forward<T>(v)) {}
  // A member read from another value: copied when present, left out when absent.
  Field(std::string_view k, const ERJ* v) : key(k), value(v ? std::optional<ERJ>(*v) : std::nullopt) {}
};

// Canonical equivalence of two UTF-8 texts (equal after canonical decomposition).
bool erCanonicallyEqual(std::string_view a, std::string_view b);

// ---- ERObj members that need a complete ERJ ---------------------------------------------

inline ERObj::ERObj() noexcept = default;
inline ERObj::ERObj(ERObj&& other) noexcept = default;
inline ERObj& ERObj::operator=(ERObj&& other) noexcept = default;
inline ERObj::~ERObj() = default;

inline void ERObj::set(const char* key, ERJ value) { set(std::string_view(key), std::move(value)); }
inline auto ERObj::keys() const { return members_ | std::views::keys; }
inline auto ERObj::values() const { return members_ | std::views::values; }

}  // namespace qv::relay

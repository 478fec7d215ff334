#include "Shared/Relay/ERJ.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace qv::relay {

std::optional<std::uint32_t> erArrayIndex(std::string_view key) {
  if (key.empty() || key.size() > 10) return std::nullopt;
  if (key[0] == '0') {
    if (key.size() == 1) return 0;
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 4294967294ULL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// ---- ERObj -------------------------------------------------------------------------------

namespace {

// Objects up to this size are searched by a linear scan; beyond it a table is kept.
constexpr std::size_t kLinearLimit = 8;

std::size_t hashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Canonical array-index texts order numerically by length, then by text.
bool indexLess(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

ERObj::ERObj(const ERObj& other)
    : members_(other.members_), tableMask_(other.tableMask_), indexCount_(other.indexCount_) {
  if (other.table_) {
    std::size_t capacity = std::size_t(tableMask_) + 1;
    table_ = std::make_unique<std::uint32_t[]>(capacity);
    std::memcpy(table_.get(), other.table_.get(), capacity * sizeof(std::uint32_t));
  }
}

ERObj& ERObj::operator=(const ERObj& other) {
  if (this != &other) {
    ERObj copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void ERObj::reserve(std::size_t n) {
  members_.reserve(n);
  if (n > kLinearLimit && (!table_ || n * 2 > std::size_t(tableMask_) + 1)) rebuildTable(n);
}

std::ptrdiff_t ERObj::position(std::string_view key) const {
  if (!table_) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].first == key) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  std::size_t slot = hashKey(key) & tableMask_;
  while (std::uint32_t stored = table_[slot]) {
    if (members_[stored - 1].first == key) return static_cast<std::ptrdiff_t>(stored - 1);
    slot = (slot + 1) & tableMask_;
  }
  return -1;
}

void ERObj::rebuildTable(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  table_ = std::make_unique<std::uint32_t[]>(capacity);
  tableMask_ = static_cast<std::uint32_t>(capacity - 1);
  for (std::size_t i = 0; i < members_.size(); ++i) tableInsert(static_cast<std::uint32_t>(i));
}

void ERObj::tableInsert(std::uint32_t pos) {
  std::size_t slot = hashKey(members_[pos].first) & tableMask_;
  while (table_[slot]) slot = (slot + 1) & tableMask_;
  table_[slot] = pos + 1;
}

ERJ* ERObj::insertNew(std::string&& key, ERJ&& value, std::optional<std::uint32_t> index) {
  std::size_t pos = members_.size();
  if (index) {
    auto first = members_.begin();
    auto last = first + indexCount_;
    auto at = std::partition_point(first, last, [&](const Member& m) { return indexLess(m.first, key); });
    pos = static_cast<std::size_t>(at - first);
    ++indexCount_;
  }
  members_.emplace(members_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(key), std::move(value));

  if (table_ && members_.size() * 2 > std::size_t(tableMask_) + 1) {
    rebuildTable(members_.size());
  } else if (table_) {
    if (pos + 1 != members_.size()) {
      // Members behind the new one moved up by one place.
      for (std::size_t s = 0; s <= tableMask_; ++s) {
        if (table_[s] > pos) ++table_[s];
      }
    }
    tableInsert(static_cast<std::uint32_t>(pos));
  } else if (members_.size() > kLinearLimit) {
    rebuildTable(members_.size());
  }
  return &members_[pos].second;
}

void ERObj::set(std::string_view key, ERJ value) {
  std::ptrdiff_t at = position(key);
  if (at >= 0) {
    members_[static_cast<std::size_t>(at)].second = std::move(value);
    return;
  }
  insertNew(std::string(key), std::move(value), erArrayIndex(key));
}

void ERObj::set(std::string&& key, ERJ value) {
  std::ptrdiff_t at = position(key);
  if (at >= 0) {
    members_[static_cast<std::size_t>(at)].second = std::move(value);
    return;
  }
  auto index = erArrayIndex(key);
  insertNew(std::move(key), std::move(value), index);
}

ERObj ERObj::fromPairs(std::vector<Member>&& pairs) {
  ERObj obj;
  const std::size_t n = pairs.size();

  // Repeated keys: the later value goes to the first place, the later pair is dropped.
  std::vector<bool> dropped;
  std::size_t drops = 0;
  auto drop = [&](std::size_t first, std::size_t later) {
    if (dropped.empty()) dropped.assign(n, false);
    pairs[first].second = std::move(pairs[later].second);
    dropped[later] = true;
    ++drops;
  };
  if (n <= kLinearLimit) {
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if ((dropped.empty() || !dropped[j]) && pairs[j].first == pairs[i].first) {
          drop(j, i);
          break;
        }
      }
    }
  } else {
    std::size_t capacity = 16;
    while (capacity < n * 2) capacity *= 2;
    const std::size_t mask = capacity - 1;
    auto seen = std::make_unique<std::uint32_t[]>(capacity);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t slot = hashKey(pairs[i].first) & mask;
      bool repeated = false;
      while (std::uint32_t stored = seen[slot]) {
        if (pairs[stored - 1].first == pairs[i].first) {
          drop(stored - 1, i);
          repeated = true;
          break;
        }
        slot = (slot + 1) & mask;
      }
      if (!repeated) seen[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }
  auto isDropped = [&](std::size_t i) { return !dropped.empty() && dropped[i]; };

  // Index keys first in ascending order, then the rest in their order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> indexed;  // (index, pair position)
  for (std::size_t i = 0; i < n; ++i) {
    if (isDropped(i)) continue;
    if (auto index = erArrayIndex(pairs[i].first)) indexed.emplace_back(*index, static_cast<std::uint32_t>(i));
  }
  if (indexed.empty() && drops == 0) {
    // The usual message: already in order, so the pairs become the members as they are.
    obj.members_ = std::move(pairs);
  } else {
    std::sort(indexed.begin(), indexed.end());
    if (dropped.empty()) dropped.assign(n, false);
    obj.members_.reserve(n - drops);
    for (const auto& [index, i] : indexed) {
      obj.members_.push_back(std::move(pairs[i]));
      dropped[i] = true;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!dropped[i]) obj.members_.push_back(std::move(pairs[i]));
    }
    obj.indexCount_ = static_cast<std::uint32_t>(indexed.size());
  }
  if (obj.members_.size() > kLinearLimit) obj.rebuildTable(obj.members_.size());
  return obj;
}

const ERJ* ERObj::operator[](std::string_view key) const {
  std::ptrdiff_t at = position(key);
  return at >= 0 ? &members_[static_cast<std::size_t>(at)].second : nullptr;
}

ERJ* ERObj::find(std::string_view key) {
  std::ptrdiff_t at = position(key);
  return at >= 0 ? &members_[static_cast<std::size_t>(at)].second : nullptr;
}

bool operator==(const ERObj& a, const ERObj& b) {
  if (a.members_.size() != b.members_.size()) return false;
  for (std::size_t i = 0; i < a.members_.size(); ++i) {
    if (a.members_[i].first != b.members_[i].first) return false;
  }
  for (std::size_t i = 0; i < a.members_.size(); ++i) {
    if (!(a.members_[i].second == b.members_[i].second)) return false;
  }
  return true;
}

// ---- ERJ ---------------------------------------------------------------------------------

ERJ ERJ::o(std::initializer_list<Field> fields) {
  ERObj obj;
  obj.reserve(fields.size());
  for (const Field& f : fields) {
    if (f.value) obj.set(f.key, std::move(*f.value));
  }
  return ERJ(std::move(obj));
}

std::optional<bool> ERJ::boolean() const {
  if (const bool* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<double> ERJ::number() const {
  if (const double* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

std::optional<std::string_view> ERJ::string() const {
  if (const std::string* s = std::get_if<std::string>(&v_)) return std::string_view(*s);
  return std::nullopt;
}

const ERJ* ERJ::operator[](std::string_view key) const {
  const ERObj* o = obj();
  return o ? (*o)[key] : nullptr;
}

bool ERJ::truthy() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_);
    case Kind::Num: {
      double d = std::get<double>(v_);
      return d == d && d != 0;  // NaN and both zeros are falsy
    }
    case Kind::Str: return !std::get<std::string>(v_).empty();
    case Kind::Arr:
    case Kind::Obj: return true;
    case Kind::Null: return false;
  }
  return false;
}

bool operator==(const ERJ& a, const ERJ& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ERJ::Kind::Bool: return std::get<bool>(a.v_) == std::get<bool>(b.v_);
    case ERJ::Kind::Num: return std::get<double>(a.v_) == std::get<double>(b.v_);
    case ERJ::Kind::Str: return erCanonicallyEqual(std::get<std::string>(a.v_), std::get<std::string>(b.v_));
    case ERJ::Kind::Arr: {
      const auto& x = std::get<ERJ::Array>(a.v_);
      const auto& y = std::get<ERJ::Array>(b.v_);
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
    case ERJ::Kind::Obj: return std::get<ERObj>(a.v_) == std::get<ERObj>(b.v_);
    case ERJ::Kind::Null: return true;
  }
  return false;
}

namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool erCanonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  icu::UnicodeString na = nfd->normalize(ua, status);
  icu::UnicodeString nb = nfd->normalize(ub, status);
  if (U_FAILURE(status)) return false;
  return na == nb;
}

}  // namespace qv::relay

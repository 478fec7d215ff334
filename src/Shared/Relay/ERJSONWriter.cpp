/*
 * Writes numbers as JavaScript prints them and ERJ values as compact JSON, appending to a string
 * the caller supplies. write walks a value recursively, sending strings and object keys through
 * writeString and finite numbers through erAppendJSNumber. writeString copies stretches of plain
 * text whole and breaks off only for escapes and invalid UTF-8. The recursion in write has no
 * depth limit of its own, so it goes as deep as the value is nested.
 */
#include "Shared/Relay/ERJSONWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Shared/Relay/ERJUtf8.h"

namespace qv::relay {

void erAppendJSNumber(double x, std::string& into) {
  if (std::isnan(x)) {
    into.append("NaN");
    return;
  }
  if (std::isinf(x)) {
    into.append(x > 0 ? "Infinity" : "-Infinity");
    return;
  }
  // Negative zero also compares equal to 0 and prints as "0", without a sign.
  if (x == 0) {
    into.push_back('0');
    return;
  }
  char buf[40];
  // 9e15 lies below 2^53, so whole numbers in this range convert to int64 exactly and need no
  // exponent handling.
  if (std::fabs(x) < 9e15 && x == std::trunc(x)) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x));
    into.append(buf, static_cast<std::size_t>(r.ptr - buf));
    return;
  }

  // Shortest round-trip digits in the form d[.ddd]e±XX.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(r.ptr - buf)));
  char digits[24];
  int k = 0;
  for (const char* p = buf; p < e; ++p) {
    if (*p != '.') digits[k++] = *p;
  }
  int exp10 = 0;
  // std::from_chars reads a '-' but not a '+', so only the plus sign is skipped.
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exp10);
  // n is the position of the decimal point counted from the first digit: 123.45 has digits 12345,
  // k = 5 and n = 3. The branches below choose the layout from k and n.
  int n = exp10 + 1;
  int lead = 0;
  while (lead < k - 1 && digits[lead] == '0') {
    ++lead;
    --n;
  }
  while (k - 1 > lead && digits[k - 1] == '0') --k;
  const char* d = digits + lead;
  k -= lead;

  if (x < 0) into.push_back('-');
  // Whole numbers up to 21 digits are padded with zeros: 1e20 has k = 1 and n = 21 and prints in
  // full, while 1e21 has n = 22 and prints as "1e+21".
  if (k <= n && n <= 21) {
    into.append(d, static_cast<std::size_t>(k));
    into.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    into.append(d, static_cast<std::size_t>(n));
    into.push_back('.');
    into.append(d + n, static_cast<std::size_t>(k - n));
  } else if (-6 < n && n <= 0) {
    // 0.001 has n = -2, so two zeros follow the point. The smallest power of ten written this way
    // is 0.000001 with n = -5; 1e-7 has n = -6 and takes the exponent form.
    into.append("0.");
    into.append(static_cast<std::size_t>(-n), '0');
    into.append(d, static_cast<std::size_t>(k));
  } else {
    into.push_back(d[0]);
    if (k > 1) {
      into.push_back('.');
      into.append(d + 1, static_cast<std::size_t>(k - 1));
    }
    into.push_back('e');
    into.push_back(n - 1 >= 0 ? '+' : '-');
    // buf can be reused because the significant digits were moved to digits earlier.
    auto er = std::to_chars(buf, buf + sizeof buf, n - 1 >= 0 ? n - 1 : 1 - n);
    into.append(buf, static_cast<std::size_t>(er.ptr - buf));
  }
}

std::string erJSNumberString(double x) {
  std::string s;
  erAppendJSNumber(x, s);
  return s;
}

namespace ERJSONWriter {

namespace {

// 0: copied as is; 1: escaped; 2: first byte of a multi-byte or bad sequence.
constexpr auto kByteClass = [] {
  struct Table {
    unsigned char c[256];
  } t{};
  for (int i = 0; i < 0x20; ++i) t.c[i] = 1;
  t.c[static_cast<unsigned char>('"')] = 1;
  t.c[static_cast<unsigned char>('\\')] = 1;
  for (int i = 0x80; i < 0x100; ++i) t.c[i] = 2;
  return t;
}();

void appendEscape(unsigned char c, std::string& into) {
  switch (c) {
    case '"': into.append("\\\""); return;
    case '\\': into.append("\\\\"); return;
    case '\b': into.append("\\b"); return;
    case '\t': into.append("\\t"); return;
    case '\n': into.append("\\n"); return;
    case '\f': into.append("\\f"); return;
    case '\r': into.append("\\r"); return;
    default: {
      // Only control characters below 0x20 get here, since the quote and backslash have cases
      // above, so the first two hex digits are always 00.
      char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      into.append(esc, 6);
    }
  }
}

void appendUnitEscape(unsigned unit, std::string& into) {
  char esc[6] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF]};
  into.append(esc, 6);
}

// An encoded surrogate half: ED A0..BF 80..BF. Gives the code unit, or 0.
unsigned surrogateAt(const unsigned char* p, const unsigned char* end) {
  // The bytes ED A0 BD give 0xD000 | 0x20 << 6 | 0x3D = 0xD83D. A match is never below 0xD800,
  // which leaves 0 free to mean none.
  if (end - p >= 3 && p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xBF && p[2] >= 0x80 && p[2] <= 0xBF) {
    return 0xD000u | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  }
  return 0;
}

}  // namespace

void writeString(std::string_view text, std::string& into) {
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto* end = p + text.size();
  into.push_back('"');
  const unsigned char* run = p;
  // Copies the bytes from run up to the current p, so it must be called before p moves past the
  // byte that needs special treatment, and run must be reset afterwards.
  auto flush = [&] { into.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)); };
  while (p < end) {
    unsigned char cls = kByteClass.c[*p];
    if (cls == 0) {
      ++p;
      continue;
    }
    if (cls == 1) {
      flush();
      appendEscape(*p, into);
      run = ++p;
      continue;
    }
    erjutf8::Step step = erjutf8::decode(p, end);
    // A valid multi-byte character stays in the current run and is copied unchanged with its
    // neighbours.
    if (step.valid) {
      p += step.size;
      continue;
    }
    flush();
    if (unsigned unit = surrogateAt(p, end)) {
      // Only a high half looks for a partner. The first match proves that three bytes were there,
      // so p + 3 is at most end, and surrogateAt checks the length again.
      unsigned low = unit <= 0xDBFF ? surrogateAt(p + 3, end) : 0;
      if (low >= 0xDC00) {
        // A pair written as two halves: the character it stands for.
        erjutf8::append(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00), into);
        p += 6;
      } else {
        appendUnitEscape(unit, into);
        p += 3;
      }
    } else {
      into.append(erjutf8::kReplacement);
      p += step.size;
    }
    run = p;
  }
  flush();
  into.push_back('"');
}

void write(const ERJ& value, std::string& into) {
  switch (value.kind()) {
    case ERJ::Kind::Null: into.append("null"); return;
    case ERJ::Kind::Bool: into.append(*value.boolean() ? "true" : "false"); return;
    case ERJ::Kind::Num: {
      double d = *value.number();
      if (std::isfinite(d)) {
        erAppendJSNumber(d, into);
      } else {
        // JSON has no form for NaN or the infinities, so they become null as in JSON.stringify. A
        // parsed "1e999" is therefore written back as null.
        into.append("null");
      }
      return;
    }
    case ERJ::Kind::Str: writeString(*value.str(), into); return;
    case ERJ::Kind::Arr: {
      into.push_back('[');
      bool first = true;
      for (const ERJ& element : *value.arr()) {
        // The comma goes before every element but the first, so an empty array gives "[]" and no
        // comma trails.
        if (!first) into.push_back(',');
        first = false;
        write(element, into);
      }
      into.push_back(']');
      return;
    }
    case ERJ::Kind::Obj: {
      into.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.obj()->entries()) {
        if (!first) into.push_back(',');
        first = false;
        writeString(key, into);
        into.push_back(':');
        write(member, into);
      }
      into.push_back('}');
      return;
    }
  }
}

std::string write(const ERJ& value) {
  std::string out;
  out.reserve(256);
  write(value, out);
  return out;
}

}  // namespace ERJSONWriter

}  // namespace qv::relay

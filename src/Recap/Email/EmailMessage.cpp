/*
 * Builds the text of a MIME message and prepares text for the SMTP DATA phase. The renderer
 * collects the header lines, passing names and subject through the encoders, then appends the two
 * bodies as Base64 parts between boundary lines. Values that could carry line breaks are flattened
 * first, because a break inside a header would start a new header line. The functions share no
 * state; dot-stuffing is a separate step that the renderer leaves to its caller.
 */
#include "Recap/Email/EmailMessage.h"

#include <utility>
#include <vector>

#include <unicode/unistr.h>

#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Foundation/UtcDateText.h"

namespace qv::MIME {

namespace {

constexpr std::string_view crlf = "\r\n";
// Used in the Message-ID when the sender address gives no domain.
constexpr std::string_view fallbackDomain = "quorvella.local";

bool printableAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 32 || c > 127) return false;
  }
  return true;
}

// The text cut into user-perceived characters (extended grapheme clusters), as UTF-8 pieces;
// invalid bytes become U+FFFD, since the words say UTF-8.
std::vector<std::string> graphemes(std::string_view text) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The view points into the buffer of u, so u must stay unchanged while the boundaries are
  // computed. They are offsets in UTF-16 units, and each neighbouring pair encloses one piece.
  const std::vector<int32_t> bounds =
      graphemeBoundaries(std::u16string_view(u.getBuffer(), static_cast<std::size_t>(u.length())));
  std::vector<std::string> out;
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    std::string piece;
    u.tempSubStringBetween(bounds[i - 1], bounds[i]).toUTF8String(piece);
    out.push_back(std::move(piece));
  }
  return out;
}

// The frame adds 12 characters: 45 bytes become 60 in Base64, 72 in all, within the 75 that RFC
// 2047 allows for one encoded word.
std::string word(std::string_view chunk) { return "=?UTF-8?B?" + base64Encode(chunk) + "?="; }

std::string domainOf(std::string_view address) {
  std::string last;
  std::size_t start = 0;
  while (start <= address.size()) {
    std::size_t at = address.find('@', start);
    if (at == std::string_view::npos) at = address.size();
    if (at > start) last = std::string(address.substr(start, at - start));
    start = at + 1;
  }
  return last.empty() ? std::string(fallbackDomain) : last;
}

}  // namespace

std::string flattened(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string encodedWord(std::string_view value) {
  const std::string text = flattened(value);
  if (printableAscii(text)) return text;
  std::vector<std::string> words;
  std::string chunk;
  for (const std::string& g : graphemes(text)) {
    // The word is closed before it would pass 45 bytes: with 44 bytes held, a two-byte letter
    // opens the next one. A single cluster longer than 45 bytes still stays whole, in a word of
    // its own.
    if (!chunk.empty() && chunk.size() + g.size() > 45) {
      words.push_back(word(chunk));
      chunk.clear();
    }
    chunk += g;
  }
  if (!chunk.empty()) words.push_back(word(chunk));
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A line break followed by a space continues the header. Readers drop white space between
    // adjacent encoded words, so the pieces join without a gap.
    if (i > 0) out += "\r\n ";
    out += words[i];
  }
  return out;
}

std::string mailbox(std::string_view name, std::string_view address) {
  const std::string flatName = flattened(name);
  const std::string trimmed(trimHorizontalSpace(flatName));
  const std::string addr = flattened(address);
  if (trimmed.empty()) return "<" + addr + ">";
  for (unsigned char c : trimmed) {
    // An encoded word is not recognised inside quotes, so a name with non-ASCII bytes goes out
    // unquoted and encoded; other names are quoted, with backslashes and quotes escaped.
    if (c > 127) return encodedWord(trimmed) + " <" + addr + ">";
  }
  std::string escaped;
  for (char c : trimmed) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else {
      escaped += c;
    }
  }
  return "\"" + escaped + "\" <" + addr + ">";
}

std::string base64Lines(std::string_view bytes) {
  const std::string b64 = base64Encode(bytes);
  std::string out;
  out.reserve(b64.size() + b64.size() / 76 * 2);
  // 100 bytes give 136 Base64 characters, hence one line of 76 and one of 60.
  for (std::size_t i = 0; i < b64.size(); i += 76) {
    if (i > 0) out += crlf;
    out.append(b64, i, 76);
  }
  return out;
}

std::string rfc2822(Instant date) { return utcDateText(date, "%a, %d %b %Y %H:%M:%S +0000"); }

std::string render(const EmailMessage& m, Instant date, const std::optional<std::string>& messageID,
                   const std::optional<std::string>& boundary) {
  // Passing both the boundary and the id makes the output repeatable for a given message and date.
  const std::string b = boundary ? *boundary : "qv-" + Uuid::random().string();
  const std::string id = messageID ? *messageID : Uuid::random().string();
  std::vector<std::string> headers;
  headers.push_back("From: " + mailbox(m.fromName, m.fromAddress));
  headers.push_back("To: <" + flattened(m.to) + ">");
  if (m.replyTo && !m.replyTo->empty()) headers.push_back("Reply-To: <" + flattened(*m.replyTo) + ">");
  headers.push_back("Subject: " + encodedWord(m.subject));
  headers.push_back("Date: " + rfc2822(date));
  headers.push_back("Message-ID: <" + id + "@" + domainOf(flattened(m.fromAddress)) + ">");
  headers.push_back("MIME-Version: 1.0");
  headers.push_back("Content-Language: " + flattened(m.lang));
  if (m.listUnsubscribe) headers.push_back("List-Unsubscribe: " + flattened(*m.listUnsubscribe));
  headers.push_back("Content-Type: multipart/alternative; boundary=\"" + b + "\"");

  std::string out;
  out.reserve(m.html.size() * 4 / 3 + m.text.size() * 4 / 3 + 1024);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i > 0) out += crlf;
    out += headers[i];
  }
  out += "\r\n\r\n";
  // Standard Base64 has no "-", so no body line can be mistaken for a boundary line.
  auto part = [&](std::string_view type, std::string_view body) {
    out += "--" + b + "\r\n";
    out += "Content-Type: ";
    out += type;
    out += "; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(body);
    out += crlf;
  };
  // In multipart/alternative the preferred form comes last, so HTML follows plain text.
  part("text/plain", m.text);
  part("text/html", m.html);
  out += "--" + b + "--\r\n";
  return out;
}

std::string dotStuffed(std::string_view text) {
  std::string normal;
  normal.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR LF, lone CR and lone LF all become one LF, so the split below sees each break once.
    if (text[i] == '\r') {
      normal += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normal += text[i];
    }
  }
  std::vector<std::string_view> lines;
  std::string_view rest(normal);
  while (true) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back(rest);
      break;
    }
    lines.push_back(rest.substr(0, lf));
    rest.remove_prefix(lf + 1);
  }
  // The end marker brings its own line break, so one final break is dropped: "a" and "a\n" give
  // the same output.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  out.reserve(normal.size() + normal.size() / 50 + 8);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += crlf;
    // A receiver removes one leading dot, and a line with a lone dot would end the message early;
    // ".b" is sent as "..b".
    if (!lines[i].empty() && lines[i].front() == '.') out += '.';
    out += lines[i];
  }
  out += "\r\n.\r\n";
  return out;
}

}  // namespace qv::MIME

#pragma once

// The small Markdown of recap summaries (headings, bullet and numbered lists, paragraphs, bold,
// italic, code) as safe HTML, and the one HTML escaping of every recap page.

#include <string>
#include <string_view>

namespace qv::MiniMarkdown {

// &, <, >, " and ' as entities; nothing else touched.
std::string escape(std::string_view text);
// One line, escaped, with **bold**, *italic* and `code` spans made elements.
std::string inlineHTML(std::string_view line);
// The text as HTML pieces joined by line feeds; `block` goes verbatim into the opening tag of
// every paragraph, heading and list item (" data-b" on recap pages).
std::string html(std::string_view markdown, std::string_view block);

namespace detail {
// The italic rule alone, "(?<![*\w])\*(?!\s)(.+?)\*(?!\w)" replaced by <em>$1</em> with Unicode
// classes; open for the tests that hold it against a regular-expression engine.
std::string italics(std::string_view text);
}  // namespace detail

}  // namespace qv::MiniMarkdown

#pragma once

// What a typed or pasted address becomes as a live web slide. Google Slides editor and
// published links are rewritten to their preview or embed pages.

#include <optional>
#include <string>
#include <string_view>

namespace qv::WebSlideLink {

// The absolute address a web slide keeps, or none when the text isn't an http(s) address.
std::optional<std::string> normalize(std::string_view text);

// Whether a host and path are those of a Google Slides presentation.
bool isGoogleSlides(std::string_view host, std::string_view path);

// "Google Slides", else the address's host, else the whole address.
std::string title(std::string_view url);

}  // namespace qv::WebSlideLink

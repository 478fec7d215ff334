/*
 * Turns typed text into the http(s) address of a web slide and gives such an address a short
 * title. Both normalize and title use isGoogleSlides, the first to rewrite editor and published
 * links, the second to pick a fixed name.
 */
#include "Shared/Slides/WebSlideLink.h"

#include <algorithm>
#include <vector>

#include "Shared/Foundation/Text.h"
#include "Shared/Foundation/UrlParse.h"
#include <boost/url/url.hpp>

namespace qv::WebSlideLink {

namespace {

constexpr std::string_view googleDocsHost = "docs.google.com";

}  // namespace

// The host is compared without regard to case, the path exactly; 14 is the length of
// "/presentation/".
bool isGoogleSlides(std::string_view host, std::string_view path) {
  return asciiLowercased(host) == googleDocsHost && path.substr(0, 14) == "/presentation/";
}

std::optional<std::string> normalize(std::string_view typed) {
  std::string text = trimmedWhitespaceAndNewlines(typed);
  // Text without a scheme is taken as https, so a bare host name is enough.
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto parsed = urlparse::parseUriReference(text);
  if (!parsed) return std::nullopt;
  boost::urls::url u(*parsed);
  if (!u.has_scheme()) return std::nullopt;
  const std::string scheme = asciiLowercased(u.scheme());
  if (scheme != "https" && scheme != "http") return std::nullopt;
  if (!u.has_authority() || u.encoded_host().empty()) return std::nullopt;
  if (isGoogleSlides(u.encoded_host(), u.encoded_path())) {
    std::vector<std::string> pieces = piecesBetween(std::string(u.encoded_path()), "/");
    static const std::vector<std::string> tails = {"pub", "pubhtml", "edit", "present", "view"};
    // Links with another ending, such as "/preview" or "/embed", keep their path, query and
    // fragment.
    if (!pieces.empty() && std::find(tails.begin(), tails.end(), pieces.back()) != tails.end()) {
      pieces.pop_back();
      // Published links have "e" as third piece: "/presentation/d/e/X/pub" becomes
      // "/presentation/d/e/X/embed" and keeps its query. "/presentation/d/X/edit" becomes
      // "/presentation/d/X/preview" without it.
      if (pieces.size() > 3 && pieces[2] == "e") {
        pieces.push_back("embed");
      } else {
        pieces.push_back("preview");
        u.remove_query();
      }
      std::string joined;
      for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i ? "/" : "") + pieces[i];
      u.set_encoded_path("/" + joined);
      u.remove_fragment();
    }
  }
  return std::string(u.buffer());
}

// An address without a scheme parses as a mere path with no host, so it comes back whole.
std::string title(std::string_view url) {
  auto parsed = urlparse::parseUriReference(url);
  if (parsed) {
    if (isGoogleSlides(parsed->encoded_host(), parsed->encoded_path())) return "Google Slides";
    if (parsed->has_authority() && !parsed->encoded_host().empty()) return std::string(parsed->encoded_host());
  }
  return std::string(url);
}

}  // namespace qv::WebSlideLink

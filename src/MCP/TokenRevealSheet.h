#pragma once

// The one time a token's secret is visible: the secret with a copy button and three ready-made
// client configurations for the remote endpoint. The sheet keeps nothing.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "UI/Style/Surfaces.h"

namespace qv {

class TokenRevealSheet : public style::StyledBox {
 public:
  struct Snippet {
    std::string title;
    std::string body;
    bool operator==(const Snippet&) const = default;
  };

  TokenRevealSheet(const std::string& name, const std::string& secret, const std::string& url,
                   std::function<void()> done, QWidget* parent = nullptr);

  static std::vector<Snippet> snippets(const std::string& url, const std::string& secret);
  // Puts the text on the clipboard, replacing what was there.
  static void copy(const std::string& text);
};

}  // namespace qv

#pragma once

// The Agents pane of the settings window: the local URL, the tailnet listener's switch and
// state, bearer tokens (each secret shown once in the reveal sheet), privacy and the request
// limit, the agents seen lately and the call log. It decides nothing: every control writes
// straight into agent access, and every change agent access announces redraws the pane.

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include "Shared/Foundation/Clock.h"
#include "UI/Style/Surfaces.h"

class QDialog;

namespace qv {

class AgentAccess;
class TokenRevealSheet;

class AgentSettingsPane : public style::StyledBox {
 public:
  struct Options {
    AgentAccess* access = nullptr;
    std::function<std::string()> mcpURL;       // the loopback endpoint
    std::function<std::uint16_t()> mcpPort;    // Config.mcpPort
    Clock clock;                               // empty: the system clock
    bool pageFrame = true;                     // false: the host draws the page frame
  };

  static constexpr const char* title = "Agents";
  static constexpr const char* subtitle =
      "AI agents prepare talks through Quorvella's MCP server. Everything they write is a draft you review and "
      "approve in Prepare › Review drafts; no agent can approve, publish or go live.";

  explicit AgentSettingsPane(Options options, QWidget* parent = nullptr);
  ~AgentSettingsPane() override;

  // The token name being typed, and the sheet of a just-made secret (none while closed).
  void setNewName(const std::string& name);
  void createToken();
  void rotate(const std::string& tokenId);
  void revoke(const std::string& tokenId);
  TokenRevealSheet* sheet() const;
  void closeSheet();

  // "in 5 minutes", "2 hours ago", "now": a relative time as the user's locale words it.
  static std::string relativeTime(Instant at, Instant now);

 private:
  void rebuild();
  void reveal(const std::string& name, const std::string& secret);
  Instant now() const { return clock_ ? clock_() : systemNow(); }

  Options options_;
  Clock clock_;
  std::string newName_;
  std::optional<std::pair<std::string, std::string>> revealed_;
  QWidget* body_ = nullptr;
  bool rebuildPending_ = false;
  QPointer<QDialog> dialog_;
  QPointer<TokenRevealSheet> sheet_;
};

// Hands the settings window the Agents pane.
void registerAgentViews();

}  // namespace qv

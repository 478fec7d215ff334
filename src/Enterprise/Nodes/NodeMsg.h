#pragma once

// The ingest-node link's records: one compact JSON object per line, keys sorted, absent fields
// left out, and the splitter that cuts a byte stream back into messages.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One audio channel a node offers; nodes serving the same channel share its id.
struct NodeChannel {
  std::string id;
  std::string label;
  std::string lang;
  bool backup = false;
  bool operator==(const NodeChannel&) const = default;
};

struct NodeMsg {
  std::string type;
  std::optional<std::string> nodeId;
  std::optional<std::string> name;
  std::optional<std::int64_t> version;
  std::optional<std::vector<NodeChannel>> channels;
  std::optional<std::vector<std::string>> targets;
  std::optional<std::map<std::string, std::string>> roles;
  std::optional<std::string> primary;
  std::optional<double> t0;
  std::optional<double> t1;
  std::optional<double> t2;
  std::optional<std::string> ch;
  std::optional<bool> final;
  std::optional<std::string> text;
  std::optional<std::map<std::string, std::string>> texts;
  std::optional<double> t;
  std::optional<float> level;
  std::optional<double> offsetMs;
  std::optional<double> rttMs;
  std::optional<std::map<std::string, std::string>> status;
  bool operator==(const NodeMsg&) const = default;

  // The bytes of one line, ending in a line feed; a bare line feed when a number is not finite.
  std::string line() const;
  // Throws the decoder's error (an Err naming the path) for a line that is not a message.
  static NodeMsg decode(std::string_view line);
};

class LineFramer {
 public:
  static constexpr std::size_t maxPending = 262'144;

  // Every message the bytes complete, in order. Throws ProviderError::badResponse when the
  // unfinished remainder grows beyond maxPending, or the decoding error of a bad line (that line
  // is gone, later lines stay; nothing decoded in this push is returned).
  std::vector<NodeMsg> push(std::string_view bytes);
  const std::string& buffer() const { return buffer_; }

 private:
  std::string buffer_;
};

// The node's ping schedule: a ping when the link is ready, then on the n-th 0.2 s tick
// (n = 1, 2, …) when n < 5 or n is a multiple of 10.
bool nodePingOnTick(int n);

// "a=active,b=standby": roles sorted by channel id.
std::string nodeRolesText(const std::map<std::string, std::string>& roles);
// The channel ids of a hello, "(backup)" after backups, joined with ",".
std::string nodeChannelsText(const std::vector<NodeChannel>& channels);

namespace nodeTexts {
inline constexpr std::string_view serviceType = "_quorvella-node._tcp";
inline constexpr std::string_view fallbackName = "Quorvella";
inline constexpr std::string_view active = "active";
inline constexpr std::string_view standby = "standby";
inline constexpr std::string_view pairingFailed = "Pairing failed: check the code on the presenter's computer";
inline constexpr std::string_view badData = "Bad data from the presenter's computer";
inline constexpr std::string_view closedLink = "The presenter's computer closed the link";
inline constexpr std::string_view tooManyAttempts = "Too many pairing attempts: try again in a minute";
inline constexpr std::string_view tooManyNodes = "Too many nodes are linked to the presenter's computer: try again later";
inline constexpr std::string_view busyPairing = "The presenter's computer is pairing other nodes: try again in a few seconds";
inline constexpr std::string_view refused = "The presenter's computer refused the link";
inline constexpr std::string_view relinkUnknown = "The presenter's computer no longer knows this node";
inline constexpr std::string_view codeChanged =
    "The pairing code changed on the presenter's computer: enter the new code";
}  // namespace nodeTexts

}  // namespace qv

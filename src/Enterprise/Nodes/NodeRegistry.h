#pragma once

// The presenter's record of every ingest node and of each channel's active node: one owner per
// channel, failover once the owner has been silent longer than dropAfter, and handover back to a
// main node. Times are wall-clock milliseconds since 1970, always passed in.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Enterprise/Nodes/NodeMsg.h"

namespace qv {

struct NodeRegistry {
  struct Node {
    std::string id;
    std::string name;
    std::string address;
    std::vector<NodeChannel> channels;
    double lastSeen = 0;
    bool connected = false;
    double offsetMs = 0;
    double rttMs = 0;
    std::map<std::string, std::string> status;
    bool operator==(const Node&) const = default;
  };
  struct Change {
    std::string channel;
    std::optional<std::string> from;
    std::optional<std::string> to;
    bool dropped = false;
    bool operator==(const Change&) const = default;
  };
  // Records are never removed, so their number is capped: a new id beyond it is not registered.
  static constexpr std::size_t maxNodes = 64;

  std::map<std::string, Node> nodes;
  std::map<std::string, std::string> owner;
  double dropAfter = 5.0;  // seconds

  // Replaces the record whole; false (nothing kept) for a new id when maxNodes are known.
  bool add(const std::string& id, const std::optional<std::string>& name, const std::string& address,
           std::vector<NodeChannel> channels, double nowMs);
  void touch(const std::string& id, double nowMs);
  void markDisconnected(const std::string& id);
  // The heartbeat's values; each absent one keeps the old value.
  void heartbeat(const std::string& id, const NodeMsg& hb);
  bool alive(const std::string& id, double nowMs) const;
  // Distinct channels, taken from the nodes in id order; the first entry of an id wins.
  std::vector<NodeChannel> channels() const;
  // Owner changes in channel-id order.
  std::vector<Change> reassign(double nowMs);
  // "active" when the channel's owner is the node, else "standby".
  std::string role(const std::string& channel, const std::string& nodeId) const;
  // The record's name; "nobody" (to) or "?" (from) when there is none.
  std::string nameOf(const std::optional<std::string>& id, const char* missing) const;
  bool operator==(const NodeRegistry&) const = default;
};

// The owner's log line of a change: "ASSIGN …", "FAILOVER …" or "HANDOVER …".
std::string nodeChangeLine(const NodeRegistry& registry, const NodeRegistry::Change& change);
// "<from> dropped. <channel> is now captioned by <to>."
std::string nodeFailoverMessage(const NodeRegistry& registry, const NodeRegistry::Change& change);

}  // namespace qv

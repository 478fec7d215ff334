/*
 * Keeps one record per node id and one owner per channel id in sorted maps, so scans and results
 * come out in a fixed order. The methods for hellos, heartbeats and disconnects change records
 * only; among these methods ownership moves solely in reassign, which judges a node by the age of
 * its lastSeen. The text functions look names up when called, so a change is worded with the names
 * known at that moment.
 */
#include "Enterprise/Nodes/NodeRegistry.h"

#include <algorithm>
#include <set>

namespace qv {

bool NodeRegistry::add(const std::string& id, const std::optional<std::string>& name, const std::string& address,
                       std::vector<NodeChannel> channels, double nowMs) {
  // The cap stops new ids only: with 64 records a known node can still be added again. owner is
  // not touched, so a returning node keeps what it still owns.
  if (!nodes.count(id) && nodes.size() >= maxNodes) return false;
  Node n;
  n.id = id;
  n.name = name.value_or(id);
  n.address = address;
  n.channels = std::move(channels);
  n.lastSeen = nowMs;
  n.connected = true;
  nodes[id] = std::move(n);
  return true;
}

void NodeRegistry::touch(const std::string& id, double nowMs) {
  if (auto it = nodes.find(id); it != nodes.end()) {
    it->second.lastSeen = nowMs;
    it->second.connected = true;
  }
}

// Changes the flag alone: alive goes by lastSeen, so a node back within dropAfter causes no
// failover.
void NodeRegistry::markDisconnected(const std::string& id) {
  if (auto it = nodes.find(id); it != nodes.end()) it->second.connected = false;
}

void NodeRegistry::heartbeat(const std::string& id, const NodeMsg& hb) {
  auto it = nodes.find(id);
  if (it == nodes.end()) return;
  if (hb.offsetMs) it->second.offsetMs = *hb.offsetMs;
  if (hb.rttMs) it->second.rttMs = *hb.rttMs;
  if (hb.status) it->second.status = *hb.status;
}

bool NodeRegistry::alive(const std::string& id, double nowMs) const {
  auto it = nodes.find(id);
  // With dropAfter 5, a node last seen at 10000 ms is alive at 15000 ms and no longer at 15001 ms.
  return it != nodes.end() && (nowMs - it->second.lastSeen) / 1000.0 <= dropAfter;
}

std::vector<NodeChannel> NodeRegistry::channels() const {
  std::vector<NodeChannel> out;
  std::set<std::string> seen;
  for (const auto& [id, node] : nodes) {
    for (const auto& c : node.channels) {
      if (seen.insert(c.id).second) out.push_back(c);
    }
  }
  return out;
}

std::vector<NodeRegistry::Change> NodeRegistry::reassign(double nowMs) {
  std::set<std::string> ids;
  for (const auto& [id, node] : nodes) {
    for (const auto& c : node.channels) ids.insert(c.id);
  }
  std::vector<Change> changes;
  for (const std::string& ch : ids) {
    std::optional<std::string> primary, first;
    for (const auto& [id, node] : nodes) {
      if (!alive(id, nowMs)) continue;
      bool lists = false, asMain = false;
      for (const auto& c : node.channels) {
        if (c.id != ch) continue;
        lists = true;
        asMain = asMain || !c.backup;
      }
      if (!lists) continue;
      if (!first) first = id;
      if (asMain && !primary) primary = id;
    }
    // A living main node wins over a living backup; within each kind the lowest node id wins.
    const std::optional<std::string> chosen = primary ? primary : first;
    auto current = owner.find(ch);
    if (current == owner.end()) {
      if (chosen) {
        owner[ch] = *chosen;
        changes.push_back({ch, std::nullopt, chosen, false});
      }
      continue;
    }
    // A copy, because the entry is overwritten or erased below while the change still needs the
    // old owner.
    const std::string cur = current->second;
    if (alive(cur, nowMs)) {
      const auto& list = nodes.at(cur).channels;
      auto entry = std::find_if(list.begin(), list.end(), [&](const NodeChannel& c) { return c.id == ch; });
      // Only a backup owner gives way, and only to a main node, so two living main nodes never
      // take a channel from each other.
      if (entry != list.end() && entry->backup && primary && *primary != cur) {
        current->second = *primary;
        changes.push_back({ch, cur, primary, false});
      }
      continue;
    }
    if (chosen) {
      current->second = *chosen;
    } else {
      // With no owner left, the next node to take the channel is reported as ASSIGN, not FAILOVER.
      owner.erase(current);
    }
    changes.push_back({ch, cur, chosen, true});
  }
  return changes;
}

std::string NodeRegistry::role(const std::string& channel, const std::string& nodeId) const {
  auto it = owner.find(channel);
  return std::string(it != owner.end() && it->second == nodeId ? nodeTexts::active : nodeTexts::standby);
}

std::string NodeRegistry::nameOf(const std::optional<std::string>& id, const char* missing) const {
  if (!id) return missing;
  auto it = nodes.find(*id);
  return it == nodes.end() ? missing : it->second.name;
}

std::string nodeChangeLine(const NodeRegistry& registry, const NodeRegistry::Change& change) {
  const std::string to = registry.nameOf(change.to, "nobody");
  if (!change.from) return "ASSIGN " + change.channel + " -> " + to;
  return std::string(change.dropped ? "FAILOVER " : "HANDOVER ") + change.channel + " " +
         registry.nameOf(change.from, "?") + " -> " + to;
}

std::string nodeFailoverMessage(const NodeRegistry& registry, const NodeRegistry::Change& change) {
  return registry.nameOf(change.from, "?") + " dropped. " + change.channel + " is now captioned by " +
         registry.nameOf(change.to, "nobody") + ".";
}

}  // namespace qv

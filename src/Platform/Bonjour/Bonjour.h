#pragma once

// Bonjour (DNS-SD over multicast DNS) through the Avahi daemon: advertising a service of this
// computer and browsing for services. The Avahi client runs on the Qt event loop. Without a
// daemon each object says so in one line and does nothing else; nothing pretends to advertise.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

namespace qv::bonjour {

class AvahiSession;

class ServiceAdvertiser : public QObject {
 public:
  ServiceAdvertiser();
  ~ServiceAdvertiser() override;

  std::function<void(const std::string&)> onLog;
  // What still works without Bonjour, said in the log line of an advertisement that cannot be made.
  std::string fallbackNote = "phones pair by invitation only";

  // Advertises name (UTF-8) of type (such as "_quorvella._tcp") on port in the default domain.
  // False, with one log line, when there is no daemon or no name.
  bool publish(const std::string& name, const std::string& type, std::uint16_t port);
  void withdraw();
  bool isPublished() const;
  // The name the service goes by: the one asked for, or the next free one after a collision.
  const std::string& advertisedName() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class ServiceBrowser : public QObject {
 public:
  struct Found {
    std::string name;     // the advertised service name
    std::string host;     // the host's mDNS name
    std::string address;  // numeric address
    std::uint16_t port = 0;
    bool operator==(const Found&) const = default;
  };

  ServiceBrowser();
  ~ServiceBrowser() override;

  // The whole list each time it changes.
  std::function<void(const std::vector<Found>&)> onResults;
  std::function<void(const std::string&)> onError;
  // What the missing daemon keeps this computer from, in onError's text.
  std::string purpose = "look for companions nearby";

  // False, with onError, when there is no daemon.
  bool browse(const std::string& type);
  const std::vector<Found>& results() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv::bonjour

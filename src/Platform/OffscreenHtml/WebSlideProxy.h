#pragma once

// The web-slide browser's only way out: a forward proxy on 127.0.0.1 that the browser sends every
// request through (pages, their sub-resources, frames, redirects, WebSockets). For each request
// it resolves the host once, refuses the request when any address the name gives is refused by
// the rule, and connects to exactly the address it checked, so a name that answers differently
// a moment later (DNS rebinding) still can't reach this computer or its local network. https and
// WebSockets arrive as CONNECT tunnels, plain http as absolute-form requests that are forwarded
// one per connection. It runs on a thread of its own.

#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class ServiceThread;

class WebSlideProxy {
 public:
  // Whether an address (as QHostAddress writes it: "93.184.216.34", "2606:2800::1") may be reached.
  using AddressRule = std::function<bool(const std::string& address)>;
  // Resolves a host name, answering through `done` on the proxy's thread (at once or later);
  // an empty list for a name that doesn't resolve.
  using Resolver = std::function<void(const std::string& host, std::function<void(std::vector<std::string>)> done)>;
  struct Rules {
    AddressRule allow;  // none: every address is refused
    Resolver resolve;   // none: the system's resolver
  };

  explicit WebSlideProxy(Rules rules);
  ~WebSlideProxy();
  WebSlideProxy(const WebSlideProxy&) = delete;
  WebSlideProxy& operator=(const WebSlideProxy&) = delete;

  // The port it listens on; 0 when it couldn't listen.
  quint16 port() const { return port_; }
  // Takes effect for requests that arrive from now on.
  void setRules(Rules rules);

  struct State;

 private:
  std::shared_ptr<State> state_;
  ServiceThread* thread_;
  quint16 port_ = 0;
};

}  // namespace qv

#include "Platform/Bonjour/Bonjour.h"

#include <sys/time.h>

#include <algorithm>

#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/watch.h>

namespace qv::bonjour {

namespace {

// ---- AvahiPoll on the Qt event loop ---------------------------------------------------------

}  // namespace
}  // namespace qv::bonjour

struct AvahiWatch {
  int fd;
  AvahiWatchEvent events;
  AvahiWatchEvent happened;
  AvahiWatchCallback callback;
  void* userdata;
  QSocketNotifier* read = nullptr;
  QSocketNotifier* write = nullptr;
};

struct AvahiTimeout {
  QTimer* timer;
  AvahiTimeoutCallback callback;
  void* userdata;
};

namespace qv::bonjour {
namespace {

void fire(AvahiWatch* w, AvahiWatchEvent event) {
  w->happened = event;
  w->callback(w, w->fd, event, w->userdata);
  // The callback may have freed the watch; nothing touches it here afterwards.
}

void applyEvents(AvahiWatch* w) {
  if (w->read) w->read->setEnabled((w->events & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR)) != 0);
  if (w->write) w->write->setEnabled((w->events & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata) {
  auto* w = new AvahiWatch{fd, events, AvahiWatchEvent(0), callback, userdata};
  w->read = new QSocketNotifier(fd, QSocketNotifier::Read);
  w->write = new QSocketNotifier(fd, QSocketNotifier::Write);
  QObject::connect(w->read, &QSocketNotifier::activated, w->read, [w] { fire(w, AVAHI_WATCH_IN); });
  QObject::connect(w->write, &QSocketNotifier::activated, w->write, [w] { fire(w, AVAHI_WATCH_OUT); });
  applyEvents(w);
  return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent events) {
  w->events = events;
  applyEvents(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }

void watchFree(AvahiWatch* w) {
  w->read->setEnabled(false);
  w->write->setEnabled(false);
  w->read->deleteLater();
  w->write->deleteLater();
  delete w;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) {
  if (!tv) {
    t->timer->stop();
    return;
  }
  timeval now{};
  gettimeofday(&now, nullptr);
  const long long ms = (tv->tv_sec - now.tv_sec) * 1000LL + (tv->tv_usec - now.tv_usec) / 1000;
  t->timer->start(static_cast<int>(std::clamp(ms, 0LL, 86'400'000LL)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata) {
  auto* t = new AvahiTimeout{new QTimer, callback, userdata};
  t->timer->setSingleShot(true);
  QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] { t->callback(t, t->userdata); });
  timeoutUpdate(t, tv);
  return t;
}

void timeoutFree(AvahiTimeout* t) {
  t->timer->stop();
  t->timer->deleteLater();
  delete t;
}

const AvahiPoll qtPoll{nullptr, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree};

struct ClientDeleter {
  void operator()(AvahiClient* c) const { avahi_client_free(c); }
};

}  // namespace

// One client connection to the daemon.
class AvahiSession {
 public:
  // The running client, or null with the reason in error.
  static std::unique_ptr<AvahiClient, ClientDeleter> connect(AvahiClientCallback callback, void* userdata,
                                                             std::string& error) {
    int code = 0;
    AvahiClient* client = avahi_client_new(&qtPoll, AvahiClientFlags(0), callback, userdata, &code);
    if (!client) error = avahi_strerror(code);
    return std::unique_ptr<AvahiClient, ClientDeleter>(client);
  }
};

// ---- advertiser -----------------------------------------------------------------------------

struct ServiceAdvertiser::State {
  ServiceAdvertiser* owner;
  std::unique_ptr<AvahiClient, ClientDeleter> client;
  AvahiClient* raw = nullptr;  // set by the client's first callback, before avahi_client_new returns
  AvahiEntryGroup* group = nullptr;
  std::string name, type;
  std::uint16_t port = 0;
  bool published = false;

  void log(const std::string& line) const {
    if (owner->onLog) owner->onLog(line);
  }

  // The name Avahi's own clients take next: "Ada's computer #2", then "#3"…
  void nextName() {
    char* next = avahi_alternative_service_name(name.c_str());
    const std::string taken = name;
    if (next) {
      name = next;
      avahi_free(next);
    }
    log("Bonjour: the name \"" + taken + "\" is taken on this network; advertising as \"" + name + "\"");
  }

  // Adds the service to the (empty) entry group and commits it; taken names move on to the next.
  bool add() {
    if (!group) {
      group = avahi_entry_group_new(raw, &State::groupChanged, this);
      if (!group) return failed("the service could not be advertised");
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int r = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                  name.c_str(), type.c_str(), nullptr, nullptr, port, nullptr);
      if (r == AVAHI_ERR_COLLISION) {  // taken by another service of this computer
        nextName();
        avahi_entry_group_reset(group);
        continue;
      }
      if (r < 0 || avahi_entry_group_commit(group) < 0) return failed("the service could not be advertised");
      return true;
    }
    return failed("no free name to advertise under");
  }

  bool failed(const std::string& what) {
    log("Bonjour: " + what + " (" + avahi_strerror(avahi_client_errno(raw)) + ")");
    published = false;
    return false;
  }

  static void groupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata) {
    auto* st = static_cast<State*>(userdata);
    if (g != st->group && st->group) return;
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        st->log("Bonjour: advertising \"" + st->name + "\" (" + st->type + ")");
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Another computer holds the name: take the next one and register again.
        st->nextName();
        avahi_entry_group_reset(g);
        st->add();
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        st->failed("advertising failed");
        break;
      default:
        break;
    }
  }

  static void clientChanged(AvahiClient* c, AvahiClientState state, void* userdata) {
    auto* st = static_cast<State*>(userdata);
    st->raw = c;
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        // Running at last, or again under a new host name: (re-)register what isn't.
        if (st->published && (!st->group || avahi_entry_group_is_empty(st->group))) st->add();
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon's host name is changing (after a host-name collision): the service's records
        // name the old host, so they are dropped and made again once the daemon runs.
        if (st->group) avahi_entry_group_reset(st->group);
        break;
      case AVAHI_CLIENT_FAILURE:
        if (!st->client) break;  // still connecting: publish says so in its own line
        st->log(std::string("Bonjour: the Avahi daemon went away (") + avahi_strerror(avahi_client_errno(c)) + ")");
        st->published = false;
        break;
      default:
        break;
    }
  }
};

ServiceAdvertiser::ServiceAdvertiser() : state_(std::make_unique<State>()) { state_->owner = this; }
ServiceAdvertiser::~ServiceAdvertiser() { withdraw(); }

bool ServiceAdvertiser::publish(const std::string& name, const std::string& type, std::uint16_t port) {
  withdraw();
  if (name.empty()) {
    state_->log("Bonjour: no name to advertise under; " + fallbackNote);
    return false;
  }
  State& s = *state_;
  s.name = name;
  s.type = type;
  s.port = port;
  // Set before connecting: a daemon already running says so from inside avahi_client_new.
  s.published = true;
  std::string error;
  s.client = AvahiSession::connect(&State::clientChanged, &s, error);
  if (!s.client) {
    s.published = false;
    s.raw = nullptr;
    s.log("Bonjour: no Avahi daemon (" + error + "); " + fallbackNote);
    return false;
  }
  s.raw = s.client.get();
  // A daemon already running registered the service from inside the connect (clientChanged); one
  // still starting up registers it once it runs.
  if (s.published && avahi_client_get_state(s.raw) == AVAHI_CLIENT_S_RUNNING && !s.group) s.add();
  if (!s.published) {
    withdraw();
    return false;
  }
  return true;
}

void ServiceAdvertiser::withdraw() {
  State& s = *state_;
  if (s.group) avahi_entry_group_free(s.group);
  s.group = nullptr;
  s.client.reset();
  s.raw = nullptr;
  s.published = false;
}

const std::string& ServiceAdvertiser::advertisedName() const { return state_->name; }

bool ServiceAdvertiser::isPublished() const { return state_->published; }

// ---- browser --------------------------------------------------------------------------------

struct ServiceBrowser::State {
  ServiceBrowser* owner;
  std::unique_ptr<AvahiClient, ClientDeleter> client;
  AvahiServiceBrowser* browser = nullptr;
  std::vector<Found> found;

  void changed() {
    if (owner->onResults) owner->onResults(found);
  }
};

ServiceBrowser::ServiceBrowser() : state_(std::make_unique<State>()) { state_->owner = this; }

ServiceBrowser::~ServiceBrowser() {
  if (state_->browser) avahi_service_browser_free(state_->browser);
}

bool ServiceBrowser::browse(const std::string& type) {
  State& s = *state_;
  std::string error;
  s.client = AvahiSession::connect([](AvahiClient*, AvahiClientState, void*) {}, &s, error);
  if (!s.client) {
    if (onError) onError("No Avahi daemon (" + error + "): this computer can't " + purpose + ".");
    return false;
  }
  s.browser = avahi_service_browser_new(
      s.client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr, AvahiLookupFlags(0),
      [](AvahiServiceBrowser* b, AvahiIfIndex iface, AvahiProtocol proto, AvahiBrowserEvent event, const char* name,
         const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
        auto* st = static_cast<State*>(userdata);
        if (event == AVAHI_BROWSER_REMOVE) {
          std::erase_if(st->found, [&](const Found& f) { return f.name == name; });
          st->changed();
          return;
        }
        if (event != AVAHI_BROWSER_NEW) return;
        avahi_service_resolver_new(
            avahi_service_browser_get_client(b), iface, proto, name, type, domain, AVAHI_PROTO_UNSPEC,
            AvahiLookupFlags(0),
            [](AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
               const char*, const char*, const char* host, const AvahiAddress* address, uint16_t port, AvahiStringList*,
               AvahiLookupResultFlags, void* userdata) {
              auto* st = static_cast<State*>(userdata);
              if (event == AVAHI_RESOLVER_FOUND && address) {
                char text[AVAHI_ADDRESS_STR_MAX];
                avahi_address_snprint(text, sizeof text, address);
                Found f{name, host ? host : "", text, port};
                if (std::find(st->found.begin(), st->found.end(), f) == st->found.end()) {
                  st->found.push_back(std::move(f));
                  st->changed();
                }
              }
              avahi_service_resolver_free(r);
            },
            st);
      },
      &s);
  if (!s.browser) {
    if (onError) onError("Bonjour browsing failed (" + type + ", " + avahi_strerror(avahi_client_errno(s.client.get())) + ").");
    return false;
  }
  return true;
}

const std::vector<ServiceBrowser::Found>& ServiceBrowser::results() const { return state_->found; }

}  // namespace qv::bonjour

// A hosted event portal to run the application against: HTTPS on 127.0.0.1, its CA and certificate
// made by openssl when it starts, events, registrants and door passes kept in memory. Not installed.
//
//   test-portal <folder for the certificates> [port, default: the system's choice]
//
// Once it listens it prints one line on standard output:
//   portal https://localhost:<port>/ ca <folder>/ca.pem
// then one line per request on standard error ("GET /api/events 200"). Run the application with
// QUORVELLA_PORTAL_URL set to the address, QUORVELLA_PORTAL_CA_FILE to the CA file and any
// QUORVELLA_ACCOUNT_KEY. It starts with one event, "spring", with five registrants.

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Hosted/TestPortal.h"
#include "Shared/Hosted/PortalRecords.h"

using namespace qv;
using Reply = test::TestPortal::Reply;
using Request = test::TestPortal::Request;

namespace {

// Times in the portal's records are milliseconds since 1970 held as doubles, hence the factors
// 86'400'000 for a day and 3'600'000 for an hour.
double nowMs() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()); }

Reply answer(int status, const json::Json& body) { return Reply{status, json::dump(body)}; }
Reply error(int status, const std::string& text) { return answer(status, json::Json{{"error", text}}); }

// The portal's whole state and its routes. An event carries copies of its registrant counts, so
// counts() has to run after registrants change. `base` must be set before seed() or a create
// request, because event addresses are built from it once and stored.
struct Portal {
  // Ends in a slash; paths such as "e/spring" are appended directly.
  std::string base;
  std::vector<PortalEvent> events;
  std::map<std::string, std::vector<PortalRegistrant>> registrants;

  // The pointer goes into `events` and is good until the vector is next inserted into, as the
  // create route does.
  PortalEvent* find(const std::string& slug) {
    for (auto& e : events)
      if (e.slug == slug) return &e;
    return nullptr;
  }

  void seed() {
    PortalEvent e;
    e.slug = "spring";
    e.title = "Spring meetup";
    e.url = base + "e/spring";
    e.startsAt = nowMs() + 3 * 86'400'000.0;
    e.endsAt = e.startsAt + 3 * 3'600'000.0;
    e.languages = {"en", "th", "es"};
    e.retentionDays = 30;
    e.retentionEndsAt = e.endsAt + 30 * 86'400'000.0;
    events.push_back(e);
    const std::vector<std::tuple<const char*, const char*, const char*, bool>> people = {
        {"Ana Ruiz", "es", "ABCDE-23456", true}, {"Ben Okafor", "en", "BCDEF-34567", false},
        {"Chai Wong", "th", "CDEFG-45678", true}, {"Dara Lee", "en", "DEFGH-56789", false},
        {"Eve Nakamura", "th", "EFGHJ-6789A", false}};
    for (const auto& [name, lang, code, checkedIn] : people) {
      PortalRegistrant r;
      r.name = name;
      r.email = std::string(name).substr(0, 3) + "@example.org";
      r.lang = lang;
      r.code = code;
      r.registeredAt = nowMs() - 86'400'000.0;
      if (checkedIn) r.checkedInAt = nowMs() - 60'000.0;
      // lang is a C string here, and == on two of those would compare addresses; the std::string
      // makes it compare text.
      r.marketingConsent = lang == std::string("en");
      registrants["spring"].push_back(r);
    }
    // push_back stored a copy of the event, so the counts are written to that copy through find(),
    // once the registrants are in: 2 of 5 checked in.
    counts("spring");
  }

  // The event's counts follow its registrants.
  void counts(const std::string& slug) {
    PortalEvent* e = find(slug);
    if (!e) return;
    std::int64_t in = 0;
    for (const auto& r : registrants[slug]) in += r.checkedInAt ? 1 : 0;
    e->registered = static_cast<std::int64_t>(registrants[slug].size());
    e->checkedIn = in;
  }

  // Checks the authorization header, then tries the two exact /api/events routes, then splits the
  // target into slug and route. Header names are looked up in lower case. Malformed JSON or a
  // missing key throws out of most routes and becomes a 400 in main's handler.
  Reply handle(const Request& r) {
    if (r.headers.count("authorization") == 0 || r.headers.at("authorization").rfind("Bearer ", 0) != 0)
      return error(401, "Sign in with your account key.");
    if (r.target == "/api/events" && r.method == "GET") {
      json::Json list = json::Json::array();
      for (const auto& e : events) list.push_back(json::encode(e));
      return answer(200, json::Json{{"events", list}});
    }
    if (r.target == "/api/events" && r.method == "POST") {
      NewPortalEvent n;
      try {
        n = json::decodeText<NewPortalEvent>(r.body);
      } catch (const std::exception& e) {
        return error(400, e.what());
      }
      // The slug is the key for both find() and `registrants`, so two events with one slug would
      // share registrants.
      if (find(n.slug)) return error(409, "That link name is taken.");
      PortalEvent e;
      e.slug = n.slug;
      e.title = n.title;
      e.url = base + "e/" + n.slug;
      e.startsAt = n.startsAt;
      e.endsAt = n.endsAt;
      e.languages = n.languages;
      e.series = n.series;
      e.retentionDays = n.retentionDays;
      e.retentionEndsAt = n.endsAt + static_cast<double>(n.retentionDays) * 86'400'000.0;
      // Set to 0, not left unset, so a new event reports counts before anyone registers.
      e.registered = 0;
      e.checkedIn = 0;
      events.insert(events.begin(), e);
      return answer(200, json::encode(e));
    }
    const std::string prefix = "/api/events/";
    if (r.target.rfind(prefix, 0) != 0) return error(404, "No such route.");
    const std::string rest = r.target.substr(prefix.size());
    // For "/api/events/spring/stats" rest is "spring/stats", which gives slug "spring" and route
    // "/stats". With no slash substr(0, npos) takes everything as the slug, the route is empty,
    // and the request ends at the last 404.
    const auto slash = rest.find('/');
    const std::string slug = rest.substr(0, slash);
    const std::string route = slash == std::string::npos ? "" : rest.substr(slash);
    PortalEvent* e = find(slug);
    if (!e) return error(404, "No such event.");
    if (route == "/link" && r.method == "POST") {
      const json::Json body = json::parse(r.body);
      // A string sets the room link and any other JSON value, such as null, clears it. A body
      // without the key throws.
      if (body.at("roomUrl").is_string()) {
        e->roomUrl = body.at("roomUrl").get<std::string>();
      } else {
        e->roomUrl.reset();
      }
      return answer(200, json::Json::object());
    }
    if (route == "/stats" && r.method == "GET") {
      PortalStats s;
      for (const auto& p : registrants[slug]) {
        // The first registrant in a language creates its entry at zero. The seeded event gives en
        // 0 of 2, es 1 of 1 and th 1 of 2 checked in.
        auto& c = s.byLanguage[p.lang];
        ++c.registered;
        ++s.registered;
        if (p.checkedInAt) {
          ++c.checkedIn;
          ++s.checkedIn;
        }
      }
      return answer(200, json::encode(s));
    }
    if (route == "/registrants" && r.method == "GET") {
      json::Json list = json::Json::array();
      for (const auto& p : registrants[slug]) list.push_back(json::encode(p));
      return answer(200, json::Json{{"registrants", list}});
    }
    if (route == "/registrants.csv" && r.method == "GET") {
      std::string csv = "name,email,lang,code,checked_in,marketing_consent\r\n";
      for (const auto& p : registrants[slug]) {
        csv += p.name + "," + p.email + "," + p.lang + "," + p.code + "," + (p.checkedInAt ? "yes" : "no") + "," +
               (p.marketingConsent ? "yes" : "no") + "\r\n";
      }
      return Reply{200, csv, "text/csv"};
    }
    if (route == "/door-token" && r.method == "POST") {
      const QString token = QString::number(QRandomGenerator::system()->generate64(), 36);
      return answer(200, json::Json{{"token", token.toStdString()}, {"expiresAt", nowMs() + 3'600'000.0}});
    }
    if (route == "/door-tokens" && r.method == "DELETE") return answer(200, json::Json::object());
    if (route == "/checkin" && r.method == "POST") {
      const std::string code = json::parse(r.body).at("code").get<std::string>();
      for (auto& p : registrants[slug]) {
        // The comparison is exact, so the code has to arrive in its stored form, capitals and
        // hyphen included.
        if (p.code != code) continue;
        CheckInResult result;
        result.name = p.name;
        result.lang = p.lang;
        // Must be read before the next line sets checkedInAt, or every scan would look like a
        // repeat. A second scan keeps the time of the first.
        result.alreadyCheckedIn = p.checkedInAt.has_value();
        if (!p.checkedInAt) p.checkedInAt = nowMs();
        result.checkedInAt = *p.checkedInAt;
        // Comes before the progress is read, so this check-in is included: Ben's, as the first
        // after seeding, gives 3 of 5.
        counts(slug);
        result.progress = CheckInResult::Progress{e->checkedIn.value_or(0), e->registered.value_or(0)};
        return answer(200, json::encode(result));
      }
      // portalErrorText turns this very text into "Unknown ticket code."; other wording would show
      // as "Not found."
      return error(404, "unknown code");
    }
    if (route == "/recap" && r.method == "POST") {
      PortalRecapInfo info;
      for (const auto& [lang, page] : json::parse(r.body).at("pages").items()) info.langs.push_back(lang);
      info.at = nowMs();
      info.url = base + "r/" + slug;
      e->recap = info;
      return answer(200, json::Json{{"recap", json::encode(info)}});
    }
    return error(404, "No such route.");
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: test-portal <folder for the certificates> [port]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  // Declared before the server, whose handler refers to it, so it is destroyed after the server.
  Portal portal;
  test::TestPortal server(folder, [&portal](const Request& r) {
    Reply reply;
    try {
      reply = portal.handle(r);
    } catch (const std::exception& e) {
      reply = error(400, e.what());
    }
    std::fprintf(stderr, "%s %s %d\n", r.method.c_str(), r.target.c_str(), reply.status);
    return reply;
  }, true, argc > 2 ? static_cast<quint16>(std::atoi(argv[2])) : 0);
  if (!server.ready()) {
    std::fprintf(stderr, "test-portal: couldn't make the certificates or listen (is openssl installed?)\n");
    return 1;
  }
  // The port may be the system's choice and is known only once the server listens, so the address
  // is set here, and seed() follows because it copies it into the event.
  portal.base = server.base();
  portal.seed();
  std::printf("portal %s ca %s\n", portal.base.c_str(), (folder / "ca.pem").c_str());
  // Output to a pipe is buffered, and exec() blocks; without the flush a program waiting for this
  // line might not get it.
  std::fflush(stdout);
  return app.exec();
}

#pragma once

// A scripted organisation service on loopback for the client and manager tests. It checks every
// "QV-Device" signature itself, with the key each device sent in its code request, and that
// each device's timestamps never go back; a request that fails the check is answered 401
// "bad_signature" and counted.

#include <QNetworkAccessManager>

#include <functional>
#include <map>
#include <string>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Curve25519.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Org/OrgClient.h"
#include "support/LoopbackHttpServer.h"

namespace qv::org::test {

class OrgTestService {
 public:
  using Request = qv::test::LoopbackHttpServer::Request;
  using Response = qv::test::LoopbackHttpServer::Response;
  // Answers one route ("POST /v1/device/code"); unscripted routes answer 404.
  std::map<std::string, std::function<Response(const Request&)>> routes;
  // Device ids the service assigned, to the key they were enrolled with.
  std::map<std::string, std::string> assigned;
  int badSignatures = 0;
  std::string prefix;  // a path prefix of the base address

  OrgTestService()
      : server_([this](const Request& r) { return answer(r); }) {}

  std::string base() const { return server_.baseUrl() + prefix.substr(prefix.empty() ? 0 : 1); }
  const std::vector<Request>& requests() const { return server_.requests(); }
  int count(const std::string& route) const {
    int n = 0;
    for (const Request& r : server_.requests()) n += (r.method + " " + pathOf(r.target)) == route ? 1 : 0;
    return n;
  }
  static Response json(int status, const std::string& body) { return Response{status, body, "application/json", {}}; }

 private:
  std::string pathOf(const std::string& target) const {
    std::string p = target.substr(0, target.find('?'));
    if (!prefix.empty() && p.rfind(prefix, 0) == 0) p = p.substr(prefix.size());
    return p;
  }

  bool signatureHolds(const Request& r) {
    auto it = r.headers.find("qv-device");
    if (it == r.headers.end()) return false;
    const std::string& h = it->second;
    const auto d1 = h.find('.'), d2 = h.find('.', d1 + 1);
    if (d1 == std::string::npos || d2 == std::string::npos) return false;
    const std::string id = h.substr(0, d1), tsText = h.substr(d1 + 1, d2 - d1 - 1);
    std::optional<std::string> sig = base64Decode(h.substr(d2 + 1));
    std::string key;
    if (auto a = assigned.find(id); a != assigned.end()) {
      key = a->second;
    } else if (auto k = keys_.find(id); k != keys_.end()) {
      key = k->second;
    } else if (r.target == prefix + "/v1/device/code") {
      // A first contact: the key travels in the body; its id must be the one it derives.
      const auto body = nlohmann::json::parse(r.body);
      key = base64Decode(body.at("pubkey").get<std::string>()).value_or("");
      if ("dev_" + crypto::toHex(crypto::sha256(key).substr(0, 16)) != id) return false;
      keys_[id] = key;
    } else {
      return false;
    }
    const std::int64_t ts = std::stoll(tsText);
    // A client restarts its count from the clock, so one second may repeat after a restart.
    if (ts < lastTs_[id]) return false;
    lastTs_[id] = ts;
    const bool hasBody = r.method == "POST";
    const std::string signing =
        OrgClient::signingString(r.method, r.target, ts, hasBody ? std::optional<std::string>(r.body) : std::nullopt);
    return sig && crypto::ed25519Verify(key, signing, *sig);
  }

  Response answer(const Request& r) {
    if (!signatureHolds(r)) {
      ++badSignatures;
      return json(401, R"({"error":"bad_signature"})");
    }
    auto route = routes.find(r.method + " " + pathOf(r.target));
    if (route == routes.end()) return json(404, R"({"error":"not_found"})");
    return route->second(r);
  }

  qv::test::LoopbackHttpServer server_;
  std::map<std::string, std::string> keys_;
  std::map<std::string, std::int64_t> lastTs_;
};

// Runs a task to its end on the event loop; the result, or the OrgAPIError it threw.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::optional<OrgAPIError> error;
};

}  // namespace qv::org::test

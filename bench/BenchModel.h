#pragma once

// The application model the window benchmarks run: a test run without a microphone, the relay on
// loopback only, no web app, MCP listener or signal handlers, and secrets kept in memory.

#include "App/AppModel.h"
#include "Platform/Defaults/UserDefaults.h"

#include <map>
#include <optional>
#include <string>

namespace qv::bench {

// `secrets` holds what the model stores for the run; it must outlive the model.
inline AppModel::Options benchModelOptions(std::string name, UserDefaults& defaults,
                                           std::map<std::string, std::string>& secrets) {
  AppModel::Options options;
  options.arguments = {std::move(name)};
  options.environment = Environment{{"QUORVELLA_TEST", "1"}, {"QUORVELLA_NO_MIC", "1"}};
  options.lanIP = [] { return std::optional<std::string>("127.0.0.1"); };
  options.defaults = &defaults;
  options.secrets = SecretStore{[&secrets](const std::string& a) -> std::optional<std::string> {
                                  auto it = secrets.find(a);
                                  return it == secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
                                },
                                [&secrets](const std::optional<std::string>& v, const std::string& a) {
                                  if (v) secrets[a] = *v; else secrets.erase(a);
                                }};
  options.accountKey = [] { return std::optional<std::string>(); };
  options.relayBindAll = false;
  options.webAppDir = std::optional<std::optional<std::string>>(std::optional<std::string>());
  options.installSignalHandlers = false;
  options.startMCP = false;
  return options;
}

}  // namespace qv::bench

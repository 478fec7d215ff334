#pragma once

// The application model end to end: the real in-process relay on loopback, a test attendee on a
// real WebSocket, settings in a temporary user-defaults file, secrets in memory unless a test
// runs inside a private keyring.

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/AppModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "support/EventLoop.h"
#include "support/RelayHold.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

namespace qv::test {

struct MemorySecrets {
  std::map<std::string, std::string> items;
  // Reads answer on a later turn of the event loop, as a keyring's do: what reads one waits for it.
  bool readsLater = false;
  // Why an account's stored secret went unread (a locked keyring), as the keychain layer says it.
  std::function<std::optional<std::string>(const std::string& account)> unread;
  SecretStore store() {
    auto get = [this](const std::string& account) -> std::optional<std::string> {
      auto it = items.find(account);
      if (it == items.end()) return std::nullopt;
      return it->second;
    };
    auto set = [this](const std::optional<std::string>& value, const std::string& account) {
      if (value && !value->empty()) {
        items[account] = *value;
      } else {
        items.erase(account);
      }
    };
    SecretStore::Fetch fetch;
    if (readsLater) {
      fetch = [get](std::string account) -> QCoro::Task<std::optional<std::string>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return get(account);
      };
    }
    return {get, set, fetch, unread};
  }
};

// One attendee socket; keeps every frame it was sent.
class TestAttendee {
 public:
  TestAttendee(std::uint16_t port, const std::string& slug, const std::string& uid, const std::string& lang) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
      frames.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    socket_.open(QUrl(QString::fromStdString("ws://127.0.0.1:" + std::to_string(port) + "/ws?v=2&room=" + slug +
                                             "&uid=" + uid + "&secret=secret-of-" + uid + "-0123456789")));
    EXPECT_TRUE(runUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; }));
    send(R"({"type":"profile.update","profile":{"name":"Ann","avatar":"fox","color":"#112233","lang":")" + lang +
         R"("}})");
    EXPECT_TRUE(runUntil([this] { return has("welcome"); }));
  }

  void send(const std::string& json) { socket_.sendTextMessage(QString::fromStdString(json)); }
  bool has(const QString& type) const { return find(type) != nullptr; }
  const QJsonObject* find(const QString& type, const std::function<bool(const QJsonObject&)>& match = {}) const {
    for (const QJsonObject& f : frames)
      if (f["type"].toString() == type && (!match || match(f))) return &f;
    return nullptr;
  }
  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

  std::vector<QJsonObject> frames;

 private:
  QWebSocket socket_;
};

class AppModelTest : public ::testing::Test {
 protected:
  // A scripted run by default (nothing saved), as the tests' own environment.
  std::unique_ptr<AppModel> makeModel(Environment environment = {{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}},
                                      std::function<std::optional<std::string>()> lan = [] {
                                        return std::optional<std::string>("127.0.0.1");
                                      }) {
    AppModel::Options options;
    options.arguments = {"quorvella"};
    options.environment = std::move(environment);
    if (!systemTime) options.clock = clock.clock();
    options.lanIP = std::move(lan);
    options.defaults = &defaults;
    if (!realKeychain) options.secrets = secrets.store();
    options.accountKey = accountKey;
    options.relayBindAll = false;
    options.webAppDir = std::optional<std::optional<std::string>>(webAppDir);
    options.translation = translation;
    options.installSignalHandlers = false;
    options.startMCP = startMCP;  // off unless a test sets it: the MCP suites start their own servers
    options.makeEngine = makeEngine;
    options.captionSpeaker = captionSpeaker;
    options.leave = leave;
    auto model = std::make_unique<AppModel>(std::move(options));
    model->updateConfig([](Config& c) {
      c.relayPort = 0;
      c.presenterLocale = "en_US";
      c.presenterName = "Pat";
    });
    return model;
  }

  // A relay elsewhere, for the custom-relay mode.
  std::uint16_t startOwnRelay() {
    // Stands for a relay elsewhere, which takes rooms without this application's key.
    relay::EmbeddedRelay::Options options;
    options.creationKey = "";
    ownRelay = std::make_unique<relay::EmbeddedRelay>(options);
    return ownRelay->start().get();
  }

  // A talk whose room is on this computer's network under `slug`, in `languages` when given;
  // one change of the settings either way.
  static void localTalk(AppModel& model, const std::string& slug) { localTalk(model, slug, nullptr); }
  static void localTalk(AppModel& model, const std::string& slug, const std::vector<std::string>& languages) {
    localTalk(model, slug, &languages);
  }

  static void localTalk(AppModel& model, const std::string& slug, const std::vector<std::string>* languages) {
    model.updateConfig([&](Config& c) {
      c.linkMode = LinkMode::localNetwork;
      c.slug = slug;
      if (languages) c.targetLangs = *languages;
    });
  }

  static void goLive(AppModel& model) {
    runTask(model.goLive());
    ASSERT_TRUE(runUntil([&] { return model.relayState() == RelayClient::State::connected; }))
        << model.lastError().value_or("no error");
  }

  // The account key of the hosted services; none unless a test sets one.
  std::function<std::optional<std::string>()> accountKey = [] { return std::optional<std::string>(); };
  bool realKeychain = false;  // the keychain layer itself, inside a private keyring session
  bool systemTime = false;    // the model runs on the system clock, not the manual one
  bool startMCP = false;      // the model's own MCP server (its port from QUORVELLA_MCP_PORT)
  std::optional<std::string> webAppDir;  // the attendee web app the relay serves; none unless set
  ManualClock clock;
  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  MemorySecrets secrets;
  std::shared_ptr<ApertiumTranslation> translation = std::make_shared<ApertiumTranslation>();
  std::unique_ptr<relay::EmbeddedRelay> ownRelay;
  // The speech engine of runs without QUORVELLA_NO_MIC; empty: the on-device recognizer.
  std::function<std::shared_ptr<SpeechEngine>()> makeEngine;
  std::function<std::pair<std::optional<std::string>, std::optional<std::string>>()> captionSpeaker;
  std::function<void()> leave;  // how Quit leaves; none: the application quits
};

}  // namespace qv::test

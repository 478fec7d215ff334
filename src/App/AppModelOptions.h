#pragma once

// What the application model takes from its surroundings. Every default is the real thing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConfigStore.h"
#include "Shared/Foundation/Clock.h"

namespace qv {

class AgentAccess;
class ApertiumTranslation;
class SpeechEngine;
class UserDefaults;

struct AppModelOptions {
  std::vector<std::string> arguments;    // the command line, program name included
  std::optional<Environment> environment;  // none: the process environment at creation
  Clock clock;                            // empty: the system clock
  std::function<std::optional<std::string>()> lanIP;  // empty: Lang::lanIP
  UserDefaults* defaults = nullptr;       // null: the application's standard user defaults
  std::optional<SecretStore> secrets;     // none: the keychain
  // The account key of the maker's hosted services, read anew before each use; empty: the
  // keychain item "account-key".
  std::function<std::optional<std::string>()> accountKey;
  // The in-process relay listens on every interface (phones on the local network reach it);
  // tests keep it on loopback.
  bool relayBindAll = true;
  // The attendee web app the in-process relay serves; none: looked up beside the program.
  std::optional<std::optional<std::string>> webAppDir;
  std::shared_ptr<ApertiumTranslation> translation;  // null: a fresh one
  // A new speech engine for one transcription run; empty: the on-device recognizer (which plays
  // the file named by QUORVELLA_AUDIO_FILE in place of the microphone).
  std::function<std::shared_ptr<SpeechEngine>()> makeEngine;
  // The label and language of the channel whose text the captions carry; none: the presenter.
  std::function<std::pair<std::optional<std::string>, std::optional<std::string>>()> captionSpeaker;
  // SIGTERM and SIGINT stop the tunnel, then end the process with status 0. Once per process.
  bool installSignalHandlers = true;
  // How Quit leaves once the live session has ended; none: the quit sequence's clock starts and
  // the application quits (tests see the moment instead).
  std::function<void()> leave;
  bool startMCP = true;                   // false: no MCP server (tests of other features)
  AgentAccess* agentAccess = nullptr;     // null: AgentAccess::shared()
};

}  // namespace qv

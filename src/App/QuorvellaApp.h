#pragma once

// The application entry: decides from the command line alone what a run is, creates the one Qt
// application object for it, then the one AppModel, and runs the event loop.

#include <memory>
#include <string>
#include <vector>

namespace qv {

class AppModel;

class QuorvellaApp {
 public:
  // The switches of this build; matched as whole, case-sensitive elements of the argument list.
  struct Switch {
    const char* flag;
    const char* summary;
  };
  static const std::vector<Switch>& switches();

  // Runs the whole process; returns its exit status.
  static int run(int argc, char** argv);

  // The scripted runs that must never wait on a keychain unlock prompt.
  static bool switchesKeychainPromptsOff(const std::vector<std::string>& arguments);
  // Arguments that are no switch: files handed to the application (talk plans).
  static std::vector<std::string> fileArguments(const std::vector<std::string>& arguments);
  // The arguments that look like switches but are none of this build's, in order.
  static std::vector<std::string> unknownSwitches(const std::vector<std::string>& arguments);

 private:
  static int printHelp();
};

}  // namespace qv

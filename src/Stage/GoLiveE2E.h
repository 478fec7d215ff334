#pragma once

// The go-live check of scripted runs (QUORVELLA_E2E_GOLIVE exactly "1"): after each successful
// go-live it starts the talk timer (QUORVELLA_E2E_START_TIMER=1), imports QUORVELLA_E2E_DECK into
// a scratch deck library, pops the first question up once (QUORVELLA_E2E_POPUP=1), presses the
// desk keys of QUORVELLA_E2E_KEYS two seconds later, and logs a JSON report of the program output
// once a second while the session is live ("golive: report {...}"). With QUORVELLA_E2E_RECORD it
// records the program to that file and stops after QUORVELLA_E2E_RECORD_SECONDS (4 by default),
// logging the program window's frames drawn while the file was saved. It never ends the process.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

class QRect;

namespace qv {

class AppModel;
class StageController;
class StageProjectorWindow;

struct GoLiveE2E {
  // Runs the check after every successful go-live of the model (its go-live ends with the model
  // live and no longer starting), then the scenes check.
  static void install(AppModel& app);

  static void afterGoLive(AppModel& app);
  // The report of the program output as it stands: compact JSON, keys sorted, "/" escaped.
  static std::string report(AppModel& app);

  // The model's stage controller; none when the model has none.
  static StageController* controller(AppModel& app);
  // The first visible projector window of the program, in the controller's order; none.
  static StageProjectorWindow* firstVisibleProgramWindow(AppModel& app, int* visibleCount = nullptr);
  // Compact JSON text in ASCII with every "/" written as "\/", as scripts reading these lines expect.
  static std::string jsonText(const nlohmann::json& value);
  // "quorvella: " + a line of JSON text as it stands: the trace's own escaping would double the
  // JSON's backslashes, and JSON text in ASCII holds no line break or other control character.
  static void traceJSON(const std::string& prefix, const std::string& json);
};

}  // namespace qv

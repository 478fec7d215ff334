// Assignments of the live state for the snapshot modes' sample sessions: each notifies only on
// a real change, like every other write of the model's state.

#include "AppModel.h"
#include "Shared/Foundation/AssignIfChanged.h"

namespace qv {

// Room and link are compared and announced one after the other, so a slot connected directly to
// roomChanged runs while joinURL_ still holds the previous link.
void AppModel::setLiveRoom(std::optional<RoomInfo> room, std::optional<std::string> joinURL) {
  assignIfChanged(room_, std::move(room), this, &AppModel::roomChanged);
  assignIfChanged(joinURL_, std::move(joinURL), this, &AppModel::joinURLChanged);
}

void AppModel::setRelayStateForRender(RelayClient::State state) {
  assignIfChanged(relayState_, state, this, &AppModel::relayStateChanged);
}

// Total and language split are judged apart: 12 attendees again but with another split emits
// byLangChanged alone.
void AppModel::setAudienceForRender(std::int64_t attendees, std::map<std::string, std::int64_t> byLang) {
  assignIfChanged(attendees_, attendees, this, &AppModel::attendeesChanged);
  assignIfChanged(byLang_, std::move(byLang), this, &AppModel::byLangChanged);
}

void AppModel::setLevelForRender(float level) { assignIfChanged(level_, level, this, &AppModel::levelChanged); }

void AppModel::setAlertsForRender(AlertCenter alerts) {
  // These three members decide what counts as a change; a member added to AlertCenter that views
  // show must join this test, or an update of it alone is dropped.
  if (alerts_.active == alerts.active && alerts_.lastQuestionAlert == alerts.lastQuestionAlert &&
      alerts_.pendingQuestions == alerts.pendingQuestions)
    return;
  // Stored before the signal, so slots read the new alerts.
  alerts_ = std::move(alerts);
  emit alertsChanged();
}

void AppModel::setSpeechLocalesForRender(std::vector<SpeechLocale> locales) {
  assignIfChanged(speechLocales_, std::move(locales), this, &AppModel::speechLocalesChanged);
}

void AppModel::setMissingPairsForRender(std::vector<std::pair<std::string, std::string>> pairs) {
  assignIfChanged(missingPairs_, std::move(pairs), this, &AppModel::missingPairsChanged);
}

}  // namespace qv

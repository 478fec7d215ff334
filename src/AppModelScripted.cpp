// The live picture set directly by scripted renders: each assignment notifies only on a change.

#include "AppModel.h"

namespace qv {

void AppModel::setRoom(std::optional<RoomInfo> room) { assignIfChanged(room_, std::move(room), this, &AppModel::roomChanged); }

void AppModel::setJoinURL(std::optional<std::string> url) {
  assignIfChanged(joinURL_, std::move(url), this, &AppModel::joinURLChanged);
}

void AppModel::setRelayState(RelayClient::State state) {
  assignIfChanged(relayState_, state, this, &AppModel::relayStateChanged);
}

// The count is written and announced before byLang_, so a slot connected directly to
// attendeesChanged still sees the earlier split.
void AppModel::setAttendees(std::int64_t count, std::map<std::string, std::int64_t> byLang) {
  assignIfChanged(attendees_, count, this, &AppModel::attendeesChanged);
  assignIfChanged(byLang_, std::move(byLang), this, &AppModel::byLangChanged);
}

void AppModel::setLevel(float level) { assignIfChanged(level_, level, this, &AppModel::levelChanged); }

// Lines and transcribing flag are handed to captions_, not to a field here, so this setter emits
// nothing itself.
void AppModel::setCaptions(std::vector<TranscriptLine> lines, bool transcribing) {
  captions_->setScripted(std::move(lines), transcribing);
}

void AppModel::setAlerts(AlertCenter alerts) {
  // The same test stands in setAlertsForRender, so the two have to change together.
  if (alerts.active == alerts_.active && alerts.lastQuestionAlert == alerts_.lastQuestionAlert &&
      alerts.pendingQuestions == alerts_.pendingQuestions)
    return;
  alerts_ = std::move(alerts);
  emit alertsChanged();
}

// A set compares by content: the same panels named in another order, or twice, are no change.
void AppModel::setOpenPanels(std::set<std::string> panels) {
  assignIfChanged(openPanels_, std::move(panels), this, &AppModel::openPanelsChanged);
}

void AppModel::setSpeechLocales(std::vector<SpeechLocale> locales) {
  assignIfChanged(speechLocales_, std::move(locales), this, &AppModel::speechLocalesChanged);
}

// Order counts in a vector: the same pairs in another sequence are announced as a change.
void AppModel::setMissingPairs(std::vector<std::pair<std::string, std::string>> pairs) {
  assignIfChanged(missingPairs_, std::move(pairs), this, &AppModel::missingPairsChanged);
}

}  // namespace qv

// Assignments of the live state for the snapshot modes' sample sessions: each notifies only on
// a real change, like every other write of the model's state.

#include "AppModel.h"
#include "Translate/LanguageWiring.h"
#include "Shared/Foundation/AssignIfChanged.h"

namespace qv {

void AppModel::setRelayStateForRender(RelayClient::State state) {
  assignIfChanged(relayState_, state, this, &AppModel::relayStateChanged);
}

void AppModel::setAudienceForRender(std::int64_t attendees, std::map<std::string, std::int64_t> byLang) {
  setAttendees(attendees);
  assignIfChanged(byLang_, std::move(byLang), this, &AppModel::byLangChanged);
}

void AppModel::setLevelForRender(float level) { assignIfChanged(level_, level, this, &AppModel::levelChanged); }

void AppModel::setSpeechLocalesForRender(std::vector<SpeechLocale> locales) {
  assignIfChanged(languages_->speechLocales_, std::move(locales), this, &AppModel::speechLocalesChanged);
}

void AppModel::setMissingPairsForRender(std::vector<std::pair<std::string, std::string>> pairs) {
  assignIfChanged(languages_->missingPairs_, std::move(pairs), this, &AppModel::missingPairsChanged);
}

}  // namespace qv

#pragma once

// The two language controls the first-run sheet and the Talk & languages page share: the
// "I speak" picker and the audience language tokens with their add button, both writing the
// settings record at once.

#include <memory>

#include "UI/Style/LanguageViews.h"

class QComboBox;

namespace qv {
class AppModel;
}
namespace qv::style {
class StatusLine;
}

namespace qv::mainwin {

// The application model as the language views see it.
std::unique_ptr<style::LanguageModel> modelLanguages(AppModel& model);

// The recogniser's locales, named in the interface's language, with the stored one kept.
QComboBox* makeSpeakerPicker(AppModel& model);

// One token per audience language (removing drops every occurrence), then the add button over
// `languages`, which must outlive the row.
style::StyledBox* makeAudienceTokens(AppModel& model, style::LanguageModel* languages, double wrapWidth);

// The warning about audience languages phones read untranslated, naming them and why; none
// when every one is translated.
style::StatusLine* makeUntranslatedNote(AppModel& model);

}  // namespace qv::mainwin

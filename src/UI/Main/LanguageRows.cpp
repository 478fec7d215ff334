#include "UI/Main/LanguageRows.h"

#include <QComboBox>
#include <QLocale>

#include "Shared/Foundation/QtText.h"
#include "App/AppModel.h"
#include "Shared/Language/Lang.h"
#include "Translate/ExtendedTranslator.h"
#include "Translate/LanguageWiring.h"
#include "UI/Style/StatusViews.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Style/Fields.h"
#include "UI/Style/FlowLayout.h"

namespace qv::mainwin {

namespace {

class ModelLanguages : public style::LanguageModel {
 public:
  explicit ModelLanguages(AppModel& m) : m_(m) {}
  std::string presenterLocale() const override { return m_.config().presenterLocale; }
  std::vector<std::string> targetLangs() const override { return m_.config().targetLangs; }
  void setTargetLangs(std::vector<std::string> langs) override {
    Config c = m_.config();
    c.targetLangs = std::move(langs);
    m_.setConfig(std::move(c));
  }
  std::vector<std::string> translationLangs() const override { return m_.translationLangs(); }
  std::set<std::string> appleLangs() const override { return m_.appleLangs(); }
  std::set<std::string> extendedLangs() const override { return m_.extendedLangs(); }
  LanguageReach reach(const std::string& code) const override { return m_.languages().reach(code); }
  style::ExtendedStatus extendedStatus() const override {
    using Kind = ExtendedTranslator::Status::Kind;
    const ExtendedTranslator::Status& s = m_.extended().status();
    switch (s.kind) {
      case Kind::starting: return {style::ExtendedStatus::Kind::starting, s.text};
      case Kind::failed: return {style::ExtendedStatus::Kind::failed, s.text};
      case Kind::ready: return {style::ExtendedStatus::Kind::ready, {}};
      case Kind::off: break;
    }
    // Not started: where it cannot run, that is what the row says, not that it will start.
    if (std::optional<std::string> missing = m_.languages().helperMissing())
      return {style::ExtendedStatus::Kind::failed, *missing};
    return {};
  }
  void stopExtended() override { m_.extended().stop(); }
  void ensureExtended() override { m_.ensureExtended(); }

 private:
  AppModel& m_;
};

}  // namespace

std::unique_ptr<style::LanguageModel> modelLanguages(AppModel& model) { return std::make_unique<ModelLanguages>(model); }

QComboBox* makeSpeakerPicker(AppModel& model) {
  auto* picker = new style::FittingCombo();
  picker->setObjectName("presenterLocale");
  picker->setMaximumWidth(260);
  // Names in the interface's language, with the region, so two Englishes tell apart.
  const SpeakerChoices choices =
      speakerChoices(model.languages().speechLocales(), model.config().presenterLocale, [](const std::string& ident) {
        const QLocale loc(qs(ident).replace('-', '_'));
        if (loc.language() == QLocale::C) return std::string();
        QString name = QLocale::languageToString(loc.language());
        if (ident.find('-') != std::string::npos && loc.territory() != QLocale::AnyTerritory)
          name += " (" + QLocale::territoryToString(loc.territory()) + ")";
        return name.toStdString();
      });
  for (const SpeakerEntry& e : choices.entries) picker->addItem(qs(e.text), qs(e.tag));
  picker->setCurrentIndex(static_cast<int>(choices.selected));
  AppModel* m = &model;
  QObject::connect(picker, &QComboBox::activated, picker, [m, picker](int i) {
    Config next = m->config();
    next.presenterLocale = picker->itemData(i).toString().toStdString();
    m->setConfig(std::move(next));
  });
  return picker;
}

style::StyledBox* makeAudienceTokens(AppModel& model, style::LanguageModel* languages, double wrapWidth) {
  auto* flow = new style::StyledBox();
  auto* fl = new style::FlowLayout(6, flow);
  AppModel* m = &model;
  for (const std::string& code : model.config().targetLangs) {
    // The mark follows the route the language really takes, not the helper's own list.
    auto* token = new style::LangToken(qs(code), languages->reach(code).kind == LanguageReach::Kind::extended, [m, code] {
      Config next = m->config();
      std::erase(next.targetLangs, code);
      m->setConfig(std::move(next));
    });
    if (const std::string why = model.languages().untranslatedReason(code); !why.empty()) token->setUntranslated(qs(why));
    fl->addWidget(token);
  }
  fl->addWidget(new style::AddLanguageButton(languages));
  // The tokens wrap onto as many rows as they need in the control column.
  flow->setMinimumHeight(fl->heightForWidth(int(wrapWidth)));
  return flow;
}

style::StatusLine* makeUntranslatedNote(AppModel& model) {
  const std::string warning = model.languages().untranslatedWarning();
  if (warning.empty()) return nullptr;
  auto* line = new style::StatusLine(qs(warning), style::StatusLine::Tone::warn);
  line->setObjectName("untranslatedNote");
  return line;
}

}  // namespace qv::mainwin

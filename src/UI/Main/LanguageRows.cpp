#include "UI/Main/LanguageRows.h"

#include <QComboBox>
#include <QLocale>

#include "Shared/Foundation/QtText.h"
#include "App/AppModel.h"
#include "Translate/LanguageWiring.h"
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
  style::ExtendedStatus extendedStatus() const override { return {}; }
  void stopExtended() override {}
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
    fl->addWidget(new style::LangToken(qs(code), model.extendedLangs().count(code) > 0, [m, code] {
      Config next = m->config();
      std::erase(next.targetLangs, code);
      m->setConfig(std::move(next));
    }));
  }
  fl->addWidget(new style::AddLanguageButton(languages));
  // The tokens wrap onto as many rows as they need in the control column.
  flow->setMinimumHeight(fl->heightForWidth(int(wrapWidth)));
  return flow;
}

}  // namespace qv::mainwin

#include "UI/Main/LanguageRows.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>

#include "Shared/Foundation/QtText.h"
#include "App/AppModel.h"
#include "Shared/Language/Lang.h"
#include "Translate/ExtendedTranslator.h"
#include "Translate/LanguageWiring.h"
#include "UI/Style/StatusViews.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Style/Fields.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/KeyboardFocus.h"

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
  bool readsUntranslated(const std::string& code) const override {
    return !m_.languages().untranslatedReason(code).empty();
  }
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

// Removing a token rebuilds the row that held it, so the focus its remove button had would be
// lost with it: the new row hands it to the token that took its place, or to the add button
// after the last one, held as it was held before.
struct FocusAfterRemoval {
  const style::LanguageModel* languages = nullptr;
  std::string next;  // empty: the add button
  bool byKeyboard = false;
  QElapsedTimer since;
};
FocusAfterRemoval& afterRemoval() {
  static FocusAfterRemoval f;
  return f;
}

// The token's remove button is made when the token first takes its style, as it is shown.
void focusWhenShown(QPointer<QWidget> owner, std::function<QWidget*()> target, bool byKeyboard, int turns = 4) {
  QTimer::singleShot(0, owner, [owner, target, byKeyboard, turns] {
    QWidget* w = owner ? target() : nullptr;
    if (w && w->isVisible()) {
      style::refocus(w, byKeyboard);
    } else if (owner && turns > 1) {
      focusWhenShown(owner, target, byKeyboard, turns - 1);
    }
  });
}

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
  const std::vector<std::string> codes = model.config().targetLangs;
  std::map<std::string, QPointer<style::LangToken>> tokens;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string& code = codes[i];
    auto self = std::make_shared<QPointer<style::LangToken>>();
    // The mark follows the route the language really takes, not the helper's own list.
    auto* token = new style::LangToken(qs(code), languages->reach(code).kind == LanguageReach::Kind::extended,
                                       [m, code, codes, i, self, languages] {
      const QWidget* button = *self ? (*self)->removeButton() : nullptr;
      if (button && button->hasFocus()) {
        FocusAfterRemoval& wish = afterRemoval();
        wish.languages = languages;
        wish.next.clear();
        for (std::size_t j = i + 1; j < codes.size() && wish.next.empty(); ++j)
          if (codes[j] != code) wish.next = codes[j];
        wish.byKeyboard = style::focusedByKeyboard(button);
        wish.since.start();
      }
      Config next = m->config();
      std::erase(next.targetLangs, code);
      m->setConfig(std::move(next));
    });
    *self = token;
    tokens.emplace(code, token);
    if (const std::string why = model.languages().untranslatedReason(code); !why.empty()) token->setUntranslated(qs(why));
    fl->addWidget(token);
  }
  auto* add = new style::AddLanguageButton(languages);
  fl->addWidget(add);
  // The tokens wrap onto as many rows as they need in the control column.
  flow->setMinimumHeight(fl->heightForWidth(int(wrapWidth)));

  FocusAfterRemoval& wish = afterRemoval();
  if (wish.languages == languages && wish.since.isValid() && wish.since.elapsed() < 1000) {
    wish.languages = nullptr;
    const auto found = tokens.find(wish.next);
    QPointer<style::LangToken> token = found != tokens.end() ? found->second : nullptr;
    QPointer<QWidget> button(add);
    focusWhenShown(flow, [token, button]() -> QWidget* { return token ? token->removeButton() : button.data(); },
                   wish.byKeyboard);
  }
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

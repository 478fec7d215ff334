/*
 * Builds the widget trees of the speech and translation cards. Each builder reads the settings
 * once to decide which rows exist, then adds closures to the Refreshers list it is given; these
 * re-read the model and update the row's widgets in place. Edits travel the other way, from a
 * control's signal into the model's settings, or through the view's storeKey for keys. Whatever is
 * fixed at build time, such as the chosen provider, the padlock or a delivered key, must also be
 * part of the card's signature in the settings view, or a change to it would not show.
 */
#include <QButtonGroup>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

#include "Enterprise/EnterpriseModel.h"
#include "Shared/Keychain.h"
#include "Enterprise/UI/EnterpriseCardKit.h"
#include "Enterprise/UI/EnterpriseSettingsView.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/Fields.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"

namespace qv::enterpriseview {

using namespace style;

namespace {

// A button that opens its menu at once: the Qt style draws the menu arrow over its label
// without making room for it, so the room is added here.
class MenuToolButton : public QToolButton {
 public:
  // Only the width grows: a hint of 60 by 24 with a 12-pixel indicator becomes 72 by 24.
  QSize sizeHint() const override {
    QSize size = QToolButton::sizeHint();
    size.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
    return size;
  }
  // The same as the size hint, so a layout short of room cannot squeeze the arrow back over the
  // label.
  QSize minimumSizeHint() const override { return sizeHint(); }
};

// A line with a symbol, in the caption size, green when ok, orange otherwise; hidden while empty.
class ResultLine : public StyledBox {
 public:
  ResultLine() {
    auto* l = hbox(6);
    l->setContentsMargins(0, 0, 0, 0);
    // The colour is a function that reads ok_ when it is called, not a value fixed here, so one
    // line can serve both outcomes.
    symbol_ = new SymbolView("checkmark.circle.fill", [](const StyleEnv& e) { return FontSpec::system(captionSize(e)); },
                             [this](const StyleEnv& e) { return e.color(ok_ ? e.appStyle->positive : e.appStyle->warning); },
                             this);
    text_ = new TextBlock({}, this);
    text_->setFont([](const StyleEnv& e) { return FontSpec::system(captionSize(e)); });
    text_->setColor([this](const StyleEnv& e) { return e.color(ok_ ? e.appStyle->positive : e.appStyle->warning); });
    text_->setMaxLines(0);
    text_->setObjectName("resultText");
    l->addWidget(symbol_, 0, Qt::AlignTop);
    l->addWidget(text_, 1);
  }
  // Sets ok_ first because both colour functions read it. The explicit updates repaint the line
  // even when the symbol and text are unchanged and just the colour differs. Visibility is left to
  // the callers, whose refreshers show or hide the whole line.
  void present(bool ok, const std::string& text, const QString& symbol) {
    ok_ = ok;
    symbol_->setName(symbol);
    text_->setText(qs(text));
    symbol_->update();
    text_->update();
  }
  const QString& text() const { return text_->text(); }

 private:
  bool ok_ = true;
  SymbolView* symbol_;
  TextBlock* text_;
};

// A radio-group picker; padlocked by the organisation's provider padlock, with its badge.
template <class Kind>
QWidget* providerPicker(const std::vector<Kind>& kinds, Kind selected, std::string (*label)(Kind),
                        const org::ManagedState& managed, const QString& name, std::function<void(Kind)> choose) {
  // Builds one radio button per kind. The buttons get names such as "speechProvider:deepgram",
  // made of the picker's name and the kind's raw value.
  auto* radios = prepare::column(4);
  radios->setObjectName(name);
  auto* group = new QButtonGroup(radios);
  for (Kind k : kinds) {
    auto* b = new QRadioButton(qs(label(k)), radios);
    b->setObjectName(name + ":" + qs(std::string(rawValue(k))));
    // Checked before the signal is connected, so building the card does not call choose and write
    // the setting back.
    b->setChecked(k == selected);
    group->addButton(b);
    radios->layout()->addWidget(b);
    // A change of choice toggles two buttons, the old one off and the new one on. Acting on the
    // "on" signal alone makes it one write.
    QObject::connect(b, &QRadioButton::toggled, b, [choose, k](bool on) {
      if (on) choose(k);
    });
  }
  auto* row = prepare::row(8);
  row->setObjectName("providerPickerRow");
  row->layout()->addWidget(new FieldRow("Provider", std::nullopt, std::nullopt, radios));
  // The padlock is read here once, with no refresher; the card's signature carries it, so locking
  // or unlocking rebuilds the picker. The badge goes into the outer row rather than among the
  // radios, so disabling them leaves it enabled.
  if (padlocked(managed, org::ManagedKey::providers)) {
    radios->setEnabled(false);
    auto* badge = new ManagedBadge(org::ManagedKey::providers, false);
    badge->setState(managed);
    static_cast<QHBoxLayout*>(row->layout())->addWidget(badge, 0, Qt::AlignVCenter);
  }
  // layout() returns a plain QLayout, which has no addStretch; the cast relies on prepare::row
  // giving a horizontal box.
  static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
  return row;
}

// A provider card's picker, which writes `field`, and the chosen provider's description under it;
// named `<name>Provider` and `<name>Description`.
template <class Kind>
void addProviderChoice(QWidget* content, EnterpriseSettingsView& v, Kind EnterpriseSettings::*field,
                       const std::vector<Kind>& kinds, std::string (*label)(Kind), std::string (*describe)(Kind),
                       const QString& name) {
  // The member pointer lets one function serve both cards: it selects which setting is read here
  // and which is written in the callback. The description needs no refresher, because choosing
  // another provider changes the card's signature and rebuilds it.
  EnterpriseModel& m = v.model();
  const Kind kind = m.settings().*field;
  content->layout()->addWidget(providerPicker<Kind>(kinds, kind, label, v.managed(), name + "Provider", [&m, field](Kind k) {
    editSettings(m, [&](EnterpriseSettings& s) { s.*field = k; });
  }));
  auto* description = caption(qs(describe(kind)), &AppStyle::inkSecondary);
  description->setObjectName(name + "Description");
  content->layout()->addWidget(description);
}

// The key of one cloud provider: the organisation's note, or the keyring field with Save and
// Remove; the connection test and its last result.
QWidget* providerKeyRow(EnterpriseSettingsView& v, Refreshers& r, const std::string& account, const std::string& testId,
                        std::function<void()> test) {
  // Takes two names for one provider: the account says where the key is kept, the testId under
  // which name its test runs and its result is filed.
  EnterpriseModel& m = v.model();
  auto* box = prepare::column(8);
  box->setObjectName(qs("keyRow:" + testId));
  auto* line = prepare::row(8);
  // The organisation's keys go by the bare provider name, so "provider-stt-deepgram" becomes
  // "deepgram". An account with neither prefix is used whole.
  std::string provider = account;
  for (std::string_view prefix : {"provider-stt-", "provider-mt-"}) {
    if (account.starts_with(prefix)) provider = account.substr(prefix.size());
  }
  // With a delivered key there is no field, no Save or Remove and no key refresher, so this row
  // cannot store over it. The test button below is added in both cases.
  if (std::optional<std::string> org = v.deliveredBy(provider)) {
    auto* note = managedNote(qs("Key delivered by " + *org + ", encrypted to this computer"), "key.fill");
    note->setObjectName("deliveredNote");
    line->layout()->addWidget(note);
  } else {
    auto* field = new SizedLineEdit(340);
    field->setObjectName("keyField");
    field->setEchoMode(QLineEdit::Password);
    // Its prompt goes once a key is typed: the name says what it takes.
    field->setAccessibleName(account.starts_with("provider-stt-") ? "Speech provider API key"
                                                                  : "Translation provider API key");
    auto* save = new PillButton("Save", PillButton::Kind::secondary);
    save->setObjectName("saveKey");
    // The field starts empty, and textChanged has not fired yet, so Save has to be disabled by
    // hand.
    save->setEnabled(false);
    auto* remove = new PillButton("Remove", PillButton::Kind::danger);
    remove->setObjectName("removeKey");
    QObject::connect(field, &QLineEdit::textChanged, save, [save](const QString& t) { save->setEnabled(!t.isEmpty()); });
    // The view is held weakly, and both handlers do nothing once it is gone.
    QPointer<EnterpriseSettingsView> view(&v);
    // The text is read before the field is cleared. Clearing takes the key off the screen and,
    // through textChanged, disables Save again; the final poke brings the prompt and the Remove
    // button up to date.
    QObject::connect(save, &StyledButton::clicked, field, [view, field, account] {
      if (!view) return;
      view->storeKey(field->text().trimmed().toStdString(), account);
      view->model().syncTranslation();
      field->clear();
      view->poke();
    });
    // An empty value is how storeKey is told to delete the account's key.
    QObject::connect(remove, &StyledButton::clicked, remove, [view, account] {
      if (!view) return;
      view->storeKey("", account);
      view->model().syncTranslation();
      view->poke();
    });
    line->layout()->addWidget(limited(field, 360));
    line->layout()->addWidget(save);
    line->layout()->addWidget(remove);
    // The stored key never enters the field: its presence just selects the prompt and shows
    // Remove. The raw widget pointers hold because the card clears its refreshers whenever it
    // retires the body they belong to.
    r.push_back([&m, field, remove, account] {
      const bool present = !m.key(account).empty();
      field->setPlaceholderText(qs(EnterpriseCards::keyPrompt(present, Keychain::kept(account))));
      remove->setVisible(present);
    });
  }
  static_cast<QHBoxLayout*>(line->layout())->addStretch(1);
  auto* testButton = new PillButton("Test connection", PillButton::Kind::ghost);
  testButton->setObjectName("testConnection");
  auto* spinner = new ProgressSpinner();
  spinner->setObjectName("testing");
  QObject::connect(testButton, &StyledButton::clicked, testButton, [test] { test(); });
  line->layout()->addWidget(testButton);
  line->layout()->addWidget(spinner);
  box->layout()->addWidget(line);
  auto* result = new ResultLine();
  result->setObjectName("testResult");
  box->layout()->addWidget(result);
  // While this testId is in testing(), the spinner takes the button's place, so this row cannot
  // start a second test beside the first. The result line follows testResults() on its own and is
  // hidden while there is no entry.
  r.push_back([&m, testId, testButton, spinner, result] {
    const bool running = m.testing().count(testId) > 0;
    testButton->setVisible(!running);
    spinner->setVisible(running);
    auto it = m.testResults().find(testId);
    result->setVisible(it != m.testResults().end());
    if (it != m.testResults().end())
      result->present(it->second.ok, it->second.text,
                   it->second.ok ? "checkmark.circle.fill" : "exclamationmark.triangle.fill");
  });
  return box;
}

// One endpoint override with its region presets and the line that says whether it is taken.
QWidget* endpointRow(EnterpriseSettingsView& v, Refreshers& r, const std::string& key, bool websocket) {
  // The key names the override in the settings' endpoints map, for example "stt.deepgram" or
  // "mt.deepl"; websocket is passed on to the check of the typed address.
  EnterpriseModel& m = v.model();
  auto* box = prepare::column(4);
  box->setObjectName(qs("endpointRow:" + key));
  // No override reads as an empty string, which leaves the field showing its placeholder, the
  // built-in endpoint.
  auto read = [&m, key]() -> std::string {
    auto it = m.settings().endpoints.find(key);
    return it == m.settings().endpoints.end() ? std::string() : it->second;
  };
  // Emptying the value erases the entry instead of storing an empty address, so "no override" has
  // one form in the map.
  auto write = [&m, key](const std::string& value) {
    editSettings(m, [&](EnterpriseSettings& s) {
      if (value.empty()) s.endpoints.erase(key);
      else s.endpoints[key] = value;
    });
  };
  auto* line = prepare::row(8);
  auto* field = new SizedLineEdit(340, qs(read()));
  field->setObjectName("endpointField");
  field->setPlaceholderText(qs(EnterpriseCards::endpointPlaceholder(key)));
  // Every change it shows is kept, typed or set through the accessibility interface; the
  // settings' own value shown again writes nothing.
  QObject::connect(field, &QLineEdit::textChanged, field, [write, read](const QString& t) {
    if (t.toStdString() != read()) write(t.toStdString());
  });
  auto* fieldRow = new FieldRow("Endpoint", std::nullopt, std::nullopt, limited(field, 360));
  line->layout()->addWidget(fieldRow);
  const std::vector<ProviderEndpoints::Preset> presets = ProviderEndpoints::presets(key);
  // A provider without presets gets no Region button.
  if (!presets.empty()) {
    auto* region = new MenuToolButton();
    region->setObjectName("region");
    region->setText("Region");
    region->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(region);
    // "Default" writes the empty value, which removes the override. The menu entries change the
    // setting, not the field.
    QObject::connect(menu->addAction("Default"), &QAction::triggered, menu, [write] { write(""); });
    for (const auto& p : presets) {
      // Copied because p refers into a local vector that is gone by the time the action is
      // triggered.
      const std::string url = p.url;
      QObject::connect(menu->addAction(qs(p.label)), &QAction::triggered, menu, [write, url] { write(url); });
    }
    region->setMenu(menu);
    line->layout()->addWidget(region);
  }
  static_cast<QHBoxLayout*>(line->layout())->addStretch(1);
  box->layout()->addWidget(line);
  auto* warning = new ResultLine();
  warning->setObjectName("endpointWarning");
  auto* note = caption({}, &AppStyle::inkTertiary, true);
  note->setObjectName("endpointNote");
  box->layout()->addWidget(warning);
  box->layout()->addWidget(note);
  // The field is tied to the same read as the note below, so both show the stored setting.
  follow(r, field, read);
  // Judges the stored value, not the field's text. Exactly one of the two lines is visible: the
  // warning for an unacceptable address, otherwise the residency note.
  r.push_back([read, websocket, warning, note] {
    const auto [bad, text] = EnterpriseCards::endpointNote(read(), websocket);
    warning->setVisible(bad);
    note->setVisible(!bad);
    if (bad) warning->present(false, text, "exclamationmark.triangle.fill");
    else note->setText(qs(text));
  });
  return box;
}

// OpenAI has its own model setting; any other kind passed in reads and writes deepgramModel. The
// caller asks for this field just for kinds with a keychain account.
QWidget* modelField(EnterpriseModel& m, Refreshers& r, SpeechProviderKind kind) {
  auto read = [&m, kind] { return kind == SpeechProviderKind::openai ? m.settings().openAIModel : m.settings().deepgramModel; };
  auto* field = new SizedLineEdit(200, qs(read()));
  field->setObjectName("modelField");
  QObject::connect(field, &QLineEdit::textChanged, field, [&m, kind, read](const QString& t) {
    // Stops the loop in which showing the stored name would fire textChanged and write the same
    // name again.
    if (t.toStdString() == read()) return;
    editSettings(m, [&](EnterpriseSettings& s) {
      (kind == SpeechProviderKind::openai ? s.openAIModel : s.deepgramModel) = t.toStdString();
    });
  });
  follow(r, field, read);
  return new FieldRow("Model", std::nullopt, std::nullopt, limited(field, 200));
}

}  // namespace

// Shows the rows of the chosen provider alone, so kind can be captured by value: another choice
// changes the signature and builds a new card. A provider without a keychain account gets neither
// model, endpoint nor key row.
QWidget* speechCard(EnterpriseSettingsView& v, Refreshers& r) {
  EnterpriseModel& m = v.model();
  const SpeechProviderKind kind = m.settings().speechProvider;
  auto* content = prepare::column(10);
  addProviderChoice(content, v, &EnterpriseSettings::speechProvider, allSpeechProviderKinds(), &EnterpriseCards::speechLabel,
                    &EnterpriseCards::speechDescription, "speech");
  if (const std::optional<std::string> account = keychainAccount(kind)) {
    content->layout()->addWidget(modelField(m, r, kind));
    // The separators differ by purpose: for Deepgram the endpoint setting is "stt.deepgram" with a
    // dot, while the test below is "stt-deepgram" with a dash. The last argument asks for a
    // websocket address.
    content->layout()->addWidget(endpointRow(v, r, "stt." + std::string(rawValue(kind)), true));
    QPointer<EnterpriseModel> model(&m);
    content->layout()->addWidget(providerKeyRow(v, r, *account, "stt-" + std::string(rawValue(kind)), [model, kind] {
      if (model) model->testSpeech(kind);
    }));
  }
  content->layout()->addWidget(caption("If a provider fails to connect or drops mid-talk, that channel switches to "
                                       "on-device recognition and you get an alert.",
                                       &AppStyle::inkTertiary, true));
  auto* card = makeCard("Speech recognition", "waveform", QString("Who turns speech into text"), content);
  card->setObjectName("speechProvidersCard");
  return card;
}

// Unlike the speech card, this one lists the rows of each translator that has an account, not just
// the chosen one. Its signature therefore has to cover the delivery of all their keys.
QWidget* translationCard(EnterpriseSettingsView& v, Refreshers& r) {
  EnterpriseModel& m = v.model();
  auto* content = prepare::column(10);
  addProviderChoice(content, v, &EnterpriseSettings::translationProvider, allTranslationProviderKinds(),
                    &EnterpriseCards::translationLabel, &EnterpriseCards::translationDescription, "translation");
  QPointer<EnterpriseModel> model(&m);
  for (TranslationProviderKind k : allTranslationProviderKinds()) {
    const std::optional<std::string> account = keychainAccount(k);
    // A translator without a keychain account has no key or endpoint to set, so it appears in the
    // picker alone.
    if (!account) continue;
    // Both cloud translators keep their keys here, whichever is chosen: each pair is named.
    content->layout()->addWidget(new SectionLabel(qs(EnterpriseCards::translationLabel(k))));
    content->layout()->addWidget(endpointRow(v, r, "mt." + std::string(rawValue(k)), false));
    content->layout()->addWidget(providerKeyRow(v, r, *account, "mt-" + std::string(rawValue(k)), [model, k] {
      if (model) model->testTranslation(k);
    }));
  }
  auto* card = makeCard("Translation", "character.bubble", QString("Who translates captions and questions"), content);
  card->setObjectName("translationProvidersCard");
  return card;
}

}  // namespace qv::enterpriseview

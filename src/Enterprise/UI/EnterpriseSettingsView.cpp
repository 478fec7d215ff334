#include "Enterprise/UI/EnterpriseSettingsView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AppModel.h"
#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/Providers/DeepgramSpeechProvider.h"
#include "Enterprise/Providers/OpenAIRealtimeSpeechProvider.h"
#include "Enterprise/Providers/TranslationProviders.h"
#include "Shared/Keychain.h"
#include "Shared/Language/Lang.h"
#include "Shared/Org/OrgManager.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv {

using namespace style;

EnterpriseNodeHooks& enterpriseNodeHooks() {
  static EnterpriseNodeHooks hooks;
  return hooks;
}

// ---- texts and rules ---------------------------------------------------------------------------

namespace EnterpriseCards {

std::string speechLabel(SpeechProviderKind kind) {
  switch (kind) {
    case SpeechProviderKind::apple: return "On-device";
    case SpeechProviderKind::deepgram: return "Deepgram Nova-3";
    case SpeechProviderKind::openai: return "OpenAI Realtime transcription";
  }
  return {};
}

std::string translationLabel(TranslationProviderKind kind) {
  switch (kind) {
    case TranslationProviderKind::apple: return "On-device";
    case TranslationProviderKind::deepl: return "DeepL API";
    case TranslationProviderKind::google: return "Google Cloud Translation (v2, API key)";
  }
  return {};
}

std::string speechDescription(SpeechProviderKind kind) {
  switch (kind) {
    case SpeechProviderKind::apple: return "Free, offline, audio never leaves this computer. ~1 s to a stable line.";
    case SpeechProviderKind::deepgram:
      return "Streaming WebSocket. Roughly $0.0077/min (pay-as-you-go list price), ~300 ms interim latency. Audio is "
             "sent to Deepgram.";
    case SpeechProviderKind::openai:
      return "Realtime WebSocket with server VAD. Roughly $0.006/min for gpt-4o-transcribe; text arrives per utterance "
             "(~0.5\u20131 s after a pause). Audio is sent to OpenAI.";
  }
  return {};
}

std::string translationDescription(TranslationProviderKind kind) {
  switch (kind) {
    case TranslationProviderKind::apple: return "Free, offline. Missing pairs fall back to the NLLB helper.";
    case TranslationProviderKind::deepl: {
      const std::string freeHost = QUrl(DeepLTranslationProvider::freeBase).host().toStdString();
      return "~\u20AC20 per million characters plus the API Pro base fee (list price, verify; free keys ending in :fx use " +
             freeHost + "). ~150\u2013400 ms per call. Text is sent to DeepL.";
    }
    case TranslationProviderKind::google:
      return "~$20 per million characters (list price, verify). ~100\u2013300 ms per call. Text is sent to Google.";
  }
  return {};
}

std::string endpointPlaceholder(const std::string& key) {
  if (key == "stt.deepgram") return std::string(DeepgramSpeechProvider::defaultEndpoint) + " (default)";
  if (key == "stt.openai") return std::string(OpenAIRealtimeSpeechProvider::defaultEndpoint) + " (default)";
  if (key == "mt.deepl") return std::string(DeepLTranslationProvider::paidBase) + " (default, by key type)";
  if (key == "mt.google") return std::string(GoogleTranslationProvider::defaultEndpoint) + " (default)";
  return {};
}

std::pair<bool, std::string> endpointNote(const std::string& value, bool websocket) {
  if (!value.empty() && !ProviderEndpoints::parse(value, websocket)) {
    return {true, std::string("Use ") + (websocket ? "wss://" : "https://") + " (plain " + (websocket ? "ws" : "http") +
                      " only to localhost); the default is used until then."};
  }
  return {false, std::string("Data residency: send ") + (websocket ? "audio" : "text") +
                     " to a regional endpoint, a self-hosted server or your proxy. Check the region is in your contract."};
}

std::string keyPrompt(bool present) { return present ? "API key saved in the keyring" : "Paste API key"; }

std::string holdText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string portNote(std::uint16_t port) {
  if (port == 0) return "Starting\u2026";
  return "Advertised on the local network (port " + std::to_string(port) +
         "). Nodes on other networks can enter this computer's address and port.";
}

std::optional<std::vector<ChannelConfig>> addAll(const EnterpriseSettings& s, const std::vector<AudioInputDevice>& devices,
                                                 const std::string& presenterLocale) {
  const AudioInputDevice* device = nullptr;
  if (s.inputDeviceUID) {
    for (const auto& d : devices) {
      if (d.uid == *s.inputDeviceUID) {
        device = &d;
        break;
      }
    }
  }
  if (!device) {
    for (const auto& d : devices) {
      if (d.isDefault) {
        device = &d;
        break;
      }
    }
  }
  if (!device) return std::nullopt;
  std::vector<ChannelConfig> out;
  for (int i = 0; i < device->channelCount; ++i) {
    auto held = std::find_if(s.channels.begin(), s.channels.end(), [i](const ChannelConfig& c) { return c.channel == i; });
    ChannelConfig c;
    if (held != s.channels.end()) {
      c = *held;
    } else {
      c.id = "ch" + std::to_string(i + 1);
      c.label = std::size_t(i) < device->channelNames.size() ? device->channelNames[std::size_t(i)]
                                                             : "Channel " + std::to_string(i + 1);
      c.locale = presenterLocale;
      c.enabled = true;
      c.provider = std::nullopt;
      c.backup = false;
    }
    c.channel = i;
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::string> externalProvider(const EnterpriseSettings& s) {
  if (s.speechProvider != SpeechProviderKind::apple) return displayName(s.speechProvider);
  switch (s.translationProvider) {
    case TranslationProviderKind::deepl: return std::string("DeepL");
    case TranslationProviderKind::google: return std::string("Google");
    case TranslationProviderKind::apple: break;
  }
  return std::nullopt;
}

std::vector<std::string> locales(const std::vector<std::string>& supported, const std::string& current) {
  std::vector<std::string> out = supported;
  if (std::find(out.begin(), out.end(), current) == out.end()) out.push_back(current);
  return out;
}

}  // namespace EnterpriseCards

// ---- building blocks -----------------------------------------------------------------------------

namespace {

using Refreshers = std::vector<std::function<void()>>;

QString q(const std::string& s) { return QString::fromStdString(s); }

double captionSize(const StyleEnv& e) { return std::max(e.appStyle->bodySize - 2, 10.0); }

TextBlock* caption(const QString& text, ColorToken AppStyle::*token, bool smallest = false) {
  auto* t = new TextBlock(text);
  t->setFont([smallest](const StyleEnv& e) { return FontSpec::system(captionSize(e) - (smallest ? 0.5 : 0)); });
  t->setColor([token](const StyleEnv& e) { return e.color((*e.appStyle).*token); });
  t->setMaxLines(0);
  return t;
}

StyledBox* hrow(double spacing) {
  auto* b = new StyledBox();
  b->hbox(spacing)->setContentsMargins(0, 0, 0, 0);
  return b;
}

StyledBox* vcol(double spacing) {
  auto* b = new StyledBox();
  b->vbox(spacing)->setContentsMargins(0, 0, 0, 0);
  return b;
}

// A line edit that asks for a width of its own: the most its row gives it in a wide pane.
class SizedLineEdit : public QLineEdit {
 public:
  explicit SizedLineEdit(int width, const QString& text = {}) : QLineEdit(text), width_(width) {}
  QSize sizeHint() const override { return {width_, QLineEdit::sizeHint().height()}; }

 private:
  int width_;
};

// A button that opens its menu at once: the Qt style draws the menu arrow over its label
// without making room for it, so the room is added here.
class MenuToolButton : public QToolButton {
 public:
  QSize sizeHint() const override {
    QSize size = QToolButton::sizeHint();
    size.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
    return size;
  }
  QSize minimumSizeHint() const override { return sizeHint(); }
};

// The field at the width it may take at most, shrinking only when its row runs short.
QWidget* limited(QLineEdit* field, int maxWidth, int fixed = 0) {
  StyledField* f = styledField(field);
  if (fixed) {
    f->setFixedWidth(fixed);
  } else {
    f->setMaximumWidth(maxWidth);
    f->setMinimumWidth(std::min(maxWidth, 140));
  }
  return f;
}

// Keeps a field on the stored value unless the presenter is typing in it.
void follow(Refreshers& r, QLineEdit* field, std::function<std::string()> read) {
  r.push_back([field, read] {
    const QString v = q(read());
    if (!field->hasFocus() && field->text() != v) field->setText(v);
  });
}

// A line with a symbol, in the caption size, green when ok, orange otherwise; hidden while empty.
class ResultLine : public StyledBox {
 public:
  ResultLine() {
    auto* l = hbox(6);
    l->setContentsMargins(0, 0, 0, 0);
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
  void present(bool ok, const std::string& text, const QString& symbol) {
    ok_ = ok;
    symbol_->setName(symbol);
    text_->setText(q(text));
    symbol_->update();
    text_->update();
  }
  const QString& text() const { return text_->text(); }

 private:
  bool ok_ = true;
  SymbolView* symbol_;
  TextBlock* text_;
};

void editSettings(EnterpriseModel& m, const std::function<void(EnterpriseSettings&)>& change) {
  EnterpriseSettings s = m.settings();
  change(s);
  m.setSettings(std::move(s));
}

// A radio-group picker; padlocked by the organisation's provider padlock, with its badge.
template <class Kind>
QWidget* providerPicker(const std::vector<Kind>& kinds, Kind selected, std::string (*label)(Kind),
                        const org::ManagedState& managed, const QString& name, std::function<void(Kind)> choose) {
  auto* radios = vcol(4);
  radios->setObjectName(name);
  auto* group = new QButtonGroup(radios);
  for (Kind k : kinds) {
    auto* b = new QRadioButton(q(label(k)), radios);
    b->setObjectName(name + ":" + q(std::string(rawValue(k))));
    b->setChecked(k == selected);
    group->addButton(b);
    radios->layout()->addWidget(b);
    QObject::connect(b, &QRadioButton::toggled, b, [choose, k](bool on) {
      if (on) choose(k);
    });
  }
  auto* row = hrow(8);
  row->setObjectName("providerPickerRow");
  row->layout()->addWidget(new FieldRow("Provider", std::nullopt, std::nullopt, radios));
  if (padlocked(managed, org::ManagedKey::providers)) {
    radios->setEnabled(false);
    auto* badge = new ManagedBadge(org::ManagedKey::providers, false);
    badge->setState(managed);
    static_cast<QHBoxLayout*>(row->layout())->addWidget(badge, 0, Qt::AlignVCenter);
  }
  static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
  return row;
}

}  // namespace

// ---- the rebuilding card -----------------------------------------------------------------------

// One card that rebuilds when its shape (the signature) changes and otherwise only refreshes,
// so a field being typed in keeps its focus.
class EnterpriseSettingsView::Card : public StyledBox {
 public:
  using Build = std::function<QWidget*(Refreshers&)>;
  Card(std::function<std::string()> signature, Build build, QWidget* parent)
      : StyledBox(parent), signature_(std::move(signature)), build_(std::move(build)) {
    vbox(0)->setContentsMargins(0, 0, 0, 0);
    rebuild();
  }
  void poke() {
    if (signature_() != built_) {
      if (pending_) return;
      pending_ = true;
      // After the call that changed the model returns: one of the controls may be its sender.
      QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
      return;
    }
    for (auto& f : refreshers_) f();
  }
  void rebuild() {
    pending_ = false;
    if (body_) {
      layout()->removeWidget(body_);
      retireWidget(body_);
    }
    refreshers_.clear();
    built_ = signature_();
    body_ = build_(refreshers_);
    body_->setParent(this);
    layout()->addWidget(body_);
    body_->show();
    for (auto& f : refreshers_) f();
  }

 private:
  std::function<std::string()> signature_;
  Build build_;
  std::string built_;
  Refreshers refreshers_;
  QWidget* body_ = nullptr;
  bool pending_ = false;
};

namespace {

// The key of one cloud provider: the organisation's note, or the keyring field with Save and
// Remove; the connection test and its last result.
QWidget* providerKeyRow(EnterpriseSettingsView& v, Refreshers& r, const std::string& account, const std::string& testId,
                        std::function<void()> test) {
  EnterpriseModel& m = v.model();
  auto* box = vcol(8);
  box->setObjectName(q("keyRow:" + testId));
  auto* line = hrow(8);
  std::string provider = account;
  for (std::string_view prefix : {"provider-stt-", "provider-mt-"}) {
    if (account.starts_with(prefix)) provider = account.substr(prefix.size());
  }
  if (std::optional<std::string> org = v.deliveredBy(provider)) {
    auto* note = managedNote(q("Key delivered by " + *org + ", encrypted to this computer"), "key.fill");
    note->setObjectName("deliveredNote");
    line->layout()->addWidget(note);
  } else {
    auto* field = new SizedLineEdit(340);
    field->setObjectName("keyField");
    field->setEchoMode(QLineEdit::Password);
    auto* save = new PillButton("Save", PillButton::Kind::secondary);
    save->setObjectName("saveKey");
    save->setEnabled(false);
    auto* remove = new PillButton("Remove", PillButton::Kind::danger);
    remove->setObjectName("removeKey");
    QObject::connect(field, &QLineEdit::textChanged, save, [save](const QString& t) { save->setEnabled(!t.isEmpty()); });
    QPointer<EnterpriseSettingsView> view(&v);
    QObject::connect(save, &StyledButton::clicked, field, [view, field, account] {
      if (!view) return;
      view->storeKey(field->text().trimmed().toStdString(), account);
      view->model().syncTranslation();
      field->clear();
      view->poke();
    });
    QObject::connect(remove, &StyledButton::clicked, remove, [view, account] {
      if (!view) return;
      view->storeKey("", account);
      view->model().syncTranslation();
      view->poke();
    });
    line->layout()->addWidget(limited(field, 360));
    line->layout()->addWidget(save);
    line->layout()->addWidget(remove);
    r.push_back([&m, field, remove, account] {
      const bool present = !m.key(account).empty();
      field->setPlaceholderText(q(EnterpriseCards::keyPrompt(present)));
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
  EnterpriseModel& m = v.model();
  auto* box = vcol(4);
  box->setObjectName(q("endpointRow:" + key));
  auto read = [&m, key]() -> std::string {
    auto it = m.settings().endpoints.find(key);
    return it == m.settings().endpoints.end() ? std::string() : it->second;
  };
  auto write = [&m, key](const std::string& value) {
    editSettings(m, [&](EnterpriseSettings& s) {
      if (value.empty()) s.endpoints.erase(key);
      else s.endpoints[key] = value;
    });
  };
  auto* line = hrow(8);
  auto* field = new SizedLineEdit(340, q(read()));
  field->setObjectName("endpointField");
  field->setPlaceholderText(q(EnterpriseCards::endpointPlaceholder(key)));
  QObject::connect(field, &QLineEdit::textEdited, field, [write](const QString& t) { write(t.toStdString()); });
  auto* fieldRow = new FieldRow("Endpoint", std::nullopt, std::nullopt, limited(field, 360));
  line->layout()->addWidget(fieldRow);
  const std::vector<ProviderEndpoints::Preset> presets = ProviderEndpoints::presets(key);
  if (!presets.empty()) {
    auto* region = new MenuToolButton();
    region->setObjectName("region");
    region->setText("Region");
    region->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(region);
    QObject::connect(menu->addAction("Default"), &QAction::triggered, menu, [write] { write(""); });
    for (const auto& p : presets) {
      const std::string url = p.url;
      QObject::connect(menu->addAction(q(p.label)), &QAction::triggered, menu, [write, url] { write(url); });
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
  follow(r, field, read);
  r.push_back([read, websocket, warning, note] {
    const auto [bad, text] = EnterpriseCards::endpointNote(read(), websocket);
    warning->setVisible(bad);
    note->setVisible(!bad);
    if (bad) warning->present(false, text, "exclamationmark.triangle.fill");
    else note->setText(q(text));
  });
  return box;
}

QWidget* modelField(EnterpriseModel& m, Refreshers& r, SpeechProviderKind kind) {
  auto read = [&m, kind] { return kind == SpeechProviderKind::openai ? m.settings().openAIModel : m.settings().deepgramModel; };
  auto* field = new SizedLineEdit(200, q(read()));
  field->setObjectName("modelField");
  QObject::connect(field, &QLineEdit::textEdited, field, [&m, kind](const QString& t) {
    editSettings(m, [&](EnterpriseSettings& s) {
      (kind == SpeechProviderKind::openai ? s.openAIModel : s.deepgramModel) = t.toStdString();
    });
  });
  follow(r, field, read);
  return new FieldRow("Model", std::nullopt, std::nullopt, limited(field, 200));
}

QWidget* speechCard(EnterpriseSettingsView& v, Refreshers& r) {
  EnterpriseModel& m = v.model();
  const SpeechProviderKind kind = m.settings().speechProvider;
  auto* content = vcol(10);
  content->layout()->addWidget(providerPicker<SpeechProviderKind>(
      allSpeechProviderKinds(), kind, &EnterpriseCards::speechLabel, v.managed(), "speechProvider",
      [&m](SpeechProviderKind k) { editSettings(m, [&](EnterpriseSettings& s) { s.speechProvider = k; }); }));
  auto* description = caption(q(EnterpriseCards::speechDescription(kind)), &AppStyle::inkSecondary);
  description->setObjectName("speechDescription");
  content->layout()->addWidget(description);
  if (const std::optional<std::string> account = keychainAccount(kind)) {
    content->layout()->addWidget(modelField(m, r, kind));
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

QWidget* translationCard(EnterpriseSettingsView& v, Refreshers& r) {
  EnterpriseModel& m = v.model();
  const TranslationProviderKind kind = m.settings().translationProvider;
  auto* content = vcol(10);
  content->layout()->addWidget(providerPicker<TranslationProviderKind>(
      allTranslationProviderKinds(), kind, &EnterpriseCards::translationLabel, v.managed(), "translationProvider",
      [&m](TranslationProviderKind k) { editSettings(m, [&](EnterpriseSettings& s) { s.translationProvider = k; }); }));
  auto* description = caption(q(EnterpriseCards::translationDescription(kind)), &AppStyle::inkSecondary);
  description->setObjectName("translationDescription");
  content->layout()->addWidget(description);
  QPointer<EnterpriseModel> model(&m);
  for (TranslationProviderKind k : allTranslationProviderKinds()) {
    const std::optional<std::string> account = keychainAccount(k);
    if (!account) continue;
    // Both cloud translators keep their keys here, whichever is chosen: each pair is named.
    content->layout()->addWidget(new SectionLabel(q(EnterpriseCards::translationLabel(k))));
    content->layout()->addWidget(endpointRow(v, r, "mt." + std::string(rawValue(k)), false));
    content->layout()->addWidget(providerKeyRow(v, r, *account, "mt-" + std::string(rawValue(k)), [model, k] {
      if (model) model->testTranslation(k);
    }));
  }
  auto* card = makeCard("Translation", "character.bubble", QString("Who translates captions and questions"), content);
  card->setObjectName("translationProvidersCard");
  return card;
}

std::vector<std::string> supportedLocales(AppModel* app) {
  std::vector<std::string> out;
  if (!app) return out;
  for (const auto& l : app->speechLocales()) out.push_back(l.identifier());
  return out;
}

QWidget* channelRow(EnterpriseSettingsView& v, Refreshers& r, std::size_t index, const ChannelConfig& c, bool runAsNode) {
  EnterpriseModel& m = v.model();
  const std::string id = c.id;
  // Edits the row's element, as long as it is still the one this row was made for.
  auto edit = [&m, index, id](const std::function<void(ChannelConfig&)>& change) {
    editSettings(m, [&](EnterpriseSettings& s) {
      if (index < s.channels.size() && s.channels[index].id == id) change(s.channels[index]);
    });
  };
  auto current = [&m, index]() -> const ChannelConfig* {
    return index < m.settings().channels.size() ? &m.settings().channels[index] : nullptr;
  };
  auto* row = hrow(10);
  row->setObjectName(q("channel:" + id));
  auto* enabled = new QCheckBox();
  enabled->setObjectName("channelEnabled");
  enabled->setChecked(c.enabled);
  QObject::connect(enabled, &QCheckBox::toggled, enabled, [edit](bool on) { edit([&](ChannelConfig& x) { x.enabled = on; }); });
  row->layout()->addWidget(enabled);
  auto* number = new QLabel(q("Ch " + std::to_string(std::int64_t(c.channel) + 1)));
  number->setObjectName("channelNumber");
  number->setFont(toQFont(FontSpec::system(12, FontWeight::regular, FontDesign::monospaced)));
  number->setFixedWidth(44);
  row->layout()->addWidget(number);
  auto* speaker = new QLineEdit(q(c.label));
  speaker->setObjectName("speaker");
  speaker->setPlaceholderText("Speaker");
  QObject::connect(speaker, &QLineEdit::textEdited, speaker,
                   [edit](const QString& t) { edit([&](ChannelConfig& x) { x.label = t.toStdString(); }); });
  follow(r, speaker, [current] { return current() ? current()->label : std::string(); });
  row->layout()->addWidget(limited(speaker, 0, 160));
  auto* locale = new QComboBox();
  locale->setObjectName("channelLocale");
  locale->setFixedWidth(200);
  const std::vector<std::string> ids = EnterpriseCards::locales(supportedLocales(v.context().app), c.locale);
  for (const auto& l : ids) locale->addItem(q(Lang::displayName(l)), q(l));
  locale->setCurrentIndex(int(std::find(ids.begin(), ids.end(), c.locale) - ids.begin()));
  QObject::connect(locale, &QComboBox::activated, locale, [edit, locale](int i) {
    const std::string l = locale->itemData(i).toString().toStdString();
    edit([&](ChannelConfig& x) { x.locale = l; });
  });
  row->layout()->addWidget(locale);
  auto* provider = new QComboBox();
  provider->setObjectName("channelProvider");
  provider->setFixedWidth(110);
  provider->addItem("Default");
  for (SpeechProviderKind k : allSpeechProviderKinds()) provider->addItem(q(displayName(k)));
  provider->setCurrentIndex(c.provider ? int(*c.provider) + 1 : 0);
  QObject::connect(provider, &QComboBox::activated, provider, [edit](int i) {
    edit([&](ChannelConfig& x) {
      x.provider = i == 0 ? std::nullopt : std::optional<SpeechProviderKind>(allSpeechProviderKinds()[std::size_t(i - 1)]);
    });
  });
  row->layout()->addWidget(provider);
  QCheckBox* backup = nullptr;
  if (runAsNode) {
    backup = new QCheckBox("Backup");
    backup->setObjectName("channelBackup");
    backup->setToolTip("Stand by for another node serving this channel");
    backup->setChecked(c.backup);
    QObject::connect(backup, &QCheckBox::toggled, backup, [edit](bool on) { edit([&](ChannelConfig& x) { x.backup = on; }); });
    row->layout()->addWidget(backup);
  }
  auto* remove = new QToolButton();
  remove->setObjectName("removeChannel");
  remove->setAutoRaise(true);
  remove->setText("\u2212");
  remove->setToolTip("Remove this channel");
  QObject::connect(remove, &QToolButton::clicked, remove, [&m, id] {
    editSettings(m, [&](EnterpriseSettings& s) {
      std::erase_if(s.channels, [&](const ChannelConfig& x) { return x.id == id; });
    });
  });
  row->layout()->addWidget(remove);
  static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
  r.push_back([current, enabled, provider, backup] {
    const ChannelConfig* now = current();
    if (!now) return;
    QSignalBlocker b1(enabled), b2(provider);
    enabled->setChecked(now->enabled);
    provider->setCurrentIndex(now->provider ? int(*now->provider) + 1 : 0);
    if (backup) {
      QSignalBlocker b3(backup);
      backup->setChecked(now->backup);
    }
  });
  return row;
}

QSlider* slider(int from, int to, int value, int width, const QString& name) {
  auto* s = new QSlider(Qt::Horizontal);
  s->setObjectName(name);
  s->setRange(from, to);
  s->setValue(value);
  s->setFixedWidth(width);
  return s;
}

QWidget* multichannelCard(EnterpriseSettingsView& v, Refreshers& r) {
  EnterpriseModel& m = v.model();
  const EnterpriseSettings& s = m.settings();
  auto* content = vcol(10);
  auto* on = new QCheckBox("Caption several channels (panels, interpreters)");
  on->setObjectName("multichannel");
  on->setChecked(s.multichannel);
  QObject::connect(on, &QCheckBox::toggled, on, [&m](bool x) { editSettings(m, [&](EnterpriseSettings& e) { e.multichannel = x; }); });
  content->layout()->addWidget(on);
  if (s.multichannel) {
    auto* deviceRow = hrow(8);
    auto* device = new QComboBox();
    device->setObjectName("inputDevice");
    device->setMaximumWidth(420);
    device->addItem("System default input");
    int selected = 0;
    for (const auto& d : m.devices()) {
      device->addItem(q(d.name + " (" + std::to_string(d.channelCount) + " ch)"), q(d.uid));
      if (s.inputDeviceUID == d.uid) selected = device->count() - 1;
    }
    device->setCurrentIndex(selected);
    QObject::connect(device, &QComboBox::activated, device, [&m, device](int i) {
      std::optional<std::string> uid;
      if (i > 0) uid = device->itemData(i).toString().toStdString();
      editSettings(m, [&](EnterpriseSettings& e) { e.inputDeviceUID = uid; });
    });
    deviceRow->layout()->addWidget(new FieldRow("Input device", std::nullopt, std::nullopt, device));
    auto* addAll = new PillButton("Add all channels", PillButton::Kind::secondary);
    addAll->setObjectName("addAllChannels");
    AppModel* app = v.context().app;
    QObject::connect(addAll, &StyledButton::clicked, addAll, [&m, app] {
      const std::string locale = app ? app->config().presenterLocale : std::string("en_US");
      if (auto channels = EnterpriseCards::addAll(m.settings(), m.devices(), locale))
        editSettings(m, [&](EnterpriseSettings& e) { e.channels = std::move(*channels); });
    });
    deviceRow->layout()->addWidget(addAll);
    static_cast<QHBoxLayout*>(deviceRow->layout())->addStretch(1);
    content->layout()->addWidget(deviceRow);
    for (std::size_t i = 0; i < s.channels.size(); ++i)
      content->layout()->addWidget(channelRow(v, r, i, s.channels[i], s.runAsNode));

    auto* handover = hrow(8);
    handover->layout()->addWidget(caption("Hand-over threshold", &AppStyle::ink));
    auto* threshold = slider(10, 80, int(std::lround(s.handoverThreshold * 100)), 160, "handoverThreshold");
    QObject::connect(threshold, &QSlider::valueChanged, threshold, [&m](int step) {
      editSettings(m, [&](EnterpriseSettings& e) { e.handoverThreshold = float(step) / 100.0f; });
    });
    handover->layout()->addWidget(threshold);
    handover->layout()->addWidget(caption("Hold", &AppStyle::ink));
    auto* hold = slider(30, 300, int(std::lround(s.handoverHold * 100)), 120, "handoverHold");
    QObject::connect(hold, &QSlider::valueChanged, hold,
                     [&m](int step) { editSettings(m, [&](EnterpriseSettings& e) { e.handoverHold = step / 100.0; }); });
    handover->layout()->addWidget(hold);
    auto* holdValue = new TextBlock();
    holdValue->setObjectName("holdValue");
    holdValue->setTabular(true);
    holdValue->setFont([](const StyleEnv& e) { return FontSpec::system(captionSize(e)); });
    handover->layout()->addWidget(holdValue);
    static_cast<QHBoxLayout*>(handover->layout())->addStretch(1);
    content->layout()->addWidget(handover);
    r.push_back([&m, threshold, hold, holdValue] {
      const EnterpriseSettings& e = m.settings();
      if (!threshold->isSliderDown()) {
        QSignalBlocker b(threshold);
        threshold->setValue(int(std::lround(e.handoverThreshold * 100)));
      }
      if (!hold->isSliderDown()) {
        QSignalBlocker b(hold);
        hold->setValue(int(std::lround(e.handoverHold * 100)));
      }
      holdValue->setText(q(EnterpriseCards::holdText(e.handoverHold)));
    });
    content->layout()->addWidget(
        caption("The loudest channel above the threshold gets the captions once the current speaker has been quiet for "
                "the hold time. Every channel is still transcribed into the labeled log in the technician view.",
                &AppStyle::inkTertiary, true));
  }
  auto* card = makeCard("Multichannel audio", "slider.vertical.3",
                        QString("One recognizer per microphone, labeled by speaker"), content);
  card->setObjectName("multichannelCard");
  return card;
}

QWidget* nodesCard(EnterpriseSettingsView& v, Refreshers& r) {
  EnterpriseModel& m = v.model();
  const EnterpriseSettings& s = m.settings();
  auto* content = vcol(10);
  auto* accept = new QCheckBox("Accept ingest nodes on this computer (primary)");
  accept->setObjectName("acceptNodes");
  accept->setChecked(s.acceptNodes);
  QObject::connect(accept, &QCheckBox::toggled, accept,
                   [&m](bool x) { editSettings(m, [&](EnterpriseSettings& e) { e.acceptNodes = x; }); });
  content->layout()->addWidget(accept);
  if (s.acceptNodes) {
    auto* row = hrow(14);
    auto* codeBox = vcol(2);
    codeBox->layout()->addWidget(caption("Pairing code", &AppStyle::inkSecondary));
    auto* code = new TextBlock(q(m.pairingCode()));
    code->setObjectName("pairingCode");
    code->setFont([](const StyleEnv&) { return FontSpec::system(26, FontWeight::bold, FontDesign::monospaced); });
    code->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
    codeBox->layout()->addWidget(code);
    row->layout()->addWidget(codeBox);
    auto* port = caption({}, &AppStyle::inkSecondary);
    port->setObjectName("portNote");
    row->layout()->addWidget(port);
    content->layout()->addWidget(row);
    r.push_back([port, code, &m] {
      const EnterpriseNodeHooks& h = enterpriseNodeHooks();
      port->setText(q(EnterpriseCards::portNote(h.serverPort ? h.serverPort() : 0)));
      code->setText(q(m.pairingCode()));
    });
  }
  content->layout()->addWidget(new Hairline());
  auto* runAsNode = new QCheckBox("Run this computer as an ingest node");
  runAsNode->setObjectName("runAsNode");
  runAsNode->setChecked(s.runAsNode);
  QObject::connect(runAsNode, &QCheckBox::toggled, runAsNode, [&m](bool x) {
    editSettings(m, [&](EnterpriseSettings& e) { e.runAsNode = x; });
    // Then the mode itself, after the setting was written.
    QMetaObject::invokeMethod(
        &m,
        [x] {
          const EnterpriseNodeHooks& h = enterpriseNodeHooks();
          if (x && h.startNodeMode) h.startNodeMode();
          if (!x && h.stopNodeMode) h.stopNodeMode();
        },
        Qt::QueuedConnection);
  });
  content->layout()->addWidget(runAsNode);
  if (s.runAsNode) {
    auto* name = new SizedLineEdit(260, q(s.nodeName));
    name->setObjectName("nodeName");
    QObject::connect(name, &QLineEdit::textEdited, name,
                     [&m](const QString& t) { editSettings(m, [&](EnterpriseSettings& e) { e.nodeName = t.toStdString(); }); });
    follow(r, name, [&m] { return m.settings().nodeName; });
    content->layout()->addWidget(new FieldRow("Node name", std::nullopt, std::nullopt, limited(name, 260)));
    auto* address = new SizedLineEdit(420, q(s.primaryAddress));
    address->setObjectName("primaryAddress");
    address->setPlaceholderText("host:port, empty = find automatically");
    QObject::connect(address, &QLineEdit::textEdited, address, [&m](const QString& t) {
      editSettings(m, [&](EnterpriseSettings& e) { e.primaryAddress = t.toStdString(); });
    });
    follow(r, address, [&m] { return m.settings().primaryAddress; });
    content->layout()->addWidget(
        new FieldRow("Presenter computer address", std::nullopt, std::nullopt, limited(address, 420)));
    auto* codeRow = hrow(8);
    auto* code = new SizedLineEdit(220);
    code->setObjectName("nodePairingCode");
    code->setEchoMode(QLineEdit::Password);
    code->setPlaceholderText("Pairing code from the presenter computer");
    auto* save = new PillButton("Save", PillButton::Kind::secondary);
    save->setObjectName("saveNodeCode");
    save->setEnabled(false);
    // Six characters as typed; the spaces around it are trimmed only when stored.
    QObject::connect(code, &QLineEdit::textChanged, save, [save](const QString& t) { save->setEnabled(t.size() >= 6); });
    QPointer<EnterpriseSettingsView> view(&v);
    QObject::connect(save, &StyledButton::clicked, code, [view, code] {
      if (view) view->storeKey(code->text().trimmed().toStdString(), "node-pairing-code");
      code->clear();
    });
    codeRow->layout()->addWidget(limited(code, 220));
    codeRow->layout()->addWidget(save);
    static_cast<QHBoxLayout*>(codeRow->layout())->addStretch(1);
    content->layout()->addWidget(codeRow);
    content->layout()->addWidget(
        caption("Channels are set up under Multichannel audio; mark a channel as backup to stand by for another node.",
                &AppStyle::inkTertiary, true));
    auto* state = new StatusLine({}, StatusLine::Tone::info, QString("dot.radiowaves.left.and.right"));
    state->setObjectName("nodeClientState");
    content->layout()->addWidget(state);
    r.push_back([state] {
      const EnterpriseNodeHooks& h = enterpriseNodeHooks();
      const std::string text = h.clientState ? h.clientState() : std::string();
      state->setVisible(!text.empty());
      state->setText(q(text));
    });
  }
  auto* card = makeCard("Ingest nodes", "point.3.connected.trianglepath.dotted",
                        QString("Technician laptops recognize channels and send text to this computer"), content);
  card->setObjectName("nodesCard");
  return card;
}

}  // namespace

// ---- the view ----------------------------------------------------------------------------------

EnterpriseSettingsView::EnterpriseSettingsView(EnterpriseViewContext context, bool scrolls, bool padded, QWidget* parent)
    : StyledBox(parent), context_(std::move(context)) {
  setObjectName("enterpriseSettings");
  EnterpriseModel& m = model();
  m.setDevices(context_.devices ? context_.devices() : AudioDevices::inputs());

  auto* stack = new StyledBox();
  auto* column = stack->vbox(18);
  const int pad = padded ? 24 : 0;
  column->setContentsMargins(pad, pad, pad, pad);
  auto add = [&](std::function<std::string()> signature, Card::Build build) {
    auto* card = new Card(std::move(signature), std::move(build), stack);
    cards_.push_back(card);
    column->addWidget(card);
  };
  auto lockedText = [this] { return padlocked(managed(), org::ManagedKey::providers) ? "L" : "-"; };
  add(
      [this, lockedText] {
        const SpeechProviderKind k = model().settings().speechProvider;
        return std::string(rawValue(k)) + lockedText() + deliveredBy(std::string(rawValue(k))).value_or("");
      },
      [this](Refreshers& r) { return speechCard(*this, r); });
  add(
      [this, lockedText] {
        return std::string(rawValue(model().settings().translationProvider)) + lockedText() + "|" +
               deliveredBy("deepl").value_or("") + "|" + deliveredBy("google").value_or("");
      },
      [this](Refreshers& r) { return translationCard(*this, r); });
  add(
      [this] {
        const EnterpriseSettings& s = model().settings();
        std::string sig = std::string(s.multichannel ? "M" : "-") + (s.runAsNode ? "N" : "-");
        for (const auto& d : model().devices()) sig += "|" + d.uid + "/" + d.name + "/" + std::to_string(d.channelCount);
        for (const auto& c : s.channels) sig += "#" + c.id + "/" + std::to_string(c.channel) + "/" + c.locale;
        for (const auto& l : supportedLocales(context_.app)) sig += "@" + l;
        return sig;
      },
      [this](Refreshers& r) { return multichannelCard(*this, r); });
  add(
      [this] {
        const EnterpriseSettings& s = model().settings();
        return std::string(s.acceptNodes ? "A" : "-") + (s.runAsNode ? "N" : "-");
      },
      [this](Refreshers& r) { return nodesCard(*this, r); });
  column->addStretch(1);

  auto* layout = vbox(0);
  layout->setContentsMargins(0, 0, 0, 0);
  if (scrolls) {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(stack);
    scroll->setMinimumSize(640, 560);
    layout->addWidget(scroll);
  } else {
    layout->addWidget(stack);
  }

  connect(&m, &EnterpriseModel::settingsChanged, this, &EnterpriseSettingsView::poke);
  connect(&m, &EnterpriseModel::testsChanged, this, &EnterpriseSettingsView::poke);
  connect(&m, &EnterpriseModel::devicesChanged, this, &EnterpriseSettingsView::poke);
  connect(&m, &EnterpriseModel::pairingCodeChanged, this, &EnterpriseSettingsView::poke);
  if (org::OrgManager* org = org::OrgManager::sharedIfMade()) {
    connect(org, &org::OrgManager::changed, this, &EnterpriseSettingsView::poke);
  }
  if (context_.app) connect(context_.app, &AppModel::speechLocalesChanged, this, &EnterpriseSettingsView::poke);
  if (enterpriseNodeHooks().watch) {
    QPointer<EnterpriseSettingsView> self(this);
    enterpriseNodeHooks().watch(this, [self] {
      if (self) self->poke();
    });
  }
}

EnterpriseSettingsView::~EnterpriseSettingsView() = default;

EnterpriseModel& EnterpriseSettingsView::model() const {
  return context_.model ? *context_.model : EnterpriseModel::shared();
}

org::ManagedState EnterpriseSettingsView::managed() const {
  return context_.managed ? context_.managed() : org::OrgManager::managed();
}

std::optional<std::string> EnterpriseSettingsView::deliveredBy(const std::string& provider) const {
  if (context_.deliveredBy) return context_.deliveredBy(provider);
  org::OrgManager* org = org::OrgManager::sharedIfMade();
  if (!org || !org->orgFeaturesActive() || !org->secrets().count(provider)) return std::nullopt;
  return org->orgName().value_or("your organization");
}

void EnterpriseSettingsView::storeKey(const std::string& value, const std::string& account) const {
  if (context_.storeKey) context_.storeKey(value, account);
  else Keychain::set(value, account);
}

void EnterpriseSettingsView::poke() {
  for (Card* c : cards_) c->poke();
}

}  // namespace qv

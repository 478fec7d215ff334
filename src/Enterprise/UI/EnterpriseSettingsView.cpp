/*
 * Stacks four cards, each made of a signature function and a builder, and keeps them in step with
 * the model. Changes in the model, the keyring, the organisation's state, the speech locales and
 * the node link all end in poke, which lets each card compare its signature with the one it was
 * built from and then rebuild or merely refresh. The context's functions, where given, replace the
 * shared sources behind model, managed, deliveredBy and storeKey.
 */
#include "Enterprise/UI/EnterpriseSettingsView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>

#include "App/AppModel.h"
#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/UI/EnterpriseCardKit.h"
#include "Shared/Keychain.h"
#include "Shared/Org/OrgManager.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/Surfaces.h"

namespace qv {

using namespace style;
using namespace enterpriseview;

// One set for the whole process, made on first use and returned by reference so it can be filled
// in later. Each function may still be empty, so test it before calling.
EnterpriseNodeHooks& enterpriseNodeHooks() {
  static EnterpriseNodeHooks hooks;
  return hooks;
}

// ---- the rebuilding card -----------------------------------------------------------------------

// One card that rebuilds when its shape (the signature) changes and otherwise only refreshes,
// so a field being typed in keeps its focus.
class EnterpriseSettingsView::Card : public StyledBox {
 public:
  using Build = std::function<QWidget*(Refreshers&)>;
  // Builds at once, so the builder runs inside the view's constructor and may use just what is set
  // up by then.
  Card(std::function<std::string()> signature, Build build, QWidget* parent)
      : StyledBox(parent), signature_(std::move(signature)), build_(std::move(build)) {
    vbox(0)->setContentsMargins(0, 0, 0, 0);
    rebuild();
  }
  // A poke may come from a control inside the body, so a rebuild is put off rather than deleting
  // that control during its own signal. The refreshers are skipped then, as rebuild runs the new
  // ones itself.
  void poke() {
    if (signature_() != built_) {
      rebuildLater(this, pending_, [this] { rebuild(); });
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
    // The old closures point at widgets of the retired body, so they go before the builder adds
    // new ones.
    refreshers_.clear();
    // Taken before building: should the build itself change something the signature covers, the
    // next poke sees the difference.
    built_ = signature_();
    body_ = build_(refreshers_);
    body_->setParent(this);
    layout()->addWidget(body_);
    // setParent hides a widget, so it has to be shown again.
    body_->show();
    for (auto& f : refreshers_) f();
  }

 private:
  std::function<std::string()> signature_;
  Build build_;
  // The signature body_ was built from.
  std::string built_;
  Refreshers refreshers_;
  QWidget* body_ = nullptr;
  bool pending_ = false;
};

// ---- the view ----------------------------------------------------------------------------------

EnterpriseSettingsView::EnterpriseSettingsView(EnterpriseViewContext context, bool scrolls, bool padded, QWidget* parent)
    : StyledBox(parent), context_(std::move(context)) {
  setObjectName("enterpriseSettings");
  EnterpriseModel& m = model();
  // Must come before the cards are made, since the multichannel signature lists the model's
  // devices.
  m.setDevices(context_.devices ? context_.devices() : AudioDevices::inputs());

  auto* stack = new StyledBox();
  auto* column = stack->vbox(18);
  const int pad = padded ? 24 : 0;
  column->setContentsMargins(pad, pad, pad, pad);
  // The stack owns the cards as their Qt parent; cards_ merely points at them for poke.
  auto add = [&](std::function<std::string()> signature, Card::Build build) {
    auto* card = new Card(std::move(signature), std::move(build), stack);
    cards_.push_back(card);
    column->addWidget(card);
  };
  auto lockedText = [this] { return padlocked(managed(), org::ManagedKey::providers) ? "L" : "-"; };
  add(
      [this, lockedText] {
        // With Deepgram chosen, no padlock and a key delivered by "Org", this gives
        // "deepgram-Org".
        const SpeechProviderKind k = model().settings().speechProvider;
        return std::string(rawValue(k)) + lockedText() + deliveredBy(std::string(rawValue(k))).value_or("");
      },
      [this](Refreshers& r) { return speechCard(*this, r); });
  add(
      [this, lockedText] {
        // Both translators' deliveries count, whichever is chosen: DeepL with its key from "Org"
        // gives "deepl-|Org|".
        return std::string(rawValue(model().settings().translationProvider)) + lockedText() + "|" +
               deliveredBy("deepl").value_or("") + "|" + deliveredBy("google").value_or("");
      },
      [this](Refreshers& r) { return translationCard(*this, r); });
  add(
      [this] {
        // Two channels on device "a" named "Desk" give "M-|a/Desk/2". A row's label, enabled state
        // and provider are left out, so editing a label refreshes the card and keeps the focus.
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
        // The pairing code is not part of this, so a new code refreshes the card without
        // rebuilding it.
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
  connect(&m, &EnterpriseModel::keysRead, this, &EnterpriseSettingsView::poke);
  connect(&m, &EnterpriseModel::devicesChanged, this, &EnterpriseSettingsView::poke);
  connect(&m, &EnterpriseModel::pairingCodeChanged, this, &EnterpriseSettingsView::poke);
  // A key's write may come to wait on the keyring's unlock prompt after its row said "Saving".
  Keychain::onKeptChange(this, [this] { poke(); });
  if (org::OrgManager* org = org::OrgManager::sharedIfMade()) {
    connect(org, &org::OrgManager::changed, this, &EnterpriseSettingsView::poke);
  }
  if (context_.app) connect(context_.app, &AppModel::speechLocalesChanged, this, &EnterpriseSettingsView::poke);
  if (enterpriseNodeHooks().watch) {
    // The watcher may keep the callback longer than the view lives, hence the weak pointer.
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

// A context function has the last word, even when it answers none. Otherwise the manager must
// exist, have its features active and hold a secret under this provider's name; an organisation
// without a name still yields a text.
std::optional<std::string> EnterpriseSettingsView::deliveredBy(const std::string& provider) const {
  if (context_.deliveredBy) return context_.deliveredBy(provider);
  org::OrgManager* org = org::OrgManager::sharedIfMade();
  if (!org || !org->orgFeaturesActive() || !org->secrets().count(provider)) return std::nullopt;
  return org->orgName().value_or("your organization");
}

void EnterpriseSettingsView::storeKey(const std::string& value, const std::string& account) const {
  if (context_.storeKey) context_.storeKey(value, account);
  else {
    // The key rows say saved once the keyring has taken it.
    QPointer<EnterpriseSettingsView> self(const_cast<EnterpriseSettingsView*>(this));
    // The callback is queued to the application's thread, so the view is checked and its widgets
    // touched there. It refreshes on success and failure alike.
    Keychain::setLater(value, account, [self](bool) {
      QMetaObject::invokeMethod(qApp, [self] {
        if (self) self->poke();
      }, Qt::QueuedConnection);
    });
  }
}

void EnterpriseSettingsView::poke() {
  for (Card* c : cards_) c->poke();
}

}  // namespace qv

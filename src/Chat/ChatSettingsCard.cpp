/*
 * Builds the card's controls once, then redraws them from the stored configuration whenever it
 * changes. A click writes through the application model, and configChanged brings refresh, which
 * sets every switch, chip and the explanation anew from the record, so the widgets keep no
 * settings of their own. The warning and the address row are the exception: refresh leaves them
 * alone, and the hosted switch and the address field show and hide them.
 */
#include "Chat/ChatSettingsCard.h"

#include <QCheckBox>
#include <QLineEdit>

#include "App/AppModel.h"
#include "Chat/ChatWiring.h"
#include "Chat/ChatViewParts.h"
#include "Hosted/HostedChatsModel.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/StatusViews.h"

namespace qv {

using namespace chatui;

namespace {

constexpr const char* kHereText =
    "Chats live on this computer: keep Quorvella open after the talk. Messages are translated here and deleted "
    "when the window ends.";
constexpr const char* kHostedText =
    "At \u201CEnd talk\u201D the chats move to Quorvella Cloud: push notifications, translation on our servers, "
    "everything deleted when the window ends.";

QCheckBox* switchNamed(const QString& text) {
  auto* box = new QCheckBox(text);
  QFont f = box->font();
  f.setPixelSize(12);
  f.setWeight(QFont::DemiBold);
  box->setFont(f);
  return box;
}

}  // namespace

// The reference lets another subsystem assign its own function, which then serves all cards.
// refresh asks it on each run, so a newly installed answer shows at the next refresh. It must not
// be set to an empty function, since calling one throws.
std::function<bool()>& ChatSettingsCard::chatPadlocked() {
  static std::function<bool()> padlocked = [] { return false; };
  return padlocked;
}

// Creates the content box first, so the private constructor can hand the same widget to the base
// class and to build.
ChatSettingsCard::ChatSettingsCard(AppModel& model, QWidget* parent)
    : ChatSettingsCard(model, new style::StyledBox(), parent) {}

ChatSettingsCard::ChatSettingsCard(AppModel& model, QWidget* content, QWidget* parent)
    : StyledCard("After the talk", QString("bubble.left.and.bubble.right"), QString("Chats between matches, and with you"),
                 content, nullptr, parent),
      model_(model) {
  // build must come before refresh, which dereferences the widgets made there.
  build(content);
  QObject::connect(&model_, &AppModel::configChanged, this, [this] { refresh(); });
  refresh();
}

void ChatSettingsCard::build(QWidget* content) {
  // The cast holds because the public constructor, the one caller of the private one, passes a
  // StyledBox.
  auto* l = static_cast<style::StyledBox*>(content)->vbox(12);

  // 1. With the organisation's badge beside it while the policy padlocks it.
  auto* row = new style::StyledBox();
  auto* r = row->hbox(8);
  presenter_ = switchNamed("Attendees can message me");
  r->addWidget(presenter_);
  badge_ = new style::Chip("Managed", std::nullopt, QString("gearshape"), false);
  badge_->setToolTip("Your organisation manages this setting.");
  r->addWidget(badge_);
  r->addStretch(1);
  l->addWidget(row);
  QObject::connect(presenter_, &QCheckBox::toggled, this, [this](bool on) {
    // Goes through the chat wiring rather than updateConfig, because the chat model has to learn
    // of the choice as well as the record.
    if (on != model_.config().chatPresenter) model_.chatWiring().setPresenterChat(on);
  });

  // 2.
  auto* hours = new style::StyledBox();
  auto* h = hours->hbox(8);
  h->addWidget(style::styledText("Chats stay open", systemFont(12, FontWeight::semibold),
                        [](const StyleEnv& e) { return e.color(e.appStyle->ink); }));
  three_ = new style::Chip("3 hours");
  four_ = new style::Chip("4 hours");
  h->addWidget(three_);
  h->addWidget(four_);
  h->addStretch(1);
  l->addWidget(hours);
  QObject::connect(three_, &style::StyledButton::clicked, this,
                   [this] { model_.updateConfig([](Config& c) { c.chatHours = 3; }); });
  QObject::connect(four_, &style::StyledButton::clicked, this,
                   [this] { model_.updateConfig([](Config& c) { c.chatHours = 4; }); });

  // 3. The stored setting only: an address from the environment is not shown here.
  hosted_ = switchNamed("Keep chats alive when this computer closes (Quorvella Cloud)");
  l->addWidget(hosted_);
  notConfigured_ = new style::StatusLine("The hosted chat service is not configured.", style::StatusLine::Tone::warn);
  l->addWidget(notConfigured_);
  address_ = new QLineEdit();
  address_->setPlaceholderText("https://\u2026");
  addressRow_ = new style::FieldRow("Service address", QString("The https address of your Quorvella Cloud chat service"),
                                    std::nullopt, new style::StyledField(address_));
  l->addWidget(addressRow_);
  auto take = [this] {
    const std::string text = address_->text().trimmed().toStdString();
    // An empty field stores nothing and leaves the warning and the row in place, so leaving the
    // field without typing does not close them.
    if (text.empty()) return;
    notConfigured_->setVisible(false);
    addressRow_->setVisible(false);
    model_.updateConfig([&](Config& c) { c.chatHostedURL = text; });
  };
  QObject::connect(address_, &QLineEdit::editingFinished, this, take);
  // A whole address set at once (through the accessibility interface) is taken as typing's end is;
  // typing leaves the field modified and waits for that end.
  QObject::connect(address_, &QLineEdit::textChanged, this, [this, take] {
    if (!address_->isModified()) take();
  });
  QObject::connect(hosted_, &QCheckBox::toggled, this, [this](bool on) {
    // The stored address doubles as the switch's state: a non-empty one means on. A toggle that
    // already agrees with it has nothing to write.
    const bool stored = !model_.config().chatHostedURL.empty();
    if (on == stored) return;
    if (!on) {
      notConfigured_->setVisible(false);
      addressRow_->setVisible(false);
      // Switching off forgets the address, so switching on again needs the default base or a new
      // entry.
      model_.updateConfig([](Config& c) { c.chatHostedURL.clear(); });
      return;
    }
    const std::string base = HostedChatsModel::defaultBase();
    if (base.empty()) {
      notConfigured_->setVisible(true);
      addressRow_->setVisible(true);
      address_->setFocus();
      // Nothing was stored, so refresh puts the switch back to off while the address row stays
      // open. The switch goes on only after take has stored an address and configChanged has
      // arrived.
      refresh();
      return;
    }
    model_.updateConfig([&](Config& c) { c.chatHostedURL = base; });
  });

  // 4.
  explanation_ = style::styledText({}, systemFont(12), [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); }, 0);
  l->addWidget(explanation_);
  notConfigured_->setVisible(false);
  addressRow_->setVisible(false);
}

void ChatSettingsCard::refresh() {
  const Config& c = model_.config();
  const bool padlocked = chatPadlocked()();
  // setChecked emits toggled on a change. The blockers last until the function returns, so a
  // redraw is not taken for the user's click.
  const QSignalBlocker quietPresenter(presenter_);
  presenter_->setChecked(c.chatPresenter);
  presenter_->setEnabled(!padlocked);
  badge_->setVisible(padlocked);
  // Tests against 4 so that exactly one chip is selected whatever the record holds: a stored 7
  // shows as 3 hours, the same reading chatWindowMs gives it.
  three_->setSelected(c.chatHours != 4);
  four_->setSelected(c.chatHours == 4);
  const QSignalBlocker quietHosted(hosted_);
  hosted_->setChecked(!c.chatHostedURL.empty());
  explanation_->setText(QString::fromUtf8(c.chatHostedURL.empty() ? kHereText : kHostedText));
}

}  // namespace qv

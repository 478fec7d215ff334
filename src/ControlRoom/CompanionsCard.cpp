#include "ControlRoom/CompanionsCard.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include "App/AppModel.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/ControlRoomText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"

namespace qv::control {

using style::ConnectionDot;

CompanionsCard::CompanionsCard(QWidget* parent) : StyledBox(parent) { vbox()->setContentsMargins(0, 0, 0, 0); }

bool CompanionsCard::event(QEvent* e) {
  // The source is found along the parent chain, so it is looked up again once the card is placed.
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchSource();
  return StyledBox::event(e);
}

void CompanionsCard::watchSource() {
  for (const auto& c : watching_) QObject::disconnect(c);
  watching_.clear();
  if (auto src = companionSource(this); src && src->onChange) watching_ = src->onChange(this, [this] { refresh(); });
  watched_ = true;
  refresh();
}

void CompanionsCard::restyle() {
  builtStyle_ = st().id;
  // The source or the window actions may have changed with the environment.
  if (watched_) watchSource();
}

void CompanionsCard::refresh() {
  const auto src = companionSource(this);
  const std::vector<CompanionPhoneInfo> phones = src && src->phones ? src->phones() : std::vector<CompanionPhoneInfo>{};
  std::size_t connected = 0;
  for (const auto& p : phones) connected += p.connected ? 1 : 0;
  sub_ = QString::fromStdString(companionsSubtitle(connected, phones.size()));
  const std::string code = src && src->code ? src->code() : std::string();
  code_ = phones.empty() && !code.empty() ? QString::fromStdString(pairingCodeText(code)) : QString();
  const WindowActions actions = windowActions(this);

  // The card is asked again at every placing, polish and show; it is made again only when what
  // it shows changed (the code's colour is the one thing of the environment it takes as made).
  QString shows = sub_ + '\n' + code_ + '\n' + env().color(st().ink).name(QColor::HexArgb) +
                  (actions.showCompanionPanel ? "\npair" : "\n");
  for (const auto& p : phones)
    shows += '\n' + QString::fromStdString(p.name + '\t' + companionRolesLine(p.roles)) + (p.connected ? "+" : "-");
  if (card_ && shows == shown_) return;
  shown_ = shows;

  if (card_) {
    layout()->removeWidget(card_);
    card_->hide();
    card_->deleteLater();
  }
  rows_.clear();
  auto* body = new style::StyledBox;
  auto* col = body->vbox(0);
  const auto small = [](const StyleEnv& e) { return FontSpec::system(smallSize(*e.appStyle)); };
  const auto tertiary = [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); };
  if (phones.empty()) {
    if (!code_.isEmpty()) {
      auto* row = new style::StyledBox;
      auto* h = row->hbox(8);
      h->addWidget(styledText("Code", small, tertiary));
      // Selectable, so the code can be copied.
      auto* codeView = new QLabel(code_);
      codeView->setTextFormat(Qt::PlainText);
      codeView->setTextInteractionFlags(Qt::TextSelectableByMouse);
      codeView->setFont(style::toQFont(FontSpec::system(15, FontWeight::medium, FontDesign::monospaced)));
      QPalette pal = codeView->palette();
      pal.setColor(QPalette::WindowText, env().color(st().ink));
      codeView->setPalette(pal);
      h->addWidget(codeView);
      h->addStretch(1);
      col->addWidget(row);
      col->addSpacing(4);
    }
    col->addWidget(
        styledText("Phones become your timer, remote, alerts, confidence monitor, mic, camera or music bed.", small, tertiary, 0));
  }
  for (std::size_t i = 0; i < phones.size(); ++i) {
    const CompanionPhoneInfo& phone = phones[i];
    auto* content = new style::StyledBox;
    auto* h = content->hbox(8);
    h->addWidget(new ConnectionDot(phone.connected), 0, Qt::AlignVCenter);
    h->addWidget(styledText(
        QString::fromStdString(phone.name), [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
        [](const StyleEnv& e) { return e.color(e.appStyle->ink); }));
    h->addStretch(1);
    h->addWidget(styledText(QString::fromStdString(companionRolesLine(phone.roles)), small, tertiary));
    auto* frame = new style::ListRowFrame(false, i + 1 == phones.size(), content);
    col->addWidget(frame);
    rows_.push_back(frame);
  }
  pair_ = new PillButton(QString::fromUtf8("Pair\u2026"), PillButton::Kind::ghost, false);
  pair_->setEnabled(bool(actions.showCompanionPanel));
  connect(pair_, &style::StyledButton::clicked, this, [this] {
    const WindowActions a = windowActions(this);
    // An open panel is hidden (and kept); otherwise it is shown, made on first use.
    if (QWidget* panel = a.companionPanel ? a.companionPanel() : nullptr; panel && panel->isVisible())
      panel->hide();
    else if (a.showCompanionPanel)
      a.showCompanionPanel();
  });
  card_ = new style::StyledCard("Companions", QStringLiteral("iphone.gen3"), sub_, body, pair_);
  layout()->addWidget(card_);
  if (isVisible()) card_->show();
}

}  // namespace qv::control

/*
 * Builds the Control room page and keeps it in step with the AppModel. Room and stage signals run
 * refresh(), which picks a layout and calls rebuild() when that layout, or the presence of chat
 * while live, has changed. Clock, relay, error and recap-link changes take the narrower
 * refreshers, which swap or update single widgets inside the standing scaffold. rebuild() deletes
 * the whole old tree, so the raw pointers into it have to be cleared or reassigned there before a
 * refresher uses them again.
 */
#include "ControlRoom/LivePage.h"

#include <QHBoxLayout>
#include <QPainter>

#include "App/AppModel.h"
#include "Chat/ChatLiveCard.h"
#include "ControlRoom/AlertsCard.h"
#include "ControlRoom/CaptionsMonitor.h"
#include "ControlRoom/ColumnsLayout.h"
#include "ControlRoom/CompanionsCard.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/LiveSlots.h"
#include "ControlRoom/OutputsCard.h"
#include "ControlRoom/PollsLiveCard.h"
#include "ControlRoom/QueueCard.h"
#include "ControlRoom/ReadyHero.h"
#include "ControlRoom/SessionStrip.h"
#include "ControlRoom/StatsStrip.h"
#include "ControlRoom/TimerCard.h"
#include "Recap/TalksViewsSupport.h"
#include "Shared/EventStore.h"
#include "Shared/TalkTimer.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"

namespace qv::control {

QString recapLinkText(Instant until) {
  return "The recap stays on the talk's link until " + talks::shortTime(until) +
         " (post-talk window). Going live again closes it.";
}

ErrorStrip::ErrorStrip(const QString& text, QWidget* parent) : StyledBox(parent) {
  auto* box = vbox();
  box->setContentsMargins(10, 10, 10, 10);
  line_ = new style::StatusLine(text, style::StatusLine::Tone::bad);
  box->addWidget(line_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Paints the plate first and hands over to StyledBox afterwards, so whatever the base draws lands
// on top of the tint.
void ErrorStrip::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv en = env();
  QColor c = en.color(en.appStyle->alert);
  // Scales the colour's own alpha instead of replacing it: an alert colour at alpha 0.8 gives a
  // plate at 0.08.
  c.setAlphaF(c.alphaF() * 0.1);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  const double r = en.appStyle->radiusControl;
  p.drawRoundedRect(QRectF(rect()), r, r);
  // The base class may open its own painter on this widget, and Qt allows one active painter per
  // widget at a time.
  p.end();
  StyledBox::paintEvent(e);
}

LivePage::LivePage(bool scrolls, QWidget* parent) : StyledBox(parent), scrolls_(scrolls) {
  vbox()->setContentsMargins(0, 0, 0, 0);
  // binding_ stays null until this constructor call returns, which is why the refreshers test it
  // before asking for the model.
  binding_ = new ModelBinding(
      this,
      [this](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        for (auto sig : {&AppModel::roomChanged, &AppModel::stageRunningChanged})
          cs.push_back(connect(&m, sig, r, [this] { refresh(); }));
        if (const auto& hook = recapLinkHook(); hook.onChange) cs.push_back(hook.onChange(m, r, [this] { refreshLinkLine(); }));
        cs.push_back(connect(&m, &AppModel::lastErrorChanged, r, [this] { refreshError(); }));
        // These can fire often, so they touch the header alone and never lead to a new layout.
        for (auto sig : {&AppModel::relayStateChanged, &AppModel::nowChanged, &AppModel::timerChanged})
          cs.push_back(connect(&m, sig, r, [this] { refreshHeader(); }));
        return cs;
      },
      [this] { refresh(); });
  // A slot's condition changed (a portal event linked): its layout is laid out again.
  connect(&SlotNotifier::instance(), &SlotNotifier::changed, this, [this] {
    // Passes the current kind on purpose: refresh() would see no difference and keep the old
    // slots. With Layout::none nothing has been built yet, so there is nothing to lay out again.
    if (binding_->model() && kind_ != Layout::none) rebuild(kind_);
  });
}

// The choice between clock and tally light depends on the style, and so does the look of the
// clock. Dropping accessoryFor_ makes refreshHeader() build the accessory again even when its pair
// is the same, as in a move from signal to aurora with the clock running. On the first call
// builtStyle_ is empty and the style is just recorded.
void LivePage::restyle() {
  if (builtStyle_ && *builtStyle_ != st().id) {
    accessoryFor_.reset();
    refreshHeader();
  }
  builtStyle_ = st().id;
}

void LivePage::refresh() {
  AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m) return;
  // A running stage program counts only while live; before that the page is idle either way.
  Layout want = !m->isLive() ? Layout::idle : m->stageRunning() ? Layout::desk : Layout::overlay;
  const bool chat = m->room() && m->room()->chat.has_value();
  // Chat matters in the live layouts alone, since makeIdle() has no chat card. A live room that
  // gains chat keeps its kind but has chat true against hadChat_ false, and is rebuilt so that the
  // card appears.
  if (want != kind_ || (want != Layout::idle && chat != hadChat_)) rebuild(want);
  // rebuild() leaves the header accessory and the error slot empty; these two calls fill them.
  refreshHeader();
  refreshError();
}

// Needs a model: it dereferences binding_->model() without a test, so callers check first.
void LivePage::rebuild(Layout kind) {
  AppModel& m = *binding_->model();
  kind_ = kind;
  hadChat_ = m.room() && m.room()->chat.has_value();
  // cards_ holds plain pointers to widgets owned by the scaffold, so it is emptied before they are
  // deleted.
  cards_.clear();
  // The old layout goes with its cards and their connections.
  if (scaffold_) {
    layout()->removeWidget(scaffold_);
    delete scaffold_;
  }
  // All of these pointed into the deleted tree. Null pointers and an empty accessoryFor_ make the
  // next refreshers create new widgets instead of comparing with old ones.
  error_ = nullptr;
  elapsed_ = nullptr;
  accessory_ = nullptr;
  accessoryFor_.reset();

  auto* content = new style::StyledBox;
  auto* col = content->vbox(st().gap);
  errorSlot_ = new style::StyledBox;
  errorSlot_->vbox();
  col->addWidget(errorSlot_);
  // The recap banner is always placed; it shows itself only while a draft waits for review.
  if (QWidget* banner = makeSlot(LiveSlot::recapBanner, m)) col->addWidget(banner);
  // Stays null in the live layouts, which makes refreshLinkLine() return at once there.
  linkSlot_ = nullptr;
  linkLine_ = nullptr;
  if (kind == Layout::idle) {
    linkSlot_ = new style::StyledBox;
    linkSlot_->vbox();
    col->addWidget(linkSlot_);
  }
  col->addWidget(kind == Layout::idle ? makeIdle() : makeLive(kind == Layout::desk));
  // Takes up the spare height, so a short layout stays at the top.
  col->addStretch(1);

  // Starts empty; refreshHeader() puts the clock or the tally light in it.
  trailing_ = new style::StyledBox;
  trailing_->hbox();
  const bool live = kind != Layout::idle;
  const QString title = live ? QString::fromStdString(m.room() ? m.room()->title : std::string()) : "Ready to go live";
  const std::optional<QString> subtitle =
      live ? std::nullopt : std::optional<QString>(QStringLiteral("Everything here lasts for one run."));
  // Made under this page, so the scroll area polishes the new tree in the environment it sits
  // in: each view styles itself once, here.
  scaffold_ = new style::PageScaffold(QString::fromUtf8("Live \u00B7 this run"), title, subtitle, scrolls_,
                                      std::nullopt, trailing_, content, this);
  layout()->addWidget(scaffold_);
  refreshLinkLine();
}

QWidget* LivePage::makeIdle() {
  auto* box = new style::StyledBox;
  auto* col = box->vbox(st().gap);
  auto* hero = new ReadyHero;
  col->addWidget(hero);
  cards_.push_back(hero);
  auto* row = new style::StyledBox;
  auto* h = new ColumnsLayout(row, 0, 300, 300, 300);
  h->setEqual(true);
  h->setSpacing(int(st().gap));
  auto* outputs = new OutputsCard(floatingPanels());
  style::setPaneNumber(outputs, 1);
  auto* companions = new CompanionsCard;
  style::setPaneNumber(companions, 2);
  h->addWidget(outputs);
  h->addWidget(companions);
  cards_.push_back(outputs);
  cards_.push_back(companions);
  col->addWidget(row);
  return box;
}

QWidget* LivePage::makeLive(bool desk) {
  AppModel& m = *binding_->model();
  auto* box = new style::StyledBox;
  const double gap = st().gap;
  auto* col = box->vbox(gap);
  // Appends to cards_ in call order, so the order of the calls below is the order cards() reports.
  auto add = [&](QBoxLayout* into, QWidget* card, std::optional<int> pane) {
    style::setPaneNumber(card, pane);
    // A card is never squeezed below its natural height; the page scrolls instead.
    card->setSizePolicy(card->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    into->addWidget(card);
    cards_.push_back(card);
  };
  add(col, new SessionStrip, std::nullopt);
  // The cards under the statistics strip, in both layouts.
  auto following = [&] {
    if (m.room() && m.room()->chat) add(col, new ChatLiveCard(m), std::nullopt);
    if (QWidget* outbox = makeSlot(LiveSlot::recapEmailOutbox, m)) add(col, outbox, std::nullopt);
    if (QWidget* door = makeSlot(LiveSlot::doorCheckIn, m)) {
      auto* card = new style::StyledCard("Door check-in", QStringLiteral("person.badge.shield.checkmark"), std::nullopt, door);
      add(col, card, std::nullopt);
    }
  };
  if (desk) {
    // No card of the desk layout carries a number.
    if (QWidget* deskView = makeSlot(LiveSlot::controlDesk, m)) add(col, deskView, std::nullopt);
    auto* row = new style::StyledBox;
    // Under the desk's columns, and like them one above the other when the page is narrow.
    auto* h = new ColumnsLayout(row, 0, 240, 320, 360);
    h->setSpacing(int(gap));
    auto* captions = new CaptionsMonitor;
    auto* companions = new CompanionsCard;
    // Recorded by hand because add() takes a QBoxLayout and these two go into a ColumnsLayout. It
    // has to happen before the statistics strip is added to keep cards_ in page order.
    cards_.push_back(captions);
    cards_.push_back(companions);
    h->addWidget(captions);
    h->addWidget(companions);
    col->addWidget(row);
    add(col, new StatsStrip, std::nullopt);
    following();
  } else {
    add(col, new StatsStrip, std::nullopt);
    following();
    auto* row = new style::StyledBox;
    auto* h = new ColumnsLayout(row, 0, 300, 280, 380);
    h->setSpacing(int(gap));
    auto* left = new style::StyledBox;
    auto* lc = left->vbox(gap);
    auto* right = new style::StyledBox;
    auto* rc = right->vbox(gap);
    h->addWidget(left);
    h->addWidget(right);
    // The left column is filled completely before the right one, as cards() promises, so the
    // numbered panes appear there as 1, 2, 5, 3, 4, 6, 7.
    add(lc, new CaptionsMonitor, 1);
    add(lc, new QueueCard, 2);
    add(lc, new OutputsCard(floatingPanels()), 5);
    add(rc, new TimerCard, 3);
    add(rc, new PollsLiveCard, 4);
    add(rc, new AlertsCard, 6);
    add(rc, new CompanionsCard, 7);
    // The stretches keep the cards of the shorter column at its top.
    lc->addStretch(1);
    rc->addStretch(1);
    col->addWidget(row);
  }
  return box;
}

QString LivePage::elapsedText() const { return elapsed_ ? elapsed_->text() : QString(); }

// Updates the live header in place. The idle title and subtitle are set by rebuild() and stay as
// they are; while live, a missing room leaves the last title standing.
void LivePage::refreshHeader() {
  AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m || !scaffold_) return;
  if (kind_ == Layout::idle) return;
  if (m->room()) scaffold_->header()->titleView()->setText(QString::fromStdString(m->room()->title));
  const auto since = m->liveSince();
  const AppStyleID id = st().id;
  const bool showElapsed = (id == AppStyleID::signal || id == AppStyleID::aurora) && since.has_value();
  const bool connected = m->relayState() == RelayClient::State::connected;
  // The relay state is forced to false while the clock shows, so a relay drop leaves the pair at
  // {true, false} and the clock untouched. With the tally light the same drop turns {false, true}
  // into {false, false} and a new light is made.
  const std::pair<bool, bool> want{showElapsed, showElapsed ? false : connected};
  if (accessoryFor_ != want) {
    accessoryFor_ = want;
    if (accessory_) {
      trailing_->layout()->removeWidget(accessory_);
      delete accessory_;
    }
    // The old clock text was a descendant of the accessory just deleted.
    elapsed_ = nullptr;
    if (showElapsed) {
      auto* c = new style::StyledBox;
      auto* v = c->vbox(3);
      auto* label = new style::SectionLabel("Elapsed");
      label->setAlignment(Qt::AlignRight);
      v->addWidget(label, 0, Qt::AlignRight);
      elapsed_ = styledText(
          {}, [](const StyleEnv&) { return FontSpec::system(17, FontWeight::medium, FontDesign::monospaced); },
          [](const StyleEnv& e) { return e.color(e.appStyle->ink); });
      elapsed_->setTabular(true);
      // The accent glow shows only in aurora.
      v->addWidget(new style::AuroraGlow(
                       elapsed_, [](const StyleEnv& e) { return e.color(e.appStyle->accent); }, 10, 0.35),
                   0, Qt::AlignRight);
      accessory_ = c;
    } else {
      accessory_ = new style::TallyLight(true, connected, false);
    }
    trailing_->layout()->addWidget(accessory_);
  }
  // Runs on each call, so a clock created above without text gets its time in the same pass.
  if (elapsed_ && since) elapsed_->setText(QString::fromStdString(TalkTimer::format(secondsBetween(*since, m->now()))));
}

// Keeps the line when its text is unchanged, removes it when the window is gone, and replaces it
// when the time differs. The shown text is remembered in the qvText property for that comparison.
void LivePage::refreshLinkLine() {
  AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m || !linkSlot_) return;
  const auto& hook = recapLinkHook();
  // The hook may never have been set, and calling an empty std::function throws.
  const std::optional<Instant> until = hook.until ? hook.until(*m) : std::nullopt;
  const QString text = until ? recapLinkText(*until) : QString();
  if (linkLine_ && (!until || linkLine_->property("qvText").toString() != text)) {
    linkSlot_->layout()->removeWidget(linkLine_);
    delete linkLine_;
    linkLine_ = nullptr;
  }
  if (until && !linkLine_) {
    linkLine_ = new style::StatusLine(text, style::StatusLine::Tone::info, QStringLiteral("link"));
    linkLine_->setProperty("qvText", text);
    linkSlot_->layout()->addWidget(linkLine_);
  }
  linkSlot_->setVisible(linkLine_ != nullptr);
}

// Works like refreshLinkLine(): the same error keeps its strip, a different one replaces it, and
// none removes it.
void LivePage::refreshError() {
  AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m || !errorSlot_) return;
  const auto& err = m->lastError();
  if (error_ && (!err || error_->line()->property("qvText").toString() != QString::fromStdString(*err))) {
    errorSlot_->layout()->removeWidget(error_);
    delete error_;
    error_ = nullptr;
  }
  if (err && !error_) {
    error_ = new ErrorStrip(QString::fromStdString(*err));
    error_->line()->setProperty("qvText", QString::fromStdString(*err));
    errorSlot_->layout()->addWidget(error_);
  }
  // A hidden widget takes neither height nor spacing in a Qt box layout, so no gap remains without
  // an error.
  errorSlot_->setVisible(error_ != nullptr);
}

}  // namespace qv::control

/*
 * Shows the open hosted chats as cards and reloads them while the page is visible. Showing the
 * page starts a loop that loads, pauses and loads again; hiding it raises a generation number that
 * makes the loop end. Results do not come back through the loop: the list model's signals call
 * redraw(), which brings the widgets in line with the model's fields. The Refresh button starts
 * one extra load beside the loop.
 */
#include "Hosted/HostedChatsPage.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QLocale>
#include <cmath>

#include "App/AppModel.h"
#include "App/ConfigStore.h"
#include "Chat/ChatViewParts.h"
#include "Hosted/HostedChatsModel.h"
#include "Shared/Language/Lang.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/Surfaces.h"

namespace qv {

using namespace chatui;

namespace {

// Counted from the end of one load to the start of the next, so a slow answer stretches the cycle
// and the loop's own loads never overlap.
constexpr auto kPause = std::chrono::seconds(15);

// Whole milliseconds that fit 64 bits; NaN gives 0.
std::int64_t clampMs(double ms) {
  // NaN compares false with both bounds below, so it has to be caught before the cast.
  if (std::isnan(ms)) return 0;
  // Just under the 64-bit limit of about 9.22e18. Converting a double outside the integer's range
  // is undefined behaviour, hence the bounds before the cast, which drops any fraction.
  constexpr double top = 9.0e18;
  if (ms >= top) return static_cast<std::int64_t>(top);
  if (ms <= -top) return -static_cast<std::int64_t>(top);
  return static_cast<std::int64_t>(ms);
}

QString timeOfDay(double msSince1970, QLocale::FormatType format) {
  // Qt's dates reach only so far; a far-off end shows the last representable moment's time.
  const std::int64_t ms = std::clamp<std::int64_t>(clampMs(msSince1970), -8'000'000'000'000'000, 8'000'000'000'000'000);
  const QTime time = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().time();
  QLocale locale;
  QString pattern = locale.timeFormat(format);
  // Removing the zone letter can leave a space at the end, which the trim below takes off:
  // "HH:mm:ss t" becomes "HH:mm:ss".
  pattern.remove(QLatin1Char('t'));  // no time zone
  if (format == QLocale::ShortFormat) pattern.remove(QStringLiteral(":ss"));  // hours and minutes only
  return locale.toString(time, pattern.trimmed());
}

QWidget* statView(const std::string& value, const std::string& label) {
  auto* box = new style::StyledBox();
  auto* l = box->vbox(2);
  auto* v = style::styledText(qs(value),
                     [](const StyleEnv& e) {
                       FontSpec f = e.appStyle->display(22);
                       f.tabularDigits = true;
                       return f;
                     },
                     [](const StyleEnv& e) { return e.color(e.appStyle->ink); });
  l->addWidget(v);
  l->addWidget(new style::SectionLabel(qs(label)));
  box->setMinimumWidth(80);
  box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  return box;
}

// Builds the card's body from one snapshot. Nothing here is updated later; new counts need a new
// card, which redraw() makes.
QWidget* hostedCardContent(const HostedChatStats& s) {
  auto* content = new style::StyledBox();
  auto* l = content->vbox(10);
  auto* row = new style::StyledBox();
  auto* r = row->hbox(12);
  for (const auto& [value, label] : HostedChatCard::stats(s)) r->addWidget(statView(value, label), 0, Qt::AlignTop);
  r->addStretch(1);
  l->addWidget(row);
  auto text = [](const std::string& t) {
    return style::styledText(qs(t), systemFont(13), [](const StyleEnv& e) { return e.color(e.appStyle->ink); }, 0);
  };
  l->addWidget(new style::FieldRow("Chats", std::nullopt, std::nullopt, text(HostedChatCard::chatsLine(s))));
  l->addWidget(new style::FieldRow("Languages", std::nullopt, std::nullopt, text(HostedChatCard::languagesLine(s))));
  if (s.online.presenter) {
    l->addWidget(new style::StatusLine("This computer is connected to this room.", style::StatusLine::Tone::ok));
  } else {
    l->addWidget(new style::StatusLine(
        "This computer isn't connected; replies to you wait for the next time it opens the room.",
        style::StatusLine::Tone::info));
  }
  return content;
}

QWidget* reportsChip(const HostedChatStats& s) {
  std::optional<std::string> label = HostedChatCard::reportsLabel(s.pendingReports);
  // A null widget stands for no chip, so a card without pending reports has none.
  if (!label) return nullptr;
  return new style::Chip(qs(*label), std::nullopt, QString("flag.fill"), true);
}

}  // namespace

// ---- the card -----------------------------------------------------------------------------------

HostedChatCard::HostedChatCard(const HostedChatStats& s, QWidget* parent)
    : StyledCard(qs(s.title), QString("bubble.left.and.text.bubble.right"), qs(subtitle(s)), hostedCardContent(s),
                 reportsChip(s), parent) {
  // The event id as object name lets one event's card be found among the page's children.
  setObjectName(qs(s.eventId));
}

// Rounds down to whole minutes: 59,999 ms gives "0 min left", and 7,500,000 ms is 125 minutes, so
// "2 h 5 min left". A negative or NaN value counts as zero.
std::string HostedChatCard::remaining(double endsInMs) {
  double ms = std::isnan(endsInMs) || endsInMs < 0 ? 0 : endsInMs;
  const std::int64_t m = clampMs(ms) / 60000;
  if (m < 60) return std::to_string(m) + " min left";
  return std::to_string(m / 60) + " h " + std::to_string(m % 60) + " min left";
}

std::string HostedChatCard::subtitle(const HostedChatStats& s) {
  // The end time is shown in this computer's time zone, while the remaining time is the service's
  // own count from when it answered. It therefore doesn't depend on the local clock, and it stands
  // still until the next load.
  return "Ends " + timeOfDay(s.endsAt, QLocale::ShortFormat).toStdString() + " \u00B7 " + remaining(s.endsIn);
}

std::string HostedChatCard::chatsLine(const HostedChatStats& s) {
  std::string line = std::to_string(s.chats.peer) + " between attendees \u00B7 " + std::to_string(s.chats.presenter) +
                     " with you \u00B7 " + std::to_string(s.pairs) + " matched pairs";
  // The blocked count is left out at zero, so the line mentions it only when there is something to
  // tell.
  if (s.blocked >= 1) line += " \u00B7 " + std::to_string(s.blocked) + " blocked";
  return line;
}

std::string HostedChatCard::languagesLine(const HostedChatStats& s) {
  std::string line;
  for (const std::string& code : s.languages) {
    if (!line.empty()) line += ", ";
    line += Lang::displayName(code);
  }
  return line;
}

std::optional<std::string> HostedChatCard::reportsLabel(std::int64_t pending) {
  if (pending < 1) return std::nullopt;
  return std::to_string(pending) + (pending == 1 ? " report" : " reports");
}

// The order is the order on the card, left to right. Active chats come before the total, so 3
// active of 5 reads "3/5"; the unread count is added only for an event with presenter chat.
std::vector<std::pair<std::string, std::string>> HostedChatCard::stats(const HostedChatStats& s) {
  std::vector<std::pair<std::string, std::string>> out{
      {std::to_string(s.participants), "people"},
      {std::to_string(s.chats.active) + "/" + std::to_string(s.chats.total), "chats active"},
      {std::to_string(s.messages), "messages"},
      {std::to_string(s.online.attendees), "online now"}};
  if (s.presenterChat) out.emplace_back(std::to_string(s.unreadForPresenter), "unread for you");
  return out;
}

// ---- the page -----------------------------------------------------------------------------------

HostedChatsPage::HostedChatsPage(AppModel& model, bool scrolls, QWidget* parent)
    : HostedChatsPage(model, scrolls, Options{}, parent) {}

HostedChatsPage::HostedChatsPage(AppModel& model, bool scrolls, Options options, QWidget* parent)
    : StyledBox(parent),
      model_(model),
      list_(options.list ? *options.list : HostedChatsModel::shared()),
      options_(std::move(options)) {
  auto* trailing = new style::StyledBox();
  auto* t = trailing->hbox(8);
  spinner_ = new style::ProgressSpinner();
  t->addWidget(spinner_, 0, Qt::AlignVCenter);
  auto* refresh = new style::PillButton("Refresh", style::PillButton::Kind::ghost);
  refresh->setSymbol("arrow.clockwise");
  QObject::connect(refresh, &style::StyledButton::clicked, this, [this] { pressRefresh(); });
  t->addWidget(refresh, 0, Qt::AlignVCenter);

  auto* content = new style::StyledBox();
  auto* c = content->vbox(12);
  error_ = new style::StatusLine(QString(), style::StatusLine::Tone::warn);
  c->addWidget(error_);
  empty_ = new style::StyledCard(
      "No open hosted chats", QString("bubble.left.and.bubble.right"), std::nullopt,
      new style::EmptyNote("moon.zzz",
                           "When a talk ends with hosted chats on (Prepare \u203A Show & after the talk), its chats move "
                           "here for 3\u20134 hours, then everything is deleted."));
  c->addWidget(empty_);
  cards_ = new style::StyledBox();
  cards_->vbox(12);
  c->addWidget(cards_);
  updated_ = style::styledText({},
                      [](const StyleEnv& e) { return FontSpec::system(std::max(10.0, e.appStyle->bodySize - 1.5)); },
                      [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
  c->addWidget(updated_);
  c->addStretch(1);

  scaffold_ = new style::PageScaffold(
      "Hosted \u00B7 account", "Durable chats",
      QString("Post-talk chats running on Quorvella Cloud after this computer closed. Counts only; nobody's messages."),
      scrolls, 1000.0, trailing, content);
  auto* l = vbox(0);
  l->addWidget(scaffold_);

  for (auto signal : {&HostedChatsModel::eventsChanged, &HostedChatsModel::loadingChanged,
                      &HostedChatsModel::errorChanged, &HostedChatsModel::updatedAtChanged})
    QObject::connect(&list_, signal, this, [this] { redraw(); });
  // The service address comes from the settings, so a change there must refresh base_, which
  // redraw() does.
  QObject::connect(&model_, &AppModel::configChanged, this, [this] { redraw(); });
  redraw();
}

// A loop still suspended finds its page pointer cleared or its number outdated, and ends.
HostedChatsPage::~HostedChatsPage() { ++generation_; }

QWidget* HostedChatsPage::spinner() const { return spinner_; }

std::vector<HostedChatCard*> HostedChatsPage::cards() const {
  // The layout is the one record of which cards exist; there is no separate list to keep in step.
  return style::widgetsIn<HostedChatCard>(*cards_->layout());
}

// Asked again for each load, so a changed key is used from the next one on. No key gives an empty
// string.
std::string HostedChatsPage::key() const {
  std::optional<std::string> k =
      options_.accountKey ? options_.accountKey() : model_.configStore().accountKey();
  return k.value_or(std::string());
}

void HostedChatsPage::redraw() {
  // Must stay ahead of the "Updated" line below, which prints it; pressRefresh() and showEvent()
  // also use the value left here.
  base_ = HostedChatsModel::base(model_.config(), processEnvironment());
  spinner_->setVisible(list_.loading());
  error_->setVisible(list_.error().has_value());
  if (list_.error()) error_->setText(qs(*list_.error()));
  empty_->setVisible(list_.events().empty());

  // Cards are rebuilt only when the list itself changed.
  std::vector<std::string> ids;
  for (const HostedChatStats& s : list_.events()) ids.push_back(s.eventId);
  QLayout* l = cards_->layout();
  // Compares the number of cards first, then each card's stored JSON with the event at the same
  // position, so a changed order counts as a change too. The JSON includes the remaining time, so
  // an answer that differs only there also rebuilds the cards and their subtitles.
  bool same = static_cast<int>(ids.size()) == l->count();
  if (same) {
    const std::vector<HostedChatCard*> shown = cards();
    for (std::size_t i = 0; same && i < shown.size(); ++i) same = shown[i]->property("stats").toString() ==
                                                                    qs(json::dump(json::encode(list_.events()[i])));
  }
  if (!same) {
    while (QLayoutItem* item = l->takeAt(0)) {
      // An item taken from a layout belongs to the caller and does not own its widget, so both are
      // deleted. takeAt() returns null once the layout is empty, which ends the loop.
      delete item->widget();
      delete item;
    }
    for (const HostedChatStats& s : list_.events()) {
      auto* card = new HostedChatCard(s);
      // This text is what the next redraw compares against; without it each redraw would rebuild
      // all the cards.
      card->setProperty("stats", qs(json::dump(json::encode(s))));
      l->addWidget(card);
    }
  }
  cards_->setVisible(!list_.events().empty());

  updated_->setVisible(list_.updatedAt().has_value());
  if (list_.updatedAt()) {
    // The model's time is in seconds and timeOfDay() takes milliseconds. The long format keeps its
    // seconds, which matter with loads this close together.
    updated_->setText("Updated " + timeOfDay(secondsSince1970(*list_.updatedAt()) * 1000.0, QLocale::LongFormat) +
                      " \u00B7 " + qs(base_));
  }
}

// The task is dropped on purpose: a QCoro task starts at once and runs on without its handle. The
// outcome arrives through the model's signals.
void HostedChatsPage::pressRefresh() { list_.refresh(base_, key()); }

void HostedChatsPage::showEvent(QShowEvent* e) {
  StyledBox::showEvent(e);
  // A second show event without a hide in between must not start a second loop.
  if (looping_) return;
  looping_ = true;
  // Brings base_ up to date before the loop receives its copy.
  redraw();
  loop(++generation_, base_);
}

void HostedChatsPage::hideEvent(QHideEvent* e) {
  StyledBox::hideEvent(e);
  // Outdates the running loop without waiting for it; a load already under way still finishes and
  // updates the list. Showing gives 1, hiding 2, showing again 3, so the first loop wakes, sees 3
  // instead of 1 and leaves. A plain flag would be true again by then and let two loops run.
  ++generation_;
  looping_ = false;
}

// The base is a copy held in the coroutine's frame, and the list has a pointer of its own, so
// neither is reached through a page that may be gone.
QCoro::Task<> HostedChatsPage::loop(std::uint64_t generation, std::string base) {
  QPointer<HostedChatsPage> self(this);
  HostedChatsModel* list = &list_;
  QPointer<HostedChatsModel> alive(list);
  while (self && alive && self->generation_ == generation) {
    co_await list->refresh(base, self->key());
    // Page, model and generation can all change during the load, so they are checked before the
    // page's options are read.
    if (!self || !alive || self->generation_ != generation) co_return;
    if (self->options_.pause) {
      // Copied into the coroutine's frame so that the callable outlives the page if that is
      // destroyed during the pause. The loop condition makes the same checks again afterwards.
      auto pause = self->options_.pause;
      co_await pause();
    } else {
      co_await QCoro::sleepFor(kPause);
    }
  }
}

}  // namespace qv

/*
 * Shows the audience poll's state in the control room and lets the presenter act on it. Changes to
 * the settings, the open panels or the poll lead to refresh(), which retires the whole card and
 * builds one of two bodies: the active poll's question, bars and buttons, or up to four prepared
 * polls with a quick-poll button. Buttons ask the binding for the model again at the click,
 * because it may have changed or gone since they were made. The bars create their widgets once and
 * take count texts and tints in restyle(), while the tag paints itself from its text and an
 * optional fill.
 */
#include "ControlRoom/PollsLiveCard.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>


#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/ControlRoomText.h"
#include "ControlRoom/TimerCard.h"
#include "Polls/PollWiring.h"
#include "Shared/PollDraft.h"
#include "Polls/PollPanels.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "Shared/PresenterMessage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"

namespace qv::control {

// ---- StyledBars

const std::vector<QColor>& StyledBars::auroraOrder() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<QColor> order = [] {
    std::vector<QColor> v{style::toQColor(AppStyle::auroraCoral), style::toQColor(AppStyle::auroraAmber),
                          style::toQColor(AppStyle::auroraAqua), style::toQColor(AppStyle::auroraViolet)};
    const auto& hues = AppStyle::auroraHues();
    // At most four hues follow the four fixed colours, so the list holds four to eight entries. It
    // is never empty, which restyle() relies on when it takes an index modulo the size.
    for (std::size_t i = 0; i < hues.size() && i < 4; ++i) v.push_back(style::toQColor(hues[i]));
    return v;
  }();
  return order;
}

// counts_ and tracks_ gain one entry per row, in row order, so index i means the same row in
// rows_, counts_ and tracks_.
StyledBars::StyledBars(std::vector<PollRow> rows, QWidget* parent) : StyledBox(parent), rows_(std::move(rows)) {
  auto* col = vbox(7);
  for (const PollRow& row : rows_) {
    auto* entry = new style::StyledBox;
    auto* v = entry->vbox(3);
    auto* line = new style::StyledBox;
    auto* h = line->hbox();
    const bool hidden = row.hidden;
    auto* label = styledText(
        QString::fromStdString(row.label),
        [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
        [](const StyleEnv& e) { return e.color(e.appStyle->ink); });
    h->addWidget(label, 1);
    auto* count = styledText(
        {}, [](const StyleEnv& e) { return e.appStyle->numeral(11.5, FontWeight::medium); },
        [](const StyleEnv& e) {
          return e.color(e.appStyle->id == AppStyleID::aurora ? e.appStyle->ink : e.appStyle->inkSecondary);
        });
    counts_.push_back(count);
    h->addWidget(count);
    v->addWidget(line);
    // Gray is only a starting colour: restyle() sets the real tint before the constructor ends.
    auto* track = new ProgressTrack(row.fraction, Qt::gray);
    tracks_.push_back(track);
    v->addWidget(track);
    // A hidden row keeps its place and its count; the effect sits on the whole entry, so label,
    // count and track fade together.
    if (hidden) {
      auto* fx = new QGraphicsOpacityEffect(entry);
      fx->setOpacity(0.45);
      entry->setGraphicsEffect(fx);
    }
    col->addWidget(entry);
  }
  // Has to come last, since it reaches into counts_ and tracks_ for each row. showEvent() runs it
  // again, because the bars may by then sit under a parent with another style.
  restyle();
}

void StyledBars::restyle() {
  // Texts and colours follow the style the bars find around them.
  const StyleEnv e = env();
  const auto lead = leadingRow(rows_);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const PollRow& row = rows_[i];
    counts_[i]->setText(QString::fromStdString(barCountText(row, e.appStyle->id)));
    QColor tint = e.color(e.appStyle->accent);
    if (e.appStyle->id == AppStyleID::signal) {
      // Leading is not enough for the live colour: the row also needs a vote, so before the first
      // vote each bar is drawn in ink.
      tint = (lead && *lead == row.id && row.count >= 1) ? e.color(e.appStyle->live) : e.color(e.appStyle->ink);
    } else if (e.appStyle->id == AppStyleID::aurora) {
      std::size_t first = 0;
      // The colour goes by the first row that compares equal, so equal rows share a tint. For the
      // row at index 5, a list of eight colours gives entry 5, and a list of only the four fixed
      // ones gives 5 % 4 = 1, the amber.
      for (std::size_t k = 0; k < rows_.size(); ++k)
        if (rows_[k] == row) {
          first = k;
          break;
        }
      tint = auroraOrder()[first % auroraOrder().size()];
    }
    tracks_[i]->set(row.fraction, tint);
  }
}

std::vector<QString> StyledBars::countTexts() const {
  std::vector<QString> out;
  for (auto* c : counts_) out.push_back(c->text());
  return out;
}

// ---- SignalTag

SignalTag::SignalTag(const QString& text, std::optional<QColor> fill, bool faint, QWidget* parent)
    : StyledWidget(parent), text_(text.toUpper()), fill_(fill), faint_(faint) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  style::setPaintedText(this, text);
}

namespace {
// Used for both measuring and painting; with two different fonts the text could outgrow the fixed
// size.
QFont tagFont() { return style::toQFont(FontSpec::system(8.5, FontWeight::semibold, FontDesign::monospaced), 0.8); }
}  // namespace

QSize SignalTag::sizeHint() const {
  // Rounded up so that a fraction of a pixel cannot clip the text: an advance of 40.3 gives 52.3
  // and a width of 53, about 6 free on each side.
  return QSize(int(std::ceil(QFontMetricsF(tagFont()).horizontalAdvance(text_) + 12)), 18);
}

void SignalTag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const StyleEnv e = env();
  // Moved in by half a unit so that the 1-wide outline lies inside the widget and is not cut at
  // its edge.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (fill_) p.fillRect(rect(), *fill_);
  // A filled tag is outlined in its own fill, so `faint_` matters only for a tag without one.
  p.setPen(QPen(fill_ ? *fill_ : e.color(faint_ ? e.appStyle->hairline : e.appStyle->ink), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
  p.setFont(tagFont());
  p.setPen(fill_ ? QColor(11, 11, 12) : e.color(faint_ ? e.appStyle->inkSecondary : e.appStyle->ink));
  p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---- PollsLiveCard

namespace {

// The switch has no default, so a compiler can warn when a new kind lacks a symbol; the last
// return serves values outside the enum.
const char* kindSymbol(PollKind k) {
  switch (k) {
    case PollKind::single: return "list.bullet.circle.fill";
    case PollKind::multi: return "checklist";
    case PollKind::scale: return "star.fill";
    case PollKind::wordcloud: return "cloud.fill";
  }
  return "list.bullet.circle.fill";
}

std::string trimmedQuestion(const std::string& q) {
  // simplified() also turns inner line breaks and runs of spaces into one space, so a question
  // typed over two lines reads as one in its row.
  QString t = QString::fromStdString(q).simplified();
  return t.toStdString();
}

}  // namespace

// The poll signals come from the PollModel, not the AppModel, so they are connected separately for
// the model at hand. The panel signal is needed because the stage button's label depends on
// whether that panel is open.
PollsLiveCard::PollsLiveCard(QWidget* parent) : RebuiltCard(parent) {
  followModel({&AppModel::configChanged, &AppModel::openPanelsChanged}, [this](AppModel& m, QObject* r) {
    return connectEach(&m.polls(),
                       {&PollModel::activeChanged, &PollModel::tallyChanged, &PollModel::hiddenChanged,
                        &PollModel::isOpeningChanged},
                       r, [this] { refresh(); });
  });
}

void PollsLiveCard::refresh() {
  AppModel* m = model();
  if (!m) return;
  PollModel& polls = m->polls();
  const std::string lang = Lang::fromSpeechLocale(m->config().presenterLocale);
  const std::int64_t total = polls.tally() ? polls.tally()->total : 0;
  sub_ = QString::fromStdString(pollStatus(polls.isOpen(), polls.active().has_value(), total));
  // The card is made again for each change; the old one goes once the event that changed it ends.
  retireCard();
  // The accessors hand these pointers out, so they must not outlive the retired card. Whatever the
  // new body does not make stays null or empty.
  close_ = stage_ = nullptr;
  opens_.clear();
  bars_ = nullptr;

  auto* body = new style::StyledBox;
  auto* col = body->vbox(8);
  if (const auto& active = polls.active()) {
    col->addWidget(styledText(
        QString::fromStdString(active->questionText(lang)),
        [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold); },
        [](const StyleEnv& e) { return e.color(e.appStyle->ink); }, 0));
    auto rows = polls.rows(lang);
    // Cut after rows() has returned, so the counts and fractions of the first six stay as they
    // were worked out.
    if (rows.size() > 6) rows.resize(6);
    bars_ = new StyledBars(rows);
    col->addWidget(bars_);
    auto* actions = new style::StyledBox;
    auto* h = actions->hbox(8);
    // A poll can be active without being open: its bars and stage switch stay, and close_ remains
    // null.
    if (polls.isOpen()) {
      close_ = new PillButton("Close poll", PillButton::Kind::danger, false);
      close_->setSymbol("stop.fill");
      connect(close_, &style::StyledButton::clicked, this, [this] {
        AppModel* mm = binding_->model();
        if (!mm) return;
        PollModel& p = mm->polls();
        // Read again: the poll may have closed since the card was drawn.
        if (p.active() && p.isOpen() && p.send) p.send(PresenterMessage{PresenterMessage::PollClose{p.active()->id}});
      });
      h->addWidget(close_);
    }
    h->addStretch(1);
    stage_ = new PillButton(m->panelWiring().openPanels().count("pollStage") ? "Hide from stage" : "Show on stage",
                            PillButton::Kind::secondary, false);
    connect(stage_, &style::StyledButton::clicked, this, [this] {
      AppModel* mm = binding_->model();
      if (mm && mm->panelWiring().panels()) mm->panelWiring().panels()->toggle(PollPanels::stage());
    });
    h->addWidget(stage_);
    col->addWidget(actions);
  } else {
    // These point into the model's settings and serve only while this function runs.
    std::vector<const PollDraft*> drafts;
    for (const auto& d : m->config().polls)
      if (d.isValid()) drafts.push_back(&d);
    if (drafts.empty())
      col->addWidget(new style::EmptyNote(
          "chart.bar",
          chordIn("No prepared polls. Add them in Prepare \u203A Polls, or start a quick poll ({}).", "\u2303\u2325\u2318P")));
    const std::size_t n = std::min<std::size_t>(drafts.size(), 4);
    auto* rowsBox = new style::StyledBox;
    auto* rv = rowsBox->vbox();
    for (std::size_t i = 0; i < n; ++i) {
      // A copy, because the click comes later, when the list of polls may have changed.
      const PollDraft draft = *drafts[i];
      auto* content = new style::StyledBox;
      auto* h = content->hbox(8);
      auto* sym = new style::SymbolView(
          kindSymbol(draft.kind), [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
          [](const StyleEnv& e) { return e.color(e.appStyle->accent); });
      sym->setFixedBoxWidth(16);
      h->addWidget(sym);
      h->addWidget(styledText(
                       QString::fromStdString(trimmedQuestion(draft.question)),
                       [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
                       [](const StyleEnv& e) { return e.color(e.appStyle->ink); }),
                   1);
      auto* open = new PillButton("Open", PillButton::Kind::primary, false);
      // Polls cannot be opened while another is on its way; isOpeningChanged rebuilds the card and
      // so enables the buttons again.
      open->setEnabled(!polls.isOpening());
      connect(open, &style::StyledButton::clicked, this, [this, draft] {
        if (AppModel* mm = binding_->model()) mm->pollWiring().openPoll(draft);
      });
      opens_.push_back(open);
      h->addWidget(open);
      rv->addWidget(new style::ListRowFrame(false, i + 1 == n, content));
    }
    if (n) col->addWidget(rowsBox);
    auto* quick = new PillButton("Quick poll", PillButton::Kind::ghost, false);
    quick->setSymbol("plus");
    quick->setToolTip(chordIn("Quick poll ({} from any app)", "\u2303\u2325\u2318P"));
    connect(quick, &style::StyledButton::clicked, this, [this] {
      if (AppModel* mm = binding_->model()) mm->pollWiring().openPollComposer();
    });
    col->addWidget(quick, 0, Qt::AlignLeft);
  }
  col->addStretch(1);
  auto* window = new PillButton(QString(), PillButton::Kind::ghost, false);
  window->setSymbol("macwindow");
  window->setToolTip("Poll control window");
  connect(window, &style::StyledButton::clicked, this, [this] {
    AppModel* mm = binding_->model();
    if (mm && mm->panelWiring().panels()) mm->panelWiring().panels()->toggle(PollPanels::control());
  });
  placeCard(new style::StyledCard("Polls", QStringLiteral("chart.bar"), sub_, body, window));
}

}  // namespace qv::control

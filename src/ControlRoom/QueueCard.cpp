/*
 * Lists the first eight audience questions with their likes and state, and opens or closes the Q&A
 * segment. Each model change leads to refresh(), which sums up what the card shows in a key
 * without the like counts: the same key means that at most some figures are rewritten in place,
 * and another key means a full rebuild. The rebuild fills parallel lists of rows, texts and like
 * views that the in-place path and the click handler rely on. A click on a row marks it and passes
 * its question id up the parent chain to the nearest widget that setInspectQuestion() has given a
 * function.
 */
#include "ControlRoom/QueueCard.h"

#include <QPainter>
#include <QVariant>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "App/TimerWiring.h"
#include "App/PanelManager.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/ControlRoomText.h"
#include "ControlRoom/PollsLiveCard.h"
#include "QA/QnaModel.h"
#include "Shared/Language/Lang.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::control {

namespace {

// Wraps the function so that a widget property can carry it as a plain pointer.
struct InspectBox {
  InspectQuestion fn;
};

// Climbs from `w` itself towards the window and stops at the first widget that has the property,
// even if its function is empty. With no such widget the click only marks the row.
void inspect(const QWidget* w, const std::string& id) {
  for (const QWidget* at = w; at; at = at->parentWidget()) {
    const QVariant v = at->property("qvInspectQuestion");
    if (!v.isValid()) continue;
    if (auto* box = static_cast<const InspectBox*>(v.value<void*>()); box && box->fn) box->fn(id);
    return;
  }
}


// A small state tag: the aurora capsule, or the standard tinted plate.
class StateTag : public style::StyledWidget {
 public:
  StateTag(const QString& text, std::function<QColor(const StyleEnv&)> color)
      : text_(text), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetricsF fm(font());
    // sizeHint() and paintEvent() both go through font() and shown(), so the width is measured on
    // the very text that is drawn, upper case included.
    const bool aurora = st().id == AppStyleID::aurora;
    return QSize(int(std::ceil(fm.horizontalAdvance(shown()) + (aurora ? 16 : 10))),
                 aurora ? 20 : int(std::ceil(fm.height() + 2)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StyleEnv e = env();
    QColor c = color_(e);
    QColor bg = c;
    const bool aurora = e.appStyle->id == AppStyleID::aurora;
    // The plate is the tag's own colour thinned out, so one colour function serves both plate and
    // text.
    bg.setAlphaF(aurora ? 0.3 : 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    const QRectF r(rect());
    // Half the height makes the ends round: the aurora tag is 20 high, so its radius is 10.
    const double radius = aurora ? r.height() / 2 : e.appStyle->radiusSmall;
    p.drawRoundedRect(r, radius, radius);
    p.setFont(font());
    // On the aurora plate the text is the tag's colour mixed towards white, to stand out from a
    // plate of the same hue.
    QColor fg = aurora ? style::toQColor(style::Rgba{c.redF(), c.greenF(), c.blueF(), 1}.mixed(style::Rgba{1, 1, 1, 1}, 0.7)) : c;
    p.setPen(fg);
    p.drawText(r, Qt::AlignCenter, shown());
  }

 private:
  QFont font() const {
    const AppStyle& s = st();
    if (s.id == AppStyleID::aurora) return style::toQFont(FontSpec::system(9.5, FontWeight::medium, FontDesign::monospaced), 0.76);
    return style::toQFont(FontSpec::system(s.id == AppStyleID::studio ? 9 : 10.5, FontWeight::semibold),
                          s.id == AppStyleID::studio ? 0.6 : 0);
  }
  QString shown() const {
    const AppStyle& s = st();
    // The condition covers both tests: upper case for aurora and for styles with monoData(), the
    // text as given otherwise.
    return s.id == AppStyleID::aurora || s.monoData() ? text_.toUpper() : text_;
  }
  QString text_;
  std::function<QColor(const StyleEnv&)> color_;
};

using LikesView = QueueCard::LikesView;

// Used for a new row and for a change in place, so tool tip and figure cannot drift apart. The
// tool tip has the plain number, while the figure is formatted by the style.
void showLikes(const LikesView& v, std::int64_t likes, const AppStyle& s) {
  v.box->setToolTip(QString::number(likes) + " likes");
  v.count->setText(QString::fromStdString(s.count(likes, 2)));
  v.box->update();  // the pinned count's glow reaches past the figure
}

// Builds one row and hands its like widgets back through `likesView`. Which parts exist is decided
// once from `s`, while fonts and colours are looked up later from the environment; this is why
// refresh() puts the style's id into its key.
QWidget* questionRow(const QuestionFull& q, const std::string& lang, const AppStyle& s, LikesView& likesView) {
  auto* row = new style::StyledBox;
  // No alignment on the layout itself: an aligned layout never grows past its one-line height, so a
  // question that wraps in a narrow column would be cut. Its items keep to the top one by one.
  auto* h = row->hbox(10);
  const bool pinned = q.pinned, answered = q.answered;
  // Likes.
  auto* likes = new style::StyledBox;
  auto* lv = likes->vbox();
  // A fixed width lets the question texts of all rows start at the same place, whatever the number
  // of digits.
  likes->setFixedWidth(30);
  auto* n = styledText(
      QString(),
      [](const StyleEnv& e) {
        const double size = e.appStyle->id == AppStyleID::editorial ? 20
                            : (e.appStyle->id == AppStyleID::signal || e.appStyle->id == AppStyleID::aurora) ? 17
                                                                                                            : 14;
        return e.appStyle->numeral(size, FontWeight::semibold);
      },
      [pinned](const StyleEnv& e) {
        // A pinned question's figure takes the live text colour, or the plain live colour where
        // the style has no override. The signal look leaves it in ink and marks the state with the
        // tag at the row's end.
        if (pinned && e.appStyle->id != AppStyleID::signal)
          return e.color(e.appStyle->liveTextOverride.value_or(e.appStyle->live));
        return e.color(e.appStyle->id == AppStyleID::aurora ? e.appStyle->inkSecondary : e.appStyle->ink);
      });
  n->setAlignment(Qt::AlignHCenter);
  // Has to be set before showLikes(), which writes through these pointers.
  likesView = {likes, n};
  showLikes(likesView, q.likes, s);
  // Each figure gets the glow wrapper, pinned or not; for an unpinned one its colour is
  // transparent.
  auto* glow = new style::AuroraGlow(
      n, [pinned](const StyleEnv& e) { return pinned ? e.color(e.appStyle->live) : QColor(Qt::transparent); }, 8, 0.6);
  lv->addWidget(glow, 0, Qt::AlignHCenter);
  if (s.id == AppStyleID::native || s.id == AppStyleID::studio || s.id == AppStyleID::editorial)
    lv->addWidget(new style::SymbolView(
                      "heart.fill", [](const StyleEnv&) { return FontSpec::system(8); },
                      [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }),
                  0, Qt::AlignHCenter);
  h->addWidget(likes, 0, Qt::AlignTop);
  // Text and meta.
  auto* col = new style::StyledBox;
  auto* cv = col->vbox(2);
  auto* t = styledText(
      QString::fromStdString(questionShownText(q, lang)),
      [](const StyleEnv& e) {
        return e.appStyle->id == AppStyleID::editorial ? FontSpec::system(14.5, FontWeight::regular, FontDesign::serif)
                                                       : FontSpec::system(e.appStyle->bodySize);
      },
      // Three lines: in the narrow column beside the timer a common question needs a third.
      [answered](const StyleEnv& e) { return e.color(answered ? e.appStyle->inkTertiary : e.appStyle->ink); }, 3);
  t->setObjectName("question");
  cv->addWidget(t);
  auto* meta = new style::StyledBox;
  auto* mh = meta->hbox(6);
  const auto tertiary = [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); };
  // Three forms of the meta line: one tracked label in signal, a language tag with a sentence in
  // aurora, and name, flag and state tags in the other styles. Signal and aurora put the state at
  // the row's end instead.
  if (s.id == AppStyleID::signal) {
    auto* m = styledText(QString::fromStdString(signalMeta(q, lang)), [](const StyleEnv& e) { return e.appStyle->label(); },
                   tertiary);
    m->setTracking([](const StyleEnv& e) { return e.appStyle->labelTracking; });
    mh->addWidget(m);
  } else if (s.id == AppStyleID::aurora) {
    mh->addWidget(new style::AuroraLangTag(QString::fromStdString(q.originalLang)));
    mh->addWidget(styledText(QString::fromStdString(askerName(q) + " \u00B7 asked in " + Lang::displayName(q.originalLang)),
                             [](const StyleEnv&) { return FontSpec::system(10.5); }, tertiary, 2));
  } else {
    mh->addWidget(styledText(QString::fromStdString(askerName(q) + " " + Lang::flag(q.originalLang)),
                       [](const StyleEnv& e) { return FontSpec::system(smallSize(*e.appStyle)); }, tertiary));
    // These two tests are independent, so a question both pinned and answered shows both tags
    // here. At the row's end in aurora and signal, pinned wins and only one tag appears.
    if (pinned) mh->addWidget(new StateTag("On stage", [](const StyleEnv& e) { return e.color(e.appStyle->live); }));
    if (answered)
      mh->addWidget(new StateTag("Answered", [](const StyleEnv& e) { return e.color(e.appStyle->positive); }));
  }
  // Missing replies count as none, and the tag is left out at zero.
  const std::size_t replies = q.replies ? q.replies->size() : 0;
  if (replies > 0)
    mh->addWidget(new StateTag(QString::number(replies) + " replies",
                               [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); }));
  mh->addStretch(1);
  cv->addWidget(meta);
  h->addWidget(col, 1);
  // The state tag at the row's end.
  if (s.id == AppStyleID::aurora) {
    if (pinned)
      h->addWidget(new StateTag("On stage", [](const StyleEnv& e) { return e.color(e.appStyle->live); }), 0, Qt::AlignTop);
    else if (answered)
      h->addWidget(new StateTag("Answered", [](const StyleEnv& e) { return e.color(e.appStyle->positive); }), 0,
                   Qt::AlignTop);
  } else if (s.id == AppStyleID::signal) {
    // SignalTag takes a finished colour, not a function, so the live colour is resolved here, for
    // the dark scheme whatever the window uses.
    if (pinned)
      h->addWidget(new SignalTag("On stage", style::toQColor(s.live.resolve(style::ColorScheme::dark))), 0, Qt::AlignTop);
    else if (answered)
      h->addWidget(new SignalTag("Answered"), 0, Qt::AlignTop);
    else
      h->addWidget(new SignalTag("Queued", std::nullopt, true), 0, Qt::AlignTop);
  }
  return row;
}

}  // namespace

void setInspectQuestion(QWidget* w, InspectQuestion fn) {
  if (auto* old = static_cast<InspectBox*>(w->property("qvInspectQuestion").value<void*>())) delete old;
  auto* box = new InspectBox{std::move(fn)};
  // The property name has to match the one inspect() looks for, and the pointer type the one it
  // casts back to.
  w->setProperty("qvInspectQuestion", QVariant::fromValue<void*>(box));
  QObject::connect(w, &QObject::destroyed, [box] { delete box; });
}

// The segment's signal comes from the QnaModel, so it is connected apart from the AppModel's own
// two signals.
QueueCard::QueueCard(QWidget* parent) : RebuiltCard(parent) {
  followModel({&AppModel::questionsChanged, &AppModel::configChanged}, [this](AppModel& m, QObject* r) {
    return connectEach(&m.qna(), {&QnaModel::segmentOpenChanged}, r, [this] { refresh(); });
  });
}

void QueueCard::refresh() {
  AppModel* m = model();
  if (!m) return;
  const AppStyle& s = st();
  const bool open = m->qna().segmentOpen();
  const std::string lang = Lang::fromSpeechLocale(m->config().presenterLocale);
  sub_ = QString::fromStdString(queueSubtitle(open, m->config().qaModeration));
  // Read in place: nothing below changes the list.
  const std::vector<const QuestionFull*> questions = m->sortedQuestionsInPlace();
  const std::size_t waiting = m->qna().moderationCount();
  // What the card shows but the like counts: when a change elsewhere in a long queue leaves it
  // as it is (a like on the fortieth question), the card stays; when only shown counts moved
  // (a like that keeps the order), those figures change in place.
  std::string shownKey = sub_.toStdString() + '|' + lang + '|' + std::to_string(int(s.id)) + '|' +
                         std::to_string(waiting) + '|' + std::to_string(questions.size());
  std::vector<std::int64_t> likes;
  for (std::size_t i = 0; i < std::min<std::size_t>(questions.size(), 8); ++i) {
    const QuestionFull& q = *questions[i];
    likes.push_back(q.likes);
    shownKey += '|' + q.id + ':' + (q.answered ? "a" : "") + (q.pinned ? "p" : "") + ':' +
                questionShownText(q, lang) + ':' + askerName(q) + ':' + q.originalLang + ':' +
                std::to_string(q.replies ? q.replies->size() : 0);
  }
  // An equal key still needs an existing card and one like view per count, as the loop uses one
  // index for both. If the likes go from 5, 3 to 6, 3 with the order kept, only the first figure
  // is written again.
  if (card_ && shownKey == shownKey_ && likeViews_.size() == likes.size()) {
    for (std::size_t i = 0; i < likes.size(); ++i)
      if (likes[i] != shownLikes_[i]) showLikes(likeViews_[i], likes[i], s);
    shownLikes_ = std::move(likes);
    return;
  }
  // Key and counts are stored before the rebuild, to describe the card about to be made; the next
  // refresh() compares against them.
  shownKey_ = std::move(shownKey);
  shownLikes_ = std::move(likes);
  retireCard();
  // These lists point into the retired card or describe it, so they are emptied together and
  // filled again in row order.
  rows_.clear();
  rowTexts_.clear();
  likeViews_.clear();
  approval_ = overflow_ = empty_ = QString();

  auto* body = new style::StyledBox;
  auto* col = body->vbox(0);
  if (waiting > 0) {
    approval_ = QString::number(waiting) + " waiting for approval in the speaker view";
    auto* line = new style::StatusLine(approval_, style::StatusLine::Tone::warn, QStringLiteral("checkmark.shield"));
    col->addWidget(line);
    col->addSpacing(6);
  }
  if (questions.empty()) {
    empty_ = QString::fromStdString(queueEmptyText(open, lang));
    col->addWidget(new style::EmptyNote("hand.raised", empty_));
  }
  const std::size_t shown = std::min<std::size_t>(questions.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) {
    const QuestionFull& q = *questions[i];
    LikesView likesView;
    // The mark is set from the remembered id, not the position, so it follows the question when
    // the order changes. A selected question beyond the first eight has no marked row until it
    // moves back among them.
    auto* frame = new style::ListRowFrame(selected_ == q.id, i + 1 == shown, questionRow(q, lang, s, likesView));
    likeViews_.push_back(likesView);
    // The handler outlives this call, so it keeps its own copy of the id instead of a reference
    // into the model's list.
    const std::string id = q.id;
    frame->onClick = [this, id, frame] {
      // The inspector now shows this question: its row stays marked through later rebuilds.
      selected_ = id;
      // The mark is moved by hand because the selection is not in the key, so a refresh() would
      // not redraw the rows for it.
      for (auto* r : rows_) r->setSelected(r == frame);
      inspect(this, id);
    };
    frame->setCursor(Qt::PointingHandCursor);
    col->addWidget(frame);
    rows_.push_back(frame);
    rowTexts_.push_back(QString::fromStdString(questionShownText(q, lang)));
  }
  // Takes the count of all questions, not of those shown, and yields nothing when no line is
  // needed.
  if (const auto more = overflowLine(questions.size())) {
    overflow_ = QString::fromStdString(*more);
    col->addSpacing(6);
    col->addWidget(styledText(overflow_, [](const StyleEnv& e) { return FontSpec::system(smallSize(*e.appStyle)); },
                        [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }));
  }
  col->addStretch(1);

  auto* acc = new style::StyledBox;
  auto* ah = acc->hbox(6);
  // Made anew on each rebuild, so segment_ points to the current card's button as soon as this
  // line has run.
  segment_ = new PillButton(open ? "Close Q&A" : "Open Q&A", open ? PillButton::Kind::ghost : PillButton::Kind::secondary,
                            false);
  connect(segment_, &style::StyledButton::clicked, this, [this] {
    AppModel* mm = binding_->model();
    if (!mm) return;
    // Decided by the segment's state at the click.
    if (mm->qna().segmentOpen())
      mm->timerWiring().endQA();
    else
      mm->timerWiring().startQA();
  });
  ah->addWidget(segment_);
  auto* speaker = new PillButton(QString(), PillButton::Kind::ghost, false);
  speaker->setSymbol("macwindow");
  speaker->setToolTip(chordIn("Speaker view ({})", "\u2303\u2325\u2318A"));
  connect(speaker, &style::StyledButton::clicked, this, [this] {
    AppModel* mm = binding_->model();
    if (mm && mm->panelWiring().panels()) mm->panelWiring().panels()->toggle(namedPanel("qa"));
  });
  ah->addWidget(speaker);
  placeCard(new style::StyledCard("Q&A queue", QStringLiteral("bubble.left.and.text.bubble.right"), sub_, body, acc));
}

}  // namespace qv::control

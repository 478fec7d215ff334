/*
 * Builds the inspector column for the workspace's current item: a question with its moderation
 * buttons and reply field, a talk section's figures, or a poll or show view from a registered
 * factory. Model and workspace signals lead to refresh(), which takes a snapshot with shownNow()
 * and compares it with the one kept in built_. A difference leads to rebuild(), which replaces the
 * whole widget tree; a change in likes alone updates one figure in place. The typed reply, its
 * note and the keyboard focus live in the old widgets or in members, so rebuild() gathers them
 * before it clears the layout.
 */
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include "App/AppModel.h"
#include "Shared/Foundation/QtText.h"
#include "App/Workspace.h"
#include "QA/QnaWiring.h"
#include "QA/QnaModel.h"
#include "Shared/Language/Lang.h"
#include "UI/Main/MainViews.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Style/Fields.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/Surfaces.h"

namespace qv::mainwin {

using namespace style;

namespace {

// The font is fixed when the block is made; the colour is a member pointer, looked up in the style
// environment it is asked for.
TextBlock* para(const QString& t, FontSpec f, ColorToken AppStyle::*c) {
  auto* b = new TextBlock(t);
  b->setFont([f](const StyleEnv&) { return f; });
  b->setColor([c](const StyleEnv& e) { return e.color(e.appStyle->*c); });
  b->setMaxLines(0);
  // Outside text stays plain.
  return b;
}

// Secondary text is 1.5 points below the body size but never under 10: a body of 13 gives 11.5, a
// body of 11 gives 10 and not 9.5.
double smallSize(const AppStyle& s) { return std::max(s.bodySize - 1.5, 10.0); }

// The editorial style's question: inset 12 with a 3-point bar in the live colour along its height.
QWidget* liveBarBox(QWidget* content) {
  auto* box = new PaintedBox();
  box->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) {
    p.fillRect(QRectF(0, 0, 3, r.height()), e.color(e.appStyle->live));
  };
  // The bar takes the first 3 points of the 12-point inset, which leaves 9 between it and the
  // text.
  box->hbox(0)->setContentsMargins(12, 0, 0, 0);
  box->layout()->addWidget(content);
  return box;
}

}  // namespace

// Model and workspace are held by reference and must outlive the pane. The first build calls
// rebuild() directly: the pane isn't visible yet, so refresh() would only mark it stale.
InspectorPane::InspectorPane(AppModel& model, Workspace& ws, bool scrolls, QWidget* parent)
    : StyledBox(parent), model_(model), ws_(ws), scrolls_(scrolls) {
  setObjectName("inspector");
  vbox(0)->setContentsMargins(0, 0, 0, 0);
  auto again = [this] { refresh(); };
  connect(&ws_, &Workspace::inspectorUpdated, this, again);
  connect(&ws_, &Workspace::selectionUpdated, this, again);
  connect(&model_, &AppModel::questionsChanged, this, again);
  connect(&model_, &AppModel::configChanged, this, again);
  rebuild();
}

// Takes the snapshot that decides whether a rebuild is needed. Whatever rebuild() draws from the
// model for a question or section has to be represented here, or a change to it would leave old
// widgets standing.
InspectorPane::Shown InspectorPane::shownNow() const {
  Shown now;
  now.item = ws_.inspector();
  if (!now.item) {
    // With no item the hint depends on the selection, so a new selection can change the text while
    // the item stays empty.
    now.hint = inspectorHint(ws_.selection());
  } else if (now.item->kind == InspectorItem::Kind::question) {
    // The language picks the translation of the question and its thread, and whether the original
    // is shown, so a new presenter locale must count as a difference.
    now.lang = Lang::fromSpeechLocale(model_.config().presenterLocale);
    for (const QuestionFull& x : model_.questions())
      if (x.id == now.item->id) now.question = x;
    // Likes move to their own field and the copy is set to zero, so that they don't count when
    // questions are compared. Going from 4 to 5 likes, both copies hold 0 and match, and only the
    // separate figure differs.
    if (now.question) {
      now.likes = now.question->likes;
      now.question->likes = 0;
    }
  } else if (now.item->kind == InspectorItem::Kind::section) {
    now.section = sectionFacts(model_.config().talkPlan, now.item->id);
  }
  // A poll or show view is the owner's and follows the model by itself: only its subject counts.
  return now;
}

// Runs on every connected signal, so it does the least that brings the pane up to date: nothing
// while hidden, one figure for likes, a rebuild for the rest. Rebuilding for each like would
// replace the reply field under the presenter's hands.
void InspectorPane::refresh() {
  // A closed column catches up when it opens.
  if (!isVisible()) {
    stale_ = true;
    return;
  }
  Shown now = shownNow();
  if (!built_ || !(now.item == built_->item && now.hint == built_->hint && now.lang == built_->lang &&
                   now.question == built_->question && now.section == built_->section)) {
    rebuild();
    return;
  }
  // Another question changed, or only this one's likes: the figure changes in place.
  if (now.likes != built_->likes)
    if (auto* likes = findChild<StatBlock*>("likes")) likes->setValue(qs(st().count(now.likes, 2)));
  // Stores the new likes as well, so the next comparison starts from the figure now on screen.
  built_ = std::move(now);
}

// The widget already counts as visible when Qt delivers this event, so refresh() goes on to
// compare instead of marking the pane stale again.
void InspectorPane::showEvent(QShowEvent* e) {
  StyledBox::showEvent(e);
  if (stale_) refresh();
}

// Aurora gets the surface colour at 70 percent opacity, native gets no fill here, and the other
// styles get the full surface.
void InspectorPane::paintEvent(QPaintEvent* e) {
  const StyleEnv en = env();
  QPainter p(this);
  if (en.appStyle->id == AppStyleID::aurora) {
    QColor f = en.color(en.appStyle->surface);
    f.setAlphaF(0.7);
    p.fillRect(rect(), f);
  } else if (en.appStyle->id != AppStyleID::native) {
    p.fillRect(rect(), en.color(en.appStyle->surface));
  }
  // The painter has to end before the base class paints, since a widget takes only one active
  // painter at a time.
  p.end();
  StyledBox::paintEvent(e);
}

// The item is read at the moment of the click, and without a selected question nothing happens.
// Callers set one of the three values and pass nullopt for the other two.
void InspectorPane::moderate(std::optional<bool> answered, std::optional<bool> pinned, std::optional<bool> hidden) {
  const auto& item = ws_.inspector();
  if (!item || item->kind != InspectorItem::Kind::question) return;
  model_.qnaWiring().moderate(item->id, answered, pinned, hidden);
}

// Shared by the Return key and the send button. replyOutcome() decides from three facts: whether
// the question still exists, the text, and the connection.
void InspectorPane::send() {
  if (!reply_) return;
  const auto& item = ws_.inspector();
  // Points into the model's own list, so it must not be kept beyond this call.
  const QuestionFull* found = nullptr;
  if (item && item->kind == InspectorItem::Kind::question)
    for (const QuestionFull& qq : model_.questions())
      if (qq.id == item->id) found = &qq;
  const std::string text = reply_->text().toStdString();
  const bool connected = model_.relay() && model_.relayState() == RelayClient::State::connected;
  switch (replyOutcome(found != nullptr, text, connected)) {
    case ReplyOutcome::nothing: return;
    case ReplyOutcome::clearOnly: reply_->clear(); break;
    case ReplyOutcome::sendAndClear:
      model_.qna().reply(*found, text);
      reply_->clear();
      break;
    case ReplyOutcome::keepNotConnected:
      // Nothing went out: keep the words and say why.
      note_ = "The room is not connected; the reply was not sent.";
      // Rebuilding for the same question puts both the note and these words into the new widgets;
      // for a different question rebuild() would drop them.
      keptReply_ = reply_->text();
      rebuild();
      return;
  }
  // Reached after the field was cleared. The stored copies go too, and the visible note is emptied
  // in place, so no rebuild is needed.
  note_.clear();
  keptReply_.clear();
  if (auto* n = findChild<TextBlock*>("replyNote")) n->setText({});
}

void InspectorPane::rebuild() {
  // The typed reply survives rebuilds for the same question.
  const auto& item = ws_.inspector();
  // Stays empty for anything but a question, so moving from a question to a section counts as a
  // change of subject and drops the draft.
  std::optional<std::string> qid;
  if (item && item->kind == InspectorItem::Kind::question) qid = item->id;
  // So does the keyboard: a reply sent or a new entry in the thread leaves the field ready.
  const bool replyHadFocus = reply_ && reply_->hasFocus() && qid == replyFor_;
  // Must run while the old field still exists. If the question was removed there is no field, and
  // neither branch runs: the kept words stay and return if the question does.
  if (reply_ && qid == replyFor_) keptReply_ = reply_->text();
  else if (qid != replyFor_) {
    keptReply_.clear();
    note_.clear();
  }
  replyFor_ = qid;
  built_ = shownNow();
  stale_ = false;

  // Gone at once for anyone looking it up by name; deleted after the current event.
  clearLayout(layout());
  // Only the question branch sets this again, so for other subjects send() returns at once.
  reply_ = nullptr;
  const AppStyle& s = st();
  const AppStyleID id = s.id;

  auto* content = new StyledBox();
  auto* v = content->vbox(14);
  const int pad = id == AppStyleID::studio ? 14 : 18;
  v->setContentsMargins(pad, pad, pad, pad);
  const QString header = qs(inspectorHeader(id, item));
  if (id == AppStyleID::signal || id == AppStyleID::aurora) {
    auto* l = new SectionLabel(header, id == AppStyleID::aurora ? std::optional<ColorToken>(s.accent) : std::nullopt);
    l->setObjectName("inspectorHeader");
    v->addWidget(l);
    if (id == AppStyleID::aurora) v->addWidget(new RuleLine([](const StyleEnv& e) { return e.color(e.appStyle->accent); }, 1));
  } else {
    auto* t = new TextBlock(header);
    t->setObjectName("inspectorHeader");
    t->setFont([](const StyleEnv& e) { return e.appStyle->title(); });
    t->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
    v->addWidget(t);
    v->addWidget(new Hairline());
  }

  if (!item) {
    v->addWidget(new EmptyNote("sidebar.right", qs(inspectorHint(ws_.selection()))));
  } else if (item->kind == InspectorItem::Kind::question) {
    // Used only while building. The button actions capture plain values or the pane, never this
    // pointer, because the model's list may change before a click.
    const QuestionFull* qq = nullptr;
    for (const QuestionFull& x : model_.questions())
      if (x.id == item->id) qq = &x;
    if (!qq) {
      v->addWidget(new EmptyNote("bubble.left", "This question was removed. Pick another one in the queue."));
    } else {
      const std::string lang = Lang::fromSpeechLocale(model_.config().presenterLocale);
      auto* box = new StyledBox();
      auto* b = box->vbox(12);
      b->setContentsMargins(0, 0, 0, 0);
      const std::string shown = questionText(*qq, lang);
      // The base case holds for studio and native, 17 points for a body of 13; the lines below
      // replace it for the other three styles.
      FontSpec f = FontSpec::system(s.bodySize + 4, FontWeight::semibold);
      if (id == AppStyleID::editorial) f = FontSpec::system(22, FontWeight::regular, FontDesign::serif);
      if (id == AppStyleID::aurora) f = FontSpec::system(19, FontWeight::light);
      if (id == AppStyleID::signal) f = FontSpec::system(s.bodySize + 4, FontWeight::bold);
      auto* main = para(qs(shown), f, &AppStyle::ink);
      main->setObjectName("questionText");
      // Tighter letter spacing is limited to two styles and to text that isTightSafe() accepts,
      // judged on the translation actually shown.
      const bool tight = (id == AppStyleID::signal || id == AppStyleID::aurora) && AppStyle::isTightSafe(shown);
      main->setTracking([tight](const StyleEnv&) { return tight ? -0.4 : 0.0; });
      if (id == AppStyleID::editorial) b->addWidget(liveBarBox(main));
      else b->addWidget(main);
      if (lang != qq->originalLang) {
        QString head = "Original " + qs(Lang::flag(qq->originalLang));
        // The signal style shows a short code in place of the flag: "pt-BR" becomes "pt".
        if (id == AppStyleID::signal) head = "Original \u00B7 " + qs(qq->originalLang.substr(0, 2));
        if (id == AppStyleID::aurora) head = "Original";
        b->addWidget(new SectionLabel(head, s.inkTertiary));
        b->addWidget(para(qs(qq->original), FontSpec::system(smallSize(s)), &AppStyle::inkSecondary));
      }
      auto* stats = new StyledBox();
      auto* sl = stats->hbox(14);
      sl->setContentsMargins(0, 0, 0, 0);
      const auto replies = qq->replies.value_or(std::vector<ReplyFull>{});
      auto* likes = new StatBlock(qs(s.count(qq->likes, 2)), "Likes");
      // refresh() finds the block by this name, and formats the figure with the same count()
      // arguments as here.
      likes->setObjectName("likes");
      sl->addWidget(likes);
      auto* rc = new StatBlock(qs(s.count(static_cast<long long>(replies.size()), 2)), "Replies");
      rc->setObjectName("replyCount");
      sl->addWidget(rc);
      sl->addStretch();
      b->addWidget(stats);
      b->addWidget(para(qs(askerLine(*qq)), FontSpec::system(smallSize(s)), &AppStyle::inkSecondary));
      b->addWidget(new Hairline());
      auto button = [this](const QString& t, const QString& sym, PillButton::Kind k, std::function<void()> act) {
        auto* pb = new PillButton(t, k, false);
        pb->setSymbol(sym);
        pb->setObjectName(t);
        connect(pb, &StyledButton::clicked, this, std::move(act));
        return pb;
      };
      AppModel* m = &model_;
      if (qq->pinned) {
        b->addWidget(button("Answered \u00B7 next", "checkmark", PillButton::Kind::primary, [m] { m->qnaWiring().companionPinNextQuestion(); }), 0, Qt::AlignLeft);
        b->addWidget(button("Take off stage", "rectangle.slash", PillButton::Kind::ghost, [this] { moderate(std::nullopt, false, std::nullopt); }), 0, Qt::AlignLeft);
      } else {
        b->addWidget(button("Put on stage", "sparkles.tv", PillButton::Kind::primary, [this] { moderate(std::nullopt, true, std::nullopt); }), 0, Qt::AlignLeft);
      }
      auto* pair = new StyledBox();
      auto* pl = pair->hbox(6);
      pl->setContentsMargins(0, 0, 0, 0);
      // Copied so that the click sends the opposite of the state its label was made for: an
      // answered question reads "Not answered" and sends false.
      const bool answered = qq->answered;
      pl->addWidget(button(answered ? "Not answered" : "Mark answered", {}, PillButton::Kind::secondary,
                           [this, answered] { moderate(!answered, std::nullopt, std::nullopt); }));
      pl->addWidget(button("Hide", {}, PillButton::Kind::ghost, [this] { moderate(std::nullopt, std::nullopt, true); }));
      pl->addStretch();
      b->addWidget(pair);
      if (!replies.empty()) {
        b->addWidget(new Hairline());
        b->addWidget(new SectionLabel("Thread"));
        for (const ReplyFull& r : replies) {
          if (r.hidden) continue;
          b->addWidget(para(qs(r.text(lang)), FontSpec::system(s.bodySize), &AppStyle::ink));
          b->addWidget(para(qs(r.authorLabel()), FontSpec::system(smallSize(s)), &AppStyle::inkTertiary));
        }
      }
      b->addWidget(new Hairline());
      auto* rr = new StyledBox();
      auto* rl = rr->hbox(6);
      rl->setContentsMargins(0, 0, 0, 0);
      auto* field = new QLineEdit();
      field->setObjectName("replyField");
      field->setAccessibleName("Reply as presenter");
      field->setPlaceholderText("Reply as presenter\u2026");
      field->setText(keptReply_);
      reply_ = field;
      if (id == AppStyleID::signal) {
        // The Return hint inside the field's trailing edge.
        const qreal dpr = devicePixelRatioF();
        // Drawn at device resolution to stay sharp: at a ratio of 2 the pixmap is 28 by 28 pixels,
        // while the painter still works in 14 by 14 units.
        QPixmap glyph(QSize(14, 14) * dpr);
        glyph.setDevicePixelRatio(dpr);
        glyph.fill(Qt::transparent);
        QPainter gp(&glyph);
        gp.setFont(toQFont(FontSpec::system(10, FontWeight::medium, FontDesign::monospaced)));
        gp.setPen(env().color(s.inkTertiary));
        gp.drawText(QRectF(0, 0, 14, 14), Qt::AlignCenter, QStringLiteral("\u21B5"));
        gp.end();
        auto* hint = field->addAction(QIcon(glyph), QLineEdit::TrailingPosition);
        hint->setObjectName("returnHint");
        hint->setText("Return sends the reply");
      }
      rl->addWidget(styledField(field), 1);
      auto* sendButton = new PillButton({}, PillButton::Kind::primary, false);
      sendButton->setSymbol("paperplane.fill");
      sendButton->setObjectName("sendReply");
      sendButton->setToolTip(qs("Send reply (" + chordText("\u21B5") + ")"));
      sendButton->setAccessibleName("Send reply");
      // The kept text was set before textChanged is connected below, so the starting state has to
      // be set by hand.
      sendButton->setEnabled(!field->text().isEmpty());
      connect(field, &QLineEdit::textChanged, sendButton, [sendButton](const QString& t) { sendButton->setEnabled(!t.isEmpty()); });
      connect(field, &QLineEdit::returnPressed, this, [this] { send(); });
      connect(sendButton, &StyledButton::clicked, this, [this] { send(); });
      rl->addWidget(sendButton);
      b->addWidget(rr);
      // Added even when the note is empty, so that the name is there for send() to find.
      auto* note = para(note_, FontSpec::system(smallSize(s)), &AppStyle::alert);
      note->setObjectName("replyNote");
      b->addWidget(note);
      v->addWidget(box);
    }
  } else if (item->kind == InspectorItem::Kind::section) {
    if (auto facts = sectionFacts(model_.config().talkPlan, item->id)) {
      auto* t = new TextBlock(qs(facts->name));
      t->setFont([](const StyleEnv& e) { return e.appStyle->title(); });
      t->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
      v->addWidget(t);
      auto* stats = new StyledBox();
      auto* sl = stats->hbox(14);
      sl->setContentsMargins(0, 0, 0, 0);
      sl->addWidget(new StatBlock(qs(facts->minutes), "Minutes"));
      sl->addWidget(new StatBlock(qs(facts->startsAt), "Starts at"));
      sl->addStretch();
      v->addWidget(stats);
      v->addWidget(para(qs(facts->caption), FontSpec::system(smallSize(s)), &AppStyle::inkSecondary));
    } else {
      v->addWidget(new EmptyNote("timer", "Section removed."));
    }
  } else {
    // The poll and show subjects come from the polls and shows pages' owners.
    const std::string kind = item->kind == InspectorItem::Kind::poll ? "poll" : "show";
    // Without a factory for the kind, the pane shows just its header.
    if (InspectorFactory make = inspectorFor(kind)) v->addWidget(make(model_, ws_, item->id));
  }
  v->addStretch(1);

  if (scrolls_) {
    auto* area = bareScrollArea();
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidget(content);
    // QScrollArea::setWidget() turns this property on, so it must be switched off afterwards for
    // the pane's own background to show through.
    content->setAutoFillBackground(false);
    layout()->addWidget(area);
  } else {
    layout()->addWidget(content);
  }
  // Once the new field is shown (it shows on the next turn of the loop).
  if (replyHadFocus && reply_)
    QTimer::singleShot(0, reply_, [field = reply_] { if (field) style::refocus(field, true); });
}

}  // namespace qv::mainwin

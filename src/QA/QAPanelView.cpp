/*
 * Builds the question list from the model and animates changes of its order. A questions or config
 * signal runs rebuild, which notes where the old rows were, takes pictures of those leaving,
 * clears the content and builds it anew. animate then decides what moves or fades, and frame
 * applies each step of the motion to new views, pictures and row offsets. The old positions must
 * be read before the layout is cleared, and rows are matched across builds by question id, since
 * the widgets themselves are replaced. Moderation buttons send their change out and leave the
 * views alone.
 */
#include "QA/QAPanelView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

#include <set>

#include "App/AppModel.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "QA/QnaWiring.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/PresenterMessage.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Language/Lang.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelMotion.h"
#include "UI/Panels/PanelRules.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/ToolButton.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/Symbols.h"
#include "UI/ViewModelEnv.h"

namespace qv::panels {

using style::FontDesign;
using style::FontSpec;
using style::FontWeight;
using style::StyleEnv;

namespace {

const QColor kBrandWarm(249, 96, 108);



// A symbol and a text in one colour (the card's header labels, the likes column).
class Label : public style::StyledWidget {
 public:
  Label(QString symbol, QString text, FontSpec font, std::function<QColor(const StyleEnv&)> color, bool vertical = false)
      : symbol_(std::move(symbol)), text_(std::move(text)), font_(font), color_(std::move(color)), vertical_(vertical) {}
  // Uses the same measures as paintEvent, so the two must change together: beside a 12-point text
  // the symbol takes 15.6 and the gap 4, so the text starts at 19.6.
  QSize sizeHint() const override {
    const QFontMetricsF fm(style::toQFont(font_));
    if (vertical_) return {38, int(12 + 1 + fm.height())};
    return {int(font_.size * 1.3 + 4 + fm.horizontalAdvance(text_)), int(fm.height())};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color_(env());
    if (vertical_) {
      style::drawSymbol(p, symbol_.toStdString(), QRectF(0, 0, width(), 13), FontSpec::system(12), c);
      p.setFont(style::toQFont(font_));
      p.setPen(c);
      p.drawText(QRectF(0, 14, width(), height() - 14), Qt::AlignHCenter | Qt::AlignTop, text_);
      return;
    }
    style::drawSymbol(p, symbol_.toStdString(), QRectF(0, 0, font_.size * 1.3, height()), font_, c);
    p.setFont(style::toQFont(font_));
    p.setPen(c);
    p.drawText(QRectF(font_.size * 1.3 + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString symbol_, text_;
  FontSpec font_;
  std::function<QColor(const StyleEnv&)> color_;
  bool vertical_;
};

// The on-screen card: a faint warm fill and border (none in the clear look).
class Card : public style::StyledBox {
 public:
  bool clearLook = false;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!clearLook) {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      QColor fill = kBrandWarm, line = kBrandWarm;
      fill.setAlphaF(0.14f);
      line.setAlphaF(0.35f);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(QRectF(rect()), 18, 18);
      p.setPen(QPen(line, 1));
      p.setBrush(Qt::NoBrush);
      // The half-pixel inset keeps the 1-pixel pen wholly inside the widget, and the radius
      // shrinks by the same half so the border follows the fill's corners.
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17.5, 17.5);
    }
    StyledBox::paintEvent(e);
  }
};

// The list's column: the rows at their places, each drawn part of the way from where it was
// (in `frame` coordinates) while the order animates. The way left is measured at every placing,
// since the rows only get their final places once the new list is shown.
class ShiftColumn : public QVBoxLayout {
 public:
  ShiftColumn(QWidget* list, QWidget* frame) : QVBoxLayout(list), frame_(frame) {}
  // The old y of each row that stays, filled in by animate. Each rebuild makes a new column, so
  // this starts out empty.
  std::map<QWidget*, int> from;
  // The offset now added to each row's y, kept so that the next placing can take it off again.
  std::map<QWidget*, int> applied;
  // 1 means settled: rows then stay where the box layout puts them.
  double progress = 1;
  // Takes off the last offsets, lets the box place the rows, then adds offsets for the current
  // progress. The indexOf tests skip rows that are no longer in this layout before they are
  // touched.
  void setGeometry(const QRect& r) override {
    // Back to the places first: the box skips placing again when its rectangle is unchanged.
    for (const auto& [w, dy] : applied)
      if (indexOf(w) >= 0) w->move(w->x(), w->y() - dy);
    applied.clear();
    QVBoxLayout::setGeometry(r);
    if (progress >= 1) return;
    for (const auto& [w, y] : from) {
      if (indexOf(w) < 0) continue;
      // For a row that was at 140 and now belongs at 60, progress 0.25 gives (140 - 60) * 0.75 =
      // 60, so it is drawn at 120; the offset shrinks to 0 as progress nears 1.
      const int dy = int(std::lround((y - w->mapTo(frame_, QPoint(0, 0)).y()) * (1 - progress)));
      applied[w] = dy;
      if (dy != 0) w->move(w->x(), w->y() + dy);
    }
  }

 private:
  QWidget* frame_;
};

}  // namespace

namespace rules {

std::string questionDisplayText(const QuestionFull& q, const std::string& presenterLang) {
  if (q.originalLang == presenterLang) return q.original;
  auto it = q.texts.find(presenterLang);
  return it == q.texts.end() ? q.original : it->second;
}

std::string questionAuthorLine(const QuestionFull& q) {
  // An unset anonymous flag counts as not anonymous.
  return (q.anonymous.value_or(false) ? std::string("Anonymous") : q.author.displayName()) + " " + Lang::flag(q.originalLang);
}

std::vector<QuestionFull> questionRows(const std::vector<QuestionFull>& sorted) {
  std::vector<QuestionFull> rows;
  for (const auto& q : sorted) {
    // Pinned questions are passed over before counting, so they use up none of the twelve places:
    // 14 questions with one pinned give 12 of the other 13.
    if (q.pinned) continue;
    rows.push_back(q);
    if (rows.size() == 12) break;
  }
  return rows;
}

}  // namespace rules

// ---- row ------------------------------------------------------------------------------------

QuestionRow::QuestionRow(const QuestionFull& q, const std::string& presenterLang, double size, bool clearLook,
                         QWidget* parent)
    : StyledBox(parent), id_(q.id), answered_(q.answered), clear_(clearLook) {
  // Qt sends the hover enter and leave events that event() handles only to widgets with this
  // attribute; without it the tools would stay hidden.
  setAttribute(Qt::WA_Hover);
  auto* h = hbox(12);
  h->setContentsMargins(12, 12, 12, 12);
  h->setAlignment(Qt::AlignTop);
  const bool liked = q.likes >= 1;
  // Runs at paint time, so the colour follows the current style environment. It captures just the
  // flag, as the question is not kept.
  auto likeColor = [liked](const StyleEnv& e) {
    if (liked) return kBrandWarm;
    QColor c = e.panelSkin ? e.color(e.panelSkin->inkSecondary) : QColor::fromRgbF(1, 1, 1, 0.6f);
    return c;
  };
  FontSpec count = FontSpec::system(17, FontWeight::heavy, FontDesign::rounded);
  count.tabularDigits = true;
  h->addWidget(new Label("heart.fill", QString::number(q.likes), count, likeColor, true), 0, Qt::AlignTop);
  auto* textCol = new style::StyledBox;
  auto* tc = textCol->vbox(4);
  auto* text = new PanelText(qs(rules::questionDisplayText(q, presenterLang)), size, FontWeight::semibold);
  if (q.answered) {
    text->setStrikeOut(true);
    text->setOpacity(0.55);
  }
  tc->addWidget(text);
  // The author line is three quarters of the question's size but at least 11: size 20 gives 15,
  // size 12 would give 9 and is raised to 11.
  tc->addWidget(new PanelText(qs(rules::questionAuthorLine(q)), std::max(size * 0.75, 11.0), FontWeight::medium, true));
  h->addWidget(textCol, 1);
  toolBox_ = new style::StyledBox;
  auto* th = toolBox_->hbox(6);
  th->setContentsMargins(4, 4, 4, 4);
  // Copied because the button callbacks outlive the reference q.
  const std::string id = q.id;
  const bool answered = q.answered;
  auto add = [&](const char* icon, const char* help, std::function<void(AppModel&)> run) {
    // The model is looked up at the press, not stored; without one the press does nothing.
    auto* b = new ToolButton(icon, std::nullopt, help, [this, run] {
      if (AppModel* m = viewModel(this)) run(*m);
    });
    tools_.push_back(b);
    th->addWidget(b);
  };
  add("pin.fill", "Show on screen", [id](AppModel& m) { QAPanelView::moderate(m, id, std::nullopt, true, std::nullopt); });
  // Sends the opposite of the state this row was built with, so the same tool clears the mark on
  // an answered question.
  add("checkmark", "Mark answered",
      [id, answered](AppModel& m) { QAPanelView::moderate(m, id, !answered, std::nullopt, std::nullopt); });
  add("eye.slash", "Hide", [id](AppModel& m) { QAPanelView::moderate(m, id, std::nullopt, std::nullopt, true); });
  // A hidden widget takes no room in the box layout, so the text has that width until the pointer
  // enters the row.
  toolBox_->setVisible(false);
  h->addWidget(toolBox_, 0, Qt::AlignTop);
}

void QuestionRow::setHover(bool on) {
  hover_ = on;
  toolBox_->setVisible(on);
}

bool QuestionRow::event(QEvent* e) {
  if (e->type() == QEvent::HoverEnter) setHover(true);
  if (e->type() == QEvent::HoverLeave) setHover(false);
  return StyledBox::event(e);
}

void QuestionRow::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!clear_) {
    const StyleEnv en = env();
    QColor fill = en.panelSkin ? en.color(en.panelSkin->ink) : QColor(Qt::white);
    fill.setAlphaF(0.05f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
  }
  if (hover_) {
    // The row itself paints the dark pill behind the tools, taking its place from the tool box; a
    // radius of half the height gives round ends.
    const QRect r = toolBox_->geometry();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.5f));
    p.drawRoundedRect(QRectF(r), r.height() / 2.0, r.height() / 2.0);
  }
  // Ended before the base class paints, as a widget can have only one active painter at a time.
  p.end();
  StyledBox::paintEvent(e);
}

// ---- panel ----------------------------------------------------------------------------------

void QAPanelView::moderate(AppModel& model, const std::string& id, std::optional<bool> answered,
                           std::optional<bool> pinned, std::optional<bool> hidden) {
  model.qnaWiring().moderate(id, answered, pinned, hidden);
}

QAPanelView::QAPanelView(QWidget* parent) : StyledBox(parent) {
  auto* tools = new style::StyledBox;
  auto* th = tools->hbox(6);
  // binding_ is assigned further down, which is fine here because the lambda reads it only on a
  // press. The press changes the config alone; the rows take the new size at the next rebuild.
  smaller_ = new ToolButton("textformat.size.smaller", std::nullopt, "Smaller", [this] {
    if (AppModel* m = binding_->model()) m->updateConfig([](Config& c) { c.qaFontSize = rules::smallerQA(c.qaFontSize); });
  });
  larger_ = new ToolButton("textformat.size.larger", std::nullopt, "Larger", [this] {
    if (AppModel* m = binding_->model()) m->updateConfig([](Config& c) { c.qaFontSize = rules::largerQA(c.qaFontSize); });
  });
  th->addWidget(smaller_);
  th->addWidget(larger_);
  body_ = new style::StyledBox;
  body_->vbox(12)->setContentsMargins(16, 16, 16, 16);
  chrome_ = new PanelChrome(QString::fromUtf8("Audience questions \u00B7 0"), tools, body_);
  vbox()->addWidget(chrome_);
  motion_ = new Motion(this, Motion::Curve::spring(0.5, 0.85), [this](double p) { frame(p); });
  binding_ = new control::ModelBinding(
      this,
      [this](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        // Both signals lead to the same full rebuild. With r as the context object, Qt drops the
        // connections once r is deleted.
        for (auto sig : {&AppModel::questionsChanged, &AppModel::configChanged})
          cs.push_back(connect(&m, sig, r, [this] { rebuild(); }));
        return cs;
      },
      [this] { rebuild(); });
}

// Searches the list's descendants instead of keeping a second record of the rows. The cast picks
// them out by C++ type, since QuestionRow declares no Q_OBJECT. Empty while there is no list, that
// is without a model or without questions.
std::vector<QuestionRow*> QAPanelView::rows() const {
  std::vector<QuestionRow*> out;
  if (!list_) return out;
  for (QWidget* w : list_->findChildren<QWidget*>()) {
    if (auto* r = dynamic_cast<QuestionRow*>(w)) out.push_back(r);
  }
  return out;
}

int QAPanelView::rowShift(const QuestionRow* row) const {
  auto* column = list_ ? dynamic_cast<ShiftColumn*>(list_->layout()) : nullptr;
  if (!column) return 0;
  auto it = column->applied.find(const_cast<QuestionRow*>(row));
  return it == column->applied.end() ? 0 : it->second;
}

double QAPanelView::rowOpacity(const QuestionRow* row) const {
  if (auto* fx = dynamic_cast<QGraphicsOpacityEffect*>(row->graphicsEffect())) return fx->opacity();
  return 1;
}

// Counts only pictures that still exist, as a QPointer turns null when its label is deleted.
int QAPanelView::leavingCount() const {
  int n = 0;
  for (const QPointer<QLabel>& g : leaving_) n += g ? 1 : 0;
  return n;
}

// Applies one step of the motion. At p = 0.3 a new row has opacity 0.3 and a leaving picture 0.7;
// the clamps keep opacities in range should p stray outside 0 to 1.
void QAPanelView::frame(double p) {
  for (const QPointer<QWidget>& w : fading_) {
    if (!w) continue;
    if (auto* fx = dynamic_cast<QGraphicsOpacityEffect*>(w->graphicsEffect())) {
      if (p >= 1) {
        // Removing the effect also deletes it; the view then paints directly and rowOpacity
        // reports 1.
        w->setGraphicsEffect(nullptr);
      } else {
        fx->setOpacity(std::clamp(p, 0.0, 1.0));
      }
    }
  }
  if (p >= 1) fading_.clear();
  for (QPointer<QLabel>& g : leaving_) {
    if (!g) continue;
    if (auto* fx = dynamic_cast<QGraphicsOpacityEffect*>(g->graphicsEffect())) fx->setOpacity(std::clamp(1 - p, 0.0, 1.0));
  }
  if (p >= 1) {
    for (QPointer<QLabel>& g : leaving_) delete g.data();
    leaving_.clear();
  }
  if (auto* column = list_ ? dynamic_cast<ShiftColumn*>(list_->layout()) : nullptr) {
    column->progress = p;
    // Called directly because the list's rectangle has not changed, so Qt has no reason of its own
    // to place the rows again.
    column->setGeometry(list_->rect());
  }
}

void QAPanelView::rebuild() {
  AppModel* m = binding_->model();
  auto* col = static_cast<QVBoxLayout*>(body_->layout());
  // Where each question's view is now, to move it from there; the rows that go fade out as
  // pictures of themselves.
  std::map<std::string, int> before;
  const std::vector<QuestionFull> sorted = m ? m->sortedQuestions() : std::vector<QuestionFull>{};
  const std::vector<QuestionFull> listed = rules::questionRows(sorted);
  std::set<std::string> staying;
  for (const auto& q : listed) staying.insert(q.id);
  // Pictures left from a change still running are dropped, so they do not pile up when updates
  // come quickly.
  for (QPointer<QLabel>& g : leaving_) delete g.data();
  leaving_.clear();
  for (QuestionRow* r : rows()) {
    // Includes any offset a running motion has applied, so an interrupted row sets off again from
    // where it is seen, not from its final place.
    const QPoint at = r->mapTo(body_, QPoint(0, 0));
    before[r->id()] = at.y();
    // Only rows at least partly inside the body get a picture; one scrolled out of sight just
    // goes.
    if (built_ && isVisible() && style::animationsEnabled() && !staying.count(r->id()) &&
        body_->rect().intersects(QRect(at, r->size()))) {
      // A child of the body but not part of its layout, so it keeps the geometry set here. It
      // stays hidden until animate shows it.
      auto* ghost = new QLabel(body_);
      ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
      ghost->setPixmap(r->grab());
      ghost->setGeometry(QRect(at, r->size()));
      leaving_.push_back(ghost);
    }
  }
  const std::string cardBefore = cardID_;
  style::clearLayout(col);
  // These pointed at views of the old content. They are reset before the early return so that the
  // accessors report no card, list or buttons when there is no model.
  card_ = nullptr;
  list_ = nullptr;
  answered_ = unpin_ = nullptr;
  empty_ = false;
  if (!m) return;
  // Counts the whole display order, not the rows: 15 questions with one pinned show 15 in the
  // title above 12 rows.
  chrome_->setTitle(QString::fromUtf8("Audience questions \u00B7 ") + QString::number(qulonglong(sorted.size())));
  const std::string lang = Lang::fromSpeechLocale(m->config().presenterLocale);
  const double size = rules::qaSize(m->config().qaFontSize);
  const bool clearLook = m->config().panelStyle == PanelStyle::clear;
  std::vector<std::string> order;
  for (const auto& q : sorted) order.push_back(q.id);
  // Compares the full sequence of ids, so a question added, removed or moved counts, while new
  // likes or another text size rebuild without motion.
  const bool reordered = order != order_;
  order_ = order;
  cardID_.clear();
  if (auto pinned = m->pinnedQuestion()) {
    cardID_ = pinned->id;
    auto* card = new Card;
    card->clearLook = clearLook;
    auto* cv = card->vbox(8);
    cv->setContentsMargins(16, 16, 16, 16);
    auto* head = new style::StyledBox;
    auto* hh = head->hbox(6);
    auto warm = [](const StyleEnv&) { return kBrandWarm; };
    hh->addWidget(new Label("sparkles", "On screen", FontSpec::system(12, FontWeight::heavy, FontDesign::rounded), warm));
    hh->addStretch(1);
    hh->addWidget(new Label("heart.fill", QString::number(pinned->likes), FontSpec::system(13, FontWeight::heavy), warm));
    cv->addWidget(head);
    cv->addWidget(new PanelText(qs(rules::questionDisplayText(*pinned, lang)), size * 1.6, FontWeight::bold));
    auto* foot = new style::StyledBox;
    auto* fh = foot->hbox(8);
    fh->addWidget(new PanelText(qs("\u2014 " + rules::questionAuthorLine(*pinned)), 13, FontWeight::medium, true), 1);
    answered_ = new style::PillButton("Answered", style::PillButton::Kind::secondary, false);
    unpin_ = new style::PillButton("Unpin", style::PillButton::Kind::ghost, false);
    const std::string id = pinned->id;
    // Answered also takes the question off the screen, while Unpin passes no answered value. The
    // id is captured by copy because pinned is local to this build.
    connect(answered_, &style::StyledButton::clicked, this, [this, id] {
      if (AppModel* mm = binding_->model()) moderate(*mm, id, true, false, std::nullopt);
    });
    connect(unpin_, &style::StyledButton::clicked, this, [this, id] {
      if (AppModel* mm = binding_->model()) moderate(*mm, id, std::nullopt, false, std::nullopt);
    });
    fh->addWidget(answered_);
    fh->addWidget(unpin_);
    // On the dark solid and clear looks the buttons take their dark-scheme colours, as the
    // chrome's title bar does.
    if (m->config().panelStyle != PanelStyle::glass) style::setColorScheme(foot, style::ColorScheme::dark);
    cv->addWidget(foot);
    card_ = card;
    col->addWidget(card);
  }
  // Tests the whole order, not the listed rows: if the pinned question is the only one, its card
  // stands above an empty list and this hint is not shown.
  if (sorted.empty()) {
    empty_ = true;
    auto* box = new style::StyledBox;
    auto* bv = box->vbox(8);
    bv->addStretch(1);
    auto* hand = new PanelText(QString::fromUtf8("\U0001F64B"), 40, FontWeight::regular, false, Qt::AlignHCenter);
    bv->addWidget(hand, 0, Qt::AlignHCenter);
    bv->addWidget(new PanelText("Questions from the audience appear here", 14, FontWeight::medium, true, Qt::AlignHCenter));
    bv->addStretch(1);
    col->addWidget(box, 1);
    // Also needed here, so that the pictures of the last rows can fade over the hint.
    animate(reordered, before, cardBefore);
    return;
  }
  auto* scroll = style::bareScrollArea();
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows lie on the panel's own surface.
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
  list_ = new style::StyledBox;
  list_->setAutoFillBackground(false);
  // body_ is the frame because the positions in before were measured against it; another widget
  // would shift the rows by the difference.
  auto* lv = new ShiftColumn(list_, body_);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->setSpacing(8);
  for (const auto& q : listed) lv->addWidget(new QuestionRow(q, lang, size, clearLook));
  // Takes up the spare height, so a few rows stay together at the top.
  lv->addStretch(1);
  scroll->setWidget(list_);
  // Setting the widget turns its background filling on.
  list_->setAutoFillBackground(false);
  col->addWidget(scroll, 1);
  animate(reordered, before, cardBefore);
}

void QAPanelView::animate(bool reordered, const std::map<std::string, int>& before, const std::string& cardBefore) {
  fading_.clear();
  // The first build shows the list as it is.
  const bool first = !built_;
  built_ = true;
  // Without motion the pictures go at once, as no frame would fade them. A motion still running
  // from before finds nothing to move, since fading_ is cleared and the new column has no old
  // places.
  if (first || !reordered || !isVisible()) {
    for (QPointer<QLabel>& g : leaving_) delete g.data();
    leaving_.clear();
    return;
  }
  auto* column = list_ ? dynamic_cast<ShiftColumn*>(list_->layout()) : nullptr;
  auto fadeIn = [this](QWidget* w) {
    auto* fx = new QGraphicsOpacityEffect(w);
    fx->setOpacity(0);
    w->setGraphicsEffect(fx);
    fading_.push_back(w);
  };
  for (QuestionRow* r : rows()) {
    auto it = before.find(r->id());
    // A row without an old place fades in, even if its question existed before beyond the twelfth
    // place or on the card; the others slide.
    if (it == before.end()) {
      fadeIn(r);
    } else if (column) {
      column->from[r] = it->second;
    }
  }
  // The card fades in only when it shows another question than before, not at each rebuild.
  if (card_ && cardID_ != cardBefore) fadeIn(card_);
  for (QPointer<QLabel>& g : leaving_) {
    auto* fx = new QGraphicsOpacityEffect(g);
    fx->setOpacity(1);
    g->setGraphicsEffect(fx);
    g->show();
    // Raised above the newly built content, which would otherwise cover the pictures.
    g->raise();
  }
  if (fading_.empty() && leaving_.empty() && (!column || column->from.empty())) return;
  // Set before the motion starts, so that a placing ahead of the first frame already shows the
  // rows at their old places instead of flashing the final ones.
  if (column) column->progress = 0;
  motion_->start();
}

}  // namespace qv::panels

/*
 * Shows the pinned question in large type while the segment is open, otherwise an invitation, with
 * reaction symbols rising at the sides. rebuild replaces the text column and passes the model to
 * the float layer, whose timer repaints it about 30 times a second. Each repaint works out a
 * float's place from its birth time and the clock alone, so nothing is stored between frames.
 */
#include "QA/QAStageView.h"

#include <QBoxLayout>
#include <QPainter>
#include <QStackedLayout>

#include <cmath>

#include "App/AppModel.h"
#include "QA/QnaModel.h"
#include "Shared/Language/Lang.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Style/Symbols.h"

namespace qv::qa {

using style::FontSpec;
using style::FontWeight;
using style::StyleEnv;

// Handed to the float layer in the constructor, so it must be set before a view is made. With a
// value the floats stand still at that instant and their timer is not started.
std::optional<Instant> QAStageView::frozenAt;

std::string QAStageView::displayLang(const AppModel& model) {
  const std::string& c = model.config().captionLang;
  return c.empty() ? Lang::fromSpeechLocale(model.config().presenterLocale) : c;
}

QAStageView::QAStageView(QWidget* parent) : ModelView(parent) {
  // The floats fill the same area as the text, behind it.
  auto* content = new style::StyledBox();
  auto* stack = new QStackedLayout(content);
  // Keeps both layers visible; a stacked layout otherwise shows only the current one.
  stack->setStackingMode(QStackedLayout::StackAll);
  floats_ = new ReactionFloats(frozenAt);
  body_ = new style::StyledBox();
  auto* col = columnLayout(12, body_);
  col->setContentsMargins(24, 24, 24, 24);
  stack->addWidget(body_);
  stack->addWidget(floats_);
  content->setContentsMargins(0, 0, 0, 0);
  chrome_ = new panels::PanelChrome("Q&A stage", nullptr, content, this);
  columnLayout(0, this)->addWidget(chrome_);
}

void QAStageView::resizeEvent(QResizeEvent* e) { ModelView::resizeEvent(e); }

void QAStageView::rebuild() {
  clearLayout(body_->layout());
  AppModel* m = model();
  if (!m) return;
  // Done at each rebuild, not just once, because this call also starts the timer when reactions
  // are present.
  floats_->setModel(m);
  auto* col = static_cast<QVBoxLayout*>(body_->layout());
  const std::optional<QuestionFull> p = m->pinnedQuestion();
  const bool open = m->qna().segmentOpen();
  floats_->setVisible(open);
  auto accent = [](const StyleEnv& e) { return QaColors::of(e).aqua; };
  auto warning = [](const StyleEnv& e) { return QaColors::of(e).coral; };
  // A question pinned while the segment is closed is not shown.
  if (p && open) {
    col->addStretch(1);
    auto* text = wrapText(qs(QnaModel::textIn(*p, displayLang(*m))), 34, FontWeight::heavy, false, Qt::AlignHCenter);
    auto* inset = new style::StyledBox();
    auto* il = rowLayout(0, inset);
    il->setContentsMargins(60, 0, 60, 0);
    il->addWidget(text);
    col->addWidget(inset);
    auto* row = new style::StyledBox();
    auto* rl = rowLayout(16, row);
    rl->addStretch(1);
    rl->addWidget(lineText(qs((p->anonymous.value_or(false) ? std::string("Anonymous") : p->author.displayName()) + " " +
                              Lang::flag(p->originalLang)),
                           16, FontWeight::semibold, true));
    rl->addWidget(new SymbolLabel("heart.fill", QString::number(p->likes), FontSpec::system(16, FontWeight::heavy), warning));
    if (const int n = visibleReplies(*p); n > 0) {
      auto* replies = new style::StyledBox();
      auto* pl = rowLayout(5, replies);
      pl->addWidget(new SymbolLabel("bubble.left.and.bubble.right", {}, FontSpec::system(15, FontWeight::bold), accent));
      pl->addWidget(lineText(QString::number(n), 16, FontWeight::heavy, true));
      rl->addWidget(replies);
    }
    rl->addStretch(1);
    col->addWidget(row);
    col->addStretch(1);
  } else {
    col->addStretch(1);
    col->addWidget(new SymbolLabel("bubble.left.and.text.bubble.right", {}, FontSpec::system(40, FontWeight::light), accent),
                   0, Qt::AlignHCenter);
    col->addWidget(wrapText(open ? "Q&A is open \u00B7 ask and react from your phone" : "Ask questions any time \u00B7 scan the code",
                            22, FontWeight::heavy, false, Qt::AlignHCenter));
    col->addStretch(1);
  }
  floats_->lower();
  // Needed while the timer is stopped, as with a frozen clock, when nothing else here asks for a
  // repaint.
  floats_->update();
}

// Gives no placement before the float's birth or from floatLife on, so p stays within 0 and just
// under 1.
std::optional<FloatPlacement> placeFloat(const ReactionFloat& f, Instant now, QSizeF size) {
  const double age = secondsBetween(f.born, now);
  if (age < 0 || age >= QnaModel::floatLife) return std::nullopt;
  const double p = age / QnaModel::floatLife;
  // Keeps floats to the two edges, leaving the middle to the text: x = 0.25 lands at 0.09 of the
  // width, x = 0.75 at 0.91.
  const double b = f.x < 0.5 ? 0.04 + 0.2 * f.x : 0.86 + 0.2 * (f.x - 0.5);
  // Sways 8 to either side; the phase depends on x, so floats born together do not swing in step.
  const double x = size.width() * b + 8 * std::sin(3 * age + 9 * f.x);
  // Rises from just below the bottom edge at 1.02 of the height, through 0.57 at half its life,
  // toward 0.12.
  const double y = size.height() * (1.02 - 0.9 * p);
  FloatPlacement out;
  // Full strength for three quarters of the life, then a straight fade: p = 0.9 gives 0.4.
  out.opacity = p < 0.75 ? 1 : 4 * (1 - p);
  // Grows from 0.7 to full size in the first quarter second; at 0.125 s it is 0.85.
  out.scale = 0.7 + 0.3 * std::min(4 * age, 1.0);
  // The scale acts about the centre of the whole layer, so a growing float is drawn nearer it.
  const QPointF c(size.width() / 2, size.height() / 2);
  // In a layer 1000 wide, x = 90 at scale 0.7 is drawn at 500 - 410 * 0.7 = 213.
  out.centre = c + (QPointF(x, y) - c) * out.scale;
  return out;
}

ReactionFloats::ReactionFloats(std::optional<Instant> frozenAt, QWidget* parent)
    : StyledWidget(parent), frozenAt_(frozenAt), tick_(new QTimer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  tick_->setInterval(1000 / 30);
  connect(tick_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ReactionFloats::setModel(AppModel* model) {
  model_ = model;
  // The layer moves only while there is something to move and the clock is not frozen.
  const bool any = model && !model->qna().floats().empty();
  if (!frozenAt_ && any) {
    tick_->start();
  } else {
    tick_->stop();
  }
}

const char* ReactionFloats::symbol(ReactionKind kind) {
  switch (kind) {
    case ReactionKind::agree: return "hand.thumbsup";
    case ReactionKind::insightful: return "lightbulb";
    case ReactionKind::funny: return "face.smiling";
    case ReactionKind::metoo: return "hand.raised";
    case ReactionKind::applause: return "hands.clap";
  }
  // Reached only by a value outside the listed kinds.
  return "hand.thumbsup";
}

QColor ReactionFloats::color(ReactionKind kind, const StyleEnv& env) {
  switch (kind) {
    case ReactionKind::agree: return QaColors::of(env).aqua;
    case ReactionKind::insightful: return QColor(255, 204, 0);
    case ReactionKind::funny: return QColor(255, 149, 0);
    case ReactionKind::metoo: return QColor(0, 199, 190);
    case ReactionKind::applause: return QaColors::of(env).coral;
  }
  return Qt::white;
}

void ReactionFloats::paintEvent(QPaintEvent*) {
  if (!model_) return;
  const auto& list = model_->qna().floats();
  if (list.empty()) {
    // The timer stops itself at the first repaint that finds no floats; setModel has to start it
    // again.
    tick_->stop();
    return;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Instant now = frozenAt_ ? *frozenAt_ : systemNow();
  const StyleEnv e = env();
  const FontSpec font = FontSpec::system(30, FontWeight::medium);
  // The symbol's width plus the margin of 8 on each side that the badge is shrunk by below.
  const double side = style::symbolWidth(font) + 16;
  for (const ReactionFloat& f : list) {
    auto place = placeFloat(f, now, QSizeF(size()));
    if (!place) continue;
    p.save();
    p.setOpacity(place->opacity);
    // Moving first and scaling second makes the badge, drawn around the origin, grow about its own
    // centre.
    p.translate(place->centre);
    p.scale(place->scale, place->scale);
    const QRectF badge(-side / 2, -side / 2, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f));
    p.drawEllipse(badge);
    style::drawSymbol(p, symbol(f.kind), badge.adjusted(8, 8, -8, -8), font, color(f.kind, e));
    p.restore();
  }
}

}  // namespace qv::qa

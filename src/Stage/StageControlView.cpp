#include "Stage/StageControlView.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "Stage/StageCanvas.h"
#include "Stage/StageControlRules.h"
#include "Stage/StageController.h"
#include "Stage/StageImages.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleQt.h"

namespace qv {

namespace C = StageControlRules;
using style::qstr;

namespace {

QRectF fitted(const QRectF& box, double aspect) {
  if (!(aspect > 0) || box.isEmpty()) return box;
  double w = box.width(), h = w / aspect;
  if (h > box.height()) {
    h = box.height();
    w = h * aspect;
  }
  return QRectF(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
}

QPainterPath roundedPath(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

QLabel* caption(const QString& text) {
  auto* l = new QLabel;
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  f.setWeight(QFont::DemiBold);
  l->setFont(f);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

QLabel* sized(QLabel* l, double scale, QFont::Weight weight = QFont::Normal) {
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * scale);
  f.setWeight(weight);
  l->setFont(f);
  return l;
}

void setColor(QLabel* l, const QColor& c) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, c);
  l->setPalette(p);
}

void setText(QLabel* l, const std::string& text) {
  const QString t = qstr(text);
  l->setTextFormat(Qt::PlainText);
  if (l->text() != t) l->setText(t);
  l->setVisible(!t.isEmpty());
}

void setCheckedStageControlView(QCheckBox* box, bool on) {
  if (box->isChecked() == on) return;
  QSignalBlocker block(box);
  box->setChecked(on);
}

// A button's or switch's text shown as written: "&" would mark a mnemonic.
QString literal(const std::string& text) { return qstr(text).replace(QLatin1Char('&'), QLatin1String("&&")); }

// The text colour at a low opacity, as a style sheet colour.
QString tint(const QPalette& palette, double opacity) {
  const QColor c = palette.color(QPalette::WindowText);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(opacity * 255));
}

void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

}  // namespace

// The program as the first projector output draws it, kept at its aspect.
class StageControlView::Picture : public QWidget {
 public:
  explicit Picture(StageController& stage) : stage_(stage) {
    setMinimumSize(320, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StageShow* show = stage_.show() ? &*stage_.show() : nullptr;
    const QRectF r = fitted(QRectF(rect()), C::previewAspect(show));
    const QPainterPath shape = roundedPath(r, 6);
    p.fillPath(shape, Qt::black);
    const auto& frame = stage_.frame();
    const StageOutputConfig* out = C::firstProjector(show);
    if (frame && out) {
      if (auto layout = stage_.layoutFor(*out, *frame)) {
        p.save();
        p.setClipPath(shape);
        p.translate(r.topLeft());
        StageCanvas::paint(p, *frame, *layout, StageSize{r.width(), r.height()}, StagePurpose::projector,
                           out->safeArea, false);
        p.restore();
      }
    }
    QPen pen(stage_.running() ? QColor(255, 59, 48, 204) : QColor(Qt::transparent), 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedPath(r.adjusted(1, 1, -1, -1), 5));
  }

 private:
  StageController& stage_;
};

// The next step's image on black at 16:9.
class StageControlView::NextPicture : public QWidget {
 public:
  NextPicture() {
    setFixedSize(300, 169);
  }
  void setImage(StageImage image) {
    if (image == image_) return;
    image_ = std::move(image);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = fitted(QRectF(rect()), 16.0 / 9.0);
    const QPainterPath shape = roundedPath(r, 6);
    p.fillPath(shape, Qt::black);
    if (!image_ || image_->isNull()) return;
    p.setClipPath(shape);
    p.drawImage(fitted(r, static_cast<double>(image_->width()) / std::max(1, image_->height())), *image_);
  }

 private:
  StageImage image_;
};

StageControlView::StageControlView(StageController& stage, QWidget* parent) : QWidget(parent), stage_(stage) {
  setMinimumSize(1100, 680);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Main column.
  auto* main = new QWidget;
  auto* col = new QVBoxLayout(main);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(14);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  title_ = sized(new QLabel, 1.5, QFont::DemiBold);
  status_ = new QLabel;
  recordNote_ = sized(new QLabel, 0.85);
  recordNote_->setWordWrap(true);
  recordNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  recordNote_->hide();
  titles->addWidget(title_);
  titles->addWidget(status_);
  titles->addWidget(recordNote_);
  header->addLayout(titles, 1);
  preflight_ = new QLabel;
  preflight_->hide();
  header->addWidget(preflight_);
  record_ = new QPushButton("Record");
  record_->setObjectName("record");
  start_ = new QPushButton("Start stage");
  start_->setObjectName("start");
  start_->setDefault(true);
  header->addWidget(record_);
  header->addWidget(start_);
  col->addLayout(header);

  auto* previews = new QHBoxLayout;
  previews->setSpacing(16);
  auto* program = new QVBoxLayout;
  program->setSpacing(6);
  program->addWidget(caption("ON STAGE"));
  picture_ = new Picture(stage_);
  program->addWidget(picture_, 1);
  previews->addLayout(program, 1);
  auto* nextCol = new QVBoxLayout;
  nextCol->setSpacing(6);
  next_ = caption("NEXT");
  nextPicture_ = new NextPicture;
  nextCol->addWidget(next_);
  nextCol->addWidget(nextPicture_);
  nextCol->addStretch(1);
  previews->addLayout(nextCol);
  col->addLayout(previews, 3);

  col->addWidget(caption("NOTES"));
  notes_ = new QLabel;
  notes_->setWordWrap(true);
  notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notes_->setTextFormat(Qt::PlainText);
  {
    QFont f = notes_->font();
    f.setPixelSize(22);
    notes_->setFont(f);
  }
  notes_->setContentsMargins(14, 14, 14, 14);
  auto* notesScroll = new QScrollArea;
  notesScroll->setWidget(notes_);
  notesScroll->setWidgetResizable(true);
  notesScroll->setFrameShape(QFrame::NoFrame);
  notesScroll->setObjectName("notesBox");
  notesScroll->setStyleSheet("#notesBox { background: " + tint(palette(), 0.05) +
                             "; border-radius: 10px; } #notesBox > QWidget, #notesBox QLabel { background: transparent; }");
  col->addWidget(notesScroll, 2);

  auto* stepping = new QHBoxLayout;
  stepping->setSpacing(10);
  auto* back = new QPushButton("Back");
  back->setObjectName("back");
  back->setShortcut(QKeySequence(Qt::Key_Left));
  auto* forward = new QPushButton("Next");
  forward->setObjectName("next");
  forward->setShortcut(QKeySequence(Qt::Key_Right));
  forward->setStyleSheet("padding-left: 20px; padding-right: 20px;");
  stepping->addWidget(back);
  stepping->addWidget(forward);
  stepping->addWidget(caption("← → · PageUp/PageDown · clicker · companion remote"));
  stepping->addStretch(1);
  forwarding_ = caption({});
  forwarding_->hide();
  stepping->addWidget(forwarding_);
  col->addLayout(stepping);
  root->addWidget(main, 1);

  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::VLine);
  divider->setFrameShadow(QFrame::Plain);
  root->addWidget(divider);

  // Sidebar.
  auto* side = new QWidget;
  side->setObjectName("stageSidebar");
  auto* sc = new QVBoxLayout(side);
  sc->setContentsMargins(18, 18, 18, 18);
  sc->setSpacing(16);
  timerRow_ = new QWidget;
  auto* tr = new QHBoxLayout(timerRow_);
  tr->setContentsMargins(0, 0, 0, 0);
  timerName_ = sized(new QLabel, 1.1, QFont::DemiBold);
  timerClock_ = new QLabel;
  {
    QFont f = timerClock_->font();
    f.setPixelSize(28);
    f.setWeight(QFont::Bold);
    timerClock_->setFont(f);
  }
  tr->addWidget(timerName_);
  tr->addStretch(1);
  tr->addWidget(timerClock_);
  timerRow_->hide();
  sc->addWidget(timerRow_);
  sc->addWidget(caption("LAYOUT"));
  layoutList_ = new QVBoxLayout;
  layoutList_->setSpacing(4);
  sc->addLayout(layoutList_);
  sc->addWidget(caption("ON STAGE"));
  for (StageElement e : C::sidebarElements()) {
    auto* box = new QCheckBox(literal(C::elementName(e)));
    box->setObjectName(qstr("element." + C::elementName(e)));
    connect(box, &QCheckBox::clicked, this, [this, e](bool on) { stage_.setVisible(e, on); });
    elements_[e] = box;
    sc->addWidget(box);
  }
  top_ = new QPushButton("Show top question for 10 s");
  top_->setObjectName("topQuestion");
  top_->hide();
  connect(top_, &QPushButton::clicked, this, [this] {
    const auto& frame = stage_.frame();
    if (!frame) return;
    if (const QuestionFull* q = C::topQuestion(frame->inputs.questions)) stage_.blurb(q->id, 10);
  });
  sc->addWidget(top_);
  sc->addWidget(caption("BEHAVIOUR"));
  behaviourList_ = new QVBoxLayout;
  behaviourList_->setSpacing(6);
  sc->addLayout(behaviourList_);
  lastRule_ = caption({});
  lastRule_->hide();
  sc->addWidget(lastRule_);
  sc->addWidget(caption("OUTPUTS"));
  outputList_ = new QVBoxLayout;
  outputList_->setSpacing(8);
  sc->addLayout(outputList_);
  sc->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(side);
  scroll->setWidgetResizable(true);
  scroll->setFixedWidth(320);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  side->setStyleSheet("#stageSidebar { background: " + tint(palette(), 0.03) + "; }");
  root->addWidget(scroll);

  connect(start_, &QPushButton::clicked, this, [this] {
    if (stage_.running()) stage_.stop();
    else stage_.start();
    refresh();
  });
  connect(record_, &QPushButton::clicked, this, &StageControlView::toggleRecording);
  connect(back, &QPushButton::clicked, this, [this] { stage_.step(-1); });
  connect(forward, &QPushButton::clicked, this, [this] { stage_.step(1); });

  for (auto sig : {&StageController::frameChanged, &StageController::showChanged, &StageController::runningChanged,
                   &StageController::measuredFPSChanged, &StageController::preflightChanged,
                   &StageController::recordingChanged, &StageController::outputStatusChanged,
                   &StageController::lastRuleChanged}) {
    connect(&stage_, sig, this, &StageControlView::refresh);
  }
  refresh();
}

void StageControlView::toggleRecording() {
  std::string note;
  if (stage_.recording()) {
    if (auto r = stage_.stopRecording()) {
      note = r->error ? "The recording failed: " + *r->error : "Saved " + r->path.string();
    }
  } else {
    try {
      stage_.startRecording();
    } catch (const std::exception& e) {
      note = e.what();
    }
  }
  setText(recordNote_, note);
  refresh();
}

void StageControlView::refresh() {
  const StageFrame* frame = stage_.frame() ? &*stage_.frame() : nullptr;
  const StageShow* show = stage_.show() ? &*stage_.show() : nullptr;
  const bool running = stage_.running();

  setText(title_, show ? show->name : "No show");
  setText(status_, C::statusLine(running, stage_.measuredFPS()));
  setColor(status_, running ? QColor(52, 199, 89) : palette().color(QPalette::PlaceholderText));
  const auto& pre = stage_.preflight();
  if (pre && !pre->problems().empty()) {
    setText(preflight_, "⚠ " + pre->summary());
    setColor(preflight_, pre->blockers().empty() ? QColor(255, 149, 0) : QColor(255, 59, 48));
  } else {
    preflight_->hide();
  }
  record_->setText(stage_.recording() ? "Stop recording" : "Record");
  start_->setText(running ? "Stop stage" : "Start stage");
  start_->setEnabled(show != nullptr);

  picture_->update();
  setText(next_, C::nextLabel(frame));
  nextPicture_->setImage(StageImages::load(C::nextImage(frame), 640));
  const QString notes = qstr(C::notes(frame));
  if (notes_->text() != notes) notes_->setText(notes);
  if (auto src = stage_.capturedSlideshow()) setText(forwarding_, "→ Forwarding keys to " + src->name);
  else forwarding_->hide();

  // Sidebar: the timer header.
  if (frame && frame->inputs.timer.isRunning()) {
    const TalkTimer& t = frame->inputs.timer;
    timerName_->setText(qstr(C::timerSection(t)));
    timerClock_->setText(qstr(TalkTimer::format(t.remaining(frame->time))));
    const auto phase = t.phase(frame->time);
    setColor(timerClock_, phase == TalkTimer::Phase::red     ? style::toQColor(style::AppStyle::brandWarm)
                          : phase == TalkTimer::Phase::amber ? QColor(255, 149, 0)
                                                             : palette().color(QPalette::WindowText));
    timerRow_->show();
  } else {
    timerRow_->hide();
  }
  top_->setVisible(frame && !frame->inputs.questions.empty());
  updateLists();
}

void StageControlView::rebuildLists() {
  clearLayout(layoutList_);
  clearLayout(behaviourList_);
  clearLayout(outputList_);
  layoutRows_.clear();
  presets_.clear();
  rules_.clear();
  outputs_.clear();
  const StageShow* show = stage_.show() ? &*stage_.show() : nullptr;

  auto addLayout = [this](const std::string& title, std::optional<Uuid> id) {
    auto* b = new QPushButton(literal(title));
    b->setObjectName(qstr("layout." + title));
    b->setFlat(true);
    b->setCheckable(true);
    b->setStyleSheet("QPushButton { text-align: left; padding: 6px 10px; border-radius: 7px; background: rgba(128,128,128,13); }"
                     "QPushButton:checked { background: rgba(10,132,255,51); }");
    connect(b, &QPushButton::clicked, this, [this, id] { stage_.switchLayout(id); });
    layoutList_->addWidget(b);
    layoutRows_.push_back({id, title, b});
  };
  addLayout("Automatic (per slide)", std::nullopt);
  if (show) {
    for (const auto& l : show->layouts) {
      if (l.purpose != StagePurpose::stream) addLayout(l.name, l.id);
    }
  }
  for (const auto& p : C::presetRows(show)) {
    auto* box = new QCheckBox(literal(p.title));
    box->setObjectName(qstr("preset." + p.id));
    const std::string id = p.id;
    connect(box, &QCheckBox::clicked, this, [this, id](bool on) { stage_.setPreset(id, on); });
    behaviourList_->addWidget(box);
    presets_.push_back({p.id, box});
  }
  if (show) {
    for (const auto& r : show->rules) {
      if (r.preset && !r.preset->empty()) continue;
      auto* box = new QCheckBox(literal(r.name));
      const Uuid id = r.id;
      connect(box, &QCheckBox::clicked, this, [this, id](bool on) { stage_.setRule(id, on); });
      behaviourList_->addWidget(box);
      rules_.push_back({r.id, box});
    }
    for (const auto& o : show->outputs) {
      auto* row = new QWidget;
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 0, 0, 0);
      h->setSpacing(8);
      auto* dot = new QLabel("●");
      dot->setAlignment(Qt::AlignTop);
      auto* lines = new QVBoxLayout;
      lines->setSpacing(1);
      auto* name = sized(new QLabel, 1.0, QFont::Medium);
      name->setText(qstr(o.name));
      auto* state = caption({});
      state->setWordWrap(true);
      auto* rate = sized(new QLabel, 0.75);
      rate->setForegroundRole(QPalette::PlaceholderText);
      lines->addWidget(name);
      lines->addWidget(state);
      lines->addWidget(rate);
      h->addWidget(dot);
      h->addLayout(lines, 1);
      outputList_->addWidget(row);
      outputs_.push_back({o.id, dot, name, state, rate});
    }
  }
}

void StageControlView::updateLists() {
  const StageShow* show = stage_.show() ? &*stage_.show() : nullptr;
  std::string key;
  if (show) {
    for (const auto& l : show->layouts) key += l.id.string() + l.name + (l.purpose == StagePurpose::stream ? "s" : "p") + "\n";
    for (const auto& l : show->layouts) key += l.templateKey.value_or("") + "\n";
    for (const auto& r : show->rules) key += r.id.string() + r.name + r.preset.value_or("") + "\n";
    for (const auto& o : show->outputs) key += o.id.string() + o.name + "\n";
  }
  if (key != listKey_ || layoutRows_.empty()) {
    listKey_ = key;
    rebuildLists();
  }
  const StageRuntime& rt = stage_.runtime();
  for (auto& row : layoutRows_) {
    const bool selected = row.id == rt.switchedLayout;
    if (row.button->isChecked() != selected) row.button->setChecked(selected);
    const QString text = literal(row.title) + (selected ? QStringLiteral("  ✓") : QString());
    if (row.button->text() != text) row.button->setText(text);
  }
  // The layout the first projector shows decides what an unswitched element does.
  std::optional<StageLayout> projector;
  if (const StageOutputConfig* out = C::firstProjector(show); out && stage_.frame()) {
    projector = stage_.layoutFor(*out, *stage_.frame());
  }
  for (auto& [e, box] : elements_) {
    setCheckedStageControlView(box, C::elementOn(rt, projector ? &*projector : nullptr, e));
    if (e == StageElement::timer) box->setEnabled(show && show->publicTimer);
  }
  const auto rows = C::presetRows(show);
  for (std::size_t i = 0; i < presets_.size() && i < rows.size(); ++i) {
    setCheckedStageControlView(presets_[i].box, rows[i].on);
    presets_[i].box->setEnabled(rows[i].enabled);
  }
  if (show) {
    for (auto& r : rules_) {
      for (const auto& rule : show->rules) {
        if (rule.id == r.id) setCheckedStageControlView(r.box, rule.enabled);
      }
    }
  }
  if (const auto& last = stage_.lastRule()) setText(lastRule_, "Last rule: " + *last);
  else lastRule_->hide();
  if (show) {
    for (auto& row : outputs_) {
      const StageOutputConfig* o = stage_.output(row.id);
      if (!o) continue;
      auto it = stage_.outputStatus().find(row.id);
      const bool has = it != stage_.outputStatus().end();
      setColor(row.dot, !o->enabled ? QColor(142, 142, 147) : has && it->second.ok ? QColor(52, 199, 89) : QColor(255, 149, 0));
      setText(row.state, C::outputState(*o, has ? std::optional<std::string>(it->second.state) : std::nullopt));
      setText(row.rate, has ? C::outputRate(it->second.fps, it->second.renderMS) : std::string());
    }
  }
}

QCheckBox* StageControlView::elementSwitch(StageElement e) const {
  auto it = elements_.find(e);
  return it == elements_.end() ? nullptr : it->second;
}

std::vector<QPushButton*> StageControlView::layoutRows() const {
  std::vector<QPushButton*> out;
  for (const auto& r : layoutRows_) out.push_back(r.button);
  return out;
}

std::vector<QCheckBox*> StageControlView::presetSwitches() const {
  std::vector<QCheckBox*> out;
  for (const auto& p : presets_) out.push_back(p.box);
  return out;
}

std::vector<QLabel*> StageControlView::outputLines() const {
  std::vector<QLabel*> out;
  for (const auto& o : outputs_) out.push_back(o.state);
  return out;
}

}  // namespace qv

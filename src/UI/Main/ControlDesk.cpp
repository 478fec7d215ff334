/*
 * Builds the presenter's control desk: the program preview, notes, next step, step bar, question
 * queue and output card. The panes follow the app model through a binding, and its signals lead to
 * a refresh that reads the current state again. Stage frames arrive often, so the costlier
 * refreshes first compare with what they last built and stop when nothing they show has changed.
 * Pictures are drawn and decoded on one shared preview thread; the results return to the main
 * thread as queued calls on the application object, where the widget is checked for being alive.
 */
#include "UI/Main/ControlDesk.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "Shared/Foundation/QtText.h"
#include "App/AppModel.h"
#include "App/TimerWiring.h"
#include "App/Workspace.h"
#include "ControlRoom/AlertsCard.h"
#include "ControlRoom/ColumnsLayout.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/PollsLiveCard.h"
#include "ControlRoom/TimerCard.h"
#include "Stage/StageWiring.h"
#include "Platform/ServiceThread.h"
#include "QA/QnaModel.h"
#include "QA/QnaWiring.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Language/Lang.h"
#include "Slides/DeckModel.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "Stage/StageImages.h"
#include "Stage/StageMedia.h"
#include "Stage/StageTheme.h"
#include "Stage/StageViews.h"
#include "UI/App/AppDelegate.h"
#include "UI/Main/DeskRules.h"
#include "UI/Main/DeskScenes.h"
#include "UI/Main/GoLiveBar.h"
#include "UI/Panels/PanelWiring.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleNames.h"
#include "UI/Style/StyledText.h"
#include "UI/Style/Symbols.h"
#include "UI/Style/WidestText.h"
#include "UI/ViewModelEnv.h"

namespace qv::desk {

using namespace style::names;
using style::PillButton;
using style::styledText;

namespace {

// Never below 10 points: a body size of 13 gives 11.5, while 11 would give 9.5 and is raised to
// 10.
double small(const AppStyle& s) { return std::max(s.bodySize - 1.5, 10.0); }

// Null when the view has no model or the model has no stage controller, so callers check the
// result. They ask again at each refresh or click and so always act on the current controller.
StageController* controllerOf(control::ModelBinding* b) {
  AppModel* m = b->model();
  return m ? stageController(*m) : nullptr;
}

// A spinner and a small secondary line saying what is awaited, `spacing` apart.
style::StyledBox* waitingLine(const QString& text, double spacing) {
  auto* box = new style::StyledBox;
  auto* h = box->hbox(spacing);
  h->addWidget(new style::ProgressSpinner);
  auto* t = styledText({}, [](const StyleEnv& e) { return FontSpec::system(small(*e.appStyle)); },
                       [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  t->setText(text);
  h->addWidget(t);
  return box;
}

// A small icon button without a bezel, for the queue's row actions.
class IconButton : public style::StyledButton {
 public:
  IconButton(QString icon, QString help) : icon_(std::move(icon)) {
    setToolTip(help);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(22, 20);
  }

 protected:
  // The colour is taken from the style at paint time, so a new style needs only a repaint.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StyleEnv e = env();
    style::drawSymbol(p, icon_.toStdString(), QRectF(rect()), FontSpec::system(12),
                      e.color(isDown() ? e.appStyle->inkTertiary : e.appStyle->inkSecondary));
  }

 private:
  QString icon_;
};

// The question text and meta line as one flat button.
class QuestionButton : public style::StyledButton {
 public:
  // The two flags are copied into the colour rules below and never change afterwards. A question
  // whose state changes gets a new button from DeskQueue::rebuild.
  QuestionButton(const QString& text, const QString& meta, bool answered, bool onScreen) {
    setCursor(Qt::PointingHandCursor);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* t = styledText({}, [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
                         [answered](const StyleEnv& e) { return e.color(answered ? e.appStyle->inkTertiary : e.appStyle->ink); });
    t->setMaxLines(3);
    t->setText(text);
    // Answered questions are struck through, each of their lines.
    t->setStrikeOut(answered);
    v->addWidget(t);
    auto* m = styledText({}, [](const StyleEnv& e) { return FontSpec::system(small(*e.appStyle)); },
                         [onScreen](const StyleEnv& e) { return e.color(onScreen ? e.appStyle->live : e.appStyle->inkTertiary); });
    m->setText(meta);
    v->addWidget(m);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Both lines are painted: the question is its name, the meta line (and the strike) its description.
    setAccessibleName(text);
    setAccessibleDescription(answered ? meta + ", answered" : meta);
  }
};

}  // namespace

// ---- program preview ------------------------------------------------------------------------

ProgramPreview::ProgramPreview(QWidget* parent) : StyledWidget(parent) {
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Lets the layout ask heightForWidth, so the pane keeps the show's shape at whatever width it
  // gets.
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  setMinimumHeight(120);
  setAccessibleName("Program output preview");
}

// DeskProgram calls this on every refresh, so the same controller must return at once; otherwise
// each frame would reconnect and draw a second time. After a change the old controller's signals
// no longer reach the preview.
void ProgramPreview::setController(StageController* c) {
  if (c == c_) return;
  disconnect(frameConn_);
  disconnect(showConn_);
  c_ = c;
  if (c) {
    frameConn_ = connect(c, &StageController::frameChanged, this, [this] { redraw(); });
    showConn_ = connect(c, &StageController::showChanged, this, [this] {
      updateGeometry();
      redraw();
    });
  }
  redraw();
}

// For 16:9 a width of 640 gives 360, for 4:3 it gives 480.
int ProgramPreview::heightForWidth(int w) const { return int(std::lround(w / aspect_)); }
QSize ProgramPreview::sizeHint() const { return {640, int(std::lround(640 / aspect_))}; }

void ProgramPreview::resizeEvent(QResizeEvent*) { redraw(); }
void ProgramPreview::showEvent(QShowEvent*) { redraw(); }

// Works from its arguments alone and reads no member, which is what lets the drawing thread call
// it while the widget changes or goes away.
QImage ProgramPreview::render(const StageFrame& frame, const StageLayout& layout, const SafeArea& safe, QSize pixels,
                              qreal dpr) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is changed and returned.
    QPainter p(&image);
    StageCanvas::paint(p, frame, layout, StageSize{double(pixels.width()), double(pixels.height())},
                       StagePurpose::projector, safe, false);
  }
  // Set only after painting, because the canvas is given its size in device pixels. Set earlier,
  // the painter would scale by the ratio as well: at ratio 2 a 1280 by 720 image would be painted
  // as if it were 2560 by 1440.
  image.setDevicePixelRatio(dpr);
  return image;
}

namespace {

// The previews' drawing thread: the stage canvas draws on any thread (the offscreen outputs'
// workers draw with it too) from copies of the frame.
ServiceThread& previewThread() {
  // Looked up once and then shared by the preview's draws and by the decoding for the next step.
  static ServiceThread& thread = ServiceThread::forProcess("quorvella.desk.preview");
  return thread;
}

}  // namespace

// Starts a draw of the current frame, or clears the picture when there is nothing to draw. At most
// one draw is under way; requests that come meanwhile fold into a single further draw, so a slow
// draw cannot pile up a backlog of old frames.
void ProgramPreview::redraw() {
  blackout_ = c_ && c_->runtime().blackout;
  const double aspect = c_ ? previewAspect(c_->show()) : 16.0 / 9.0;
  // Without a controller the pane takes the 16:9 shape. The layout is told only of a real change,
  // since heightForWidth and sizeHint both depend on this value.
  if (aspect != aspect_) {
    aspect_ = aspect;
    updateGeometry();
  }
  const QSize area = size();
  std::optional<StageLayout> layout;
  const StageOutputConfig* output = nullptr;
  // A pane nobody sees draws nothing; it draws the current frame when it is shown.
  if (c_ && c_->frame() && isVisible() && area.width() > 0 && area.height() > 0) {
    output = projectorOutput(c_->show());
    // A show without a projector output leaves the layout empty and ends up in the same branch as
    // a hidden pane.
    if (output) layout = c_->layoutFor(*output, *c_->frame());
  }
  if (!layout) {
    // Makes a draw that is still under way stale. If it was posted with generation 4 and this
    // raises the number to 5, drawn() sees the difference and does not put the old picture back.
    ++generation_;
    buffer_ = QImage();
    update();
    return;
  }
  if (drawing_) {
    again_ = true;  // the newest frame is drawn once this draw is done
    return;
  }
  // Cleared in drawn() and nowhere else, so every posted job has to report back, stale or not; a
  // job that did not would stop the preview for good.
  drawing_ = true;
  const qreal dpr = devicePixelRatioF();
  // Drawn at the screen's real resolution: 500 by 281 at ratio 1.5 becomes 750 by 422 pixels.
  const QSize pixels(int(std::lround(area.width() * dpr)), int(std::lround(area.height() * dpr)));
  // Everything the job needs is captured by value, because the controller may move to another
  // frame during the draw. The guarded pointer is only carried along on the worker and not looked
  // at there.
  auto draw = [frame = *c_->frame(), layout = std::move(*layout), safe = output->safeArea, pixels, dpr,
               self = QPointer<ProgramPreview>(this), generation = generation_] {
    QImage image = render(frame, layout, safe, pixels, dpr);
    // Back on the main thread, where only the preview is looked at.
    QMetaObject::invokeMethod(
        qApp, [self, image = std::move(image), generation]() mutable {
          if (self) self->drawn(std::move(image), generation);
        },
        Qt::QueuedConnection);
  };
  previewThread().post(std::move(draw));
}

void ProgramPreview::drawn(QImage image, std::uint64_t generation) {
  // Must come before the redraw below, which would otherwise only set again_ and wait for a draw
  // that is already over.
  drawing_ = false;
  if (generation == generation_) {
    buffer_ = std::move(image);
    ++renders_;
    update();
  }
  // The flag holds no frame: redraw reads the controller's current one, so the frames in between
  // are skipped.
  if (again_) {
    again_ = false;
    redraw();
  }
}

void ProgramPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  const QRectF r(rect());
  const double radius = s.radiusSmall + 2;
  QPainterPath clip;
  clip.addRoundedRect(r, radius, radius);
  p.setClipPath(clip);
  p.fillRect(r, Qt::black);
  // Scaled to the pane, so after a resize the previous picture fills the new size until the next
  // draw arrives.
  if (!buffer_.isNull()) p.drawImage(r, buffer_);
  // Written over the picture from the flag that redraw last stored, whether or not a buffer
  // exists.
  if (blackout_) {
    p.setFont(style::toQFont(FontSpec::system(13, FontWeight::medium, FontDesign::monospaced)));
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.7f));
    p.drawText(r, Qt::AlignCenter, QString::fromUtf8("BLACKOUT \u00B7 B to lift"));
  }
  // The border is drawn without the clip, which would cut into its rounded edge.
  p.setClipping(false);
  QColor border = blackout_ ? e.color(s.hairline) : e.color(s.live);
  // The live border keeps 85 percent of its colour's own alpha, so an alpha of 0.8 becomes 0.68.
  // The hairline shown during a blackout is left as it is.
  if (!blackout_) border.setAlphaF(border.alphaF() * 0.85f);
  p.setPen(QPen(border, 2));
  p.setBrush(Qt::NoBrush);
  // A pen 2 wide is centred on its path. Moving the path in by 1 keeps the whole stroke inside the
  // widget, and the radius shrinks by the same amount.
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
}

// ---- program pane ---------------------------------------------------------------------------

DeskProgram::DeskProgram(QWidget* parent) : StyledBox(parent) {
  auto* col = vbox(6);
  auto* header = new style::StyledBox;
  auto* h = header->hbox(8);
  h->addWidget(new style::SectionLabel("Program"));
  // A slot of its own keeps the light's place in the header when refresh replaces the light.
  tallySlot_ = new style::StyledBox;
  tallySlot_->hbox();
  h->addWidget(tallySlot_);
  pending_ = waitingLine(QString::fromUtf8("Opening the public link\u2026"), 4);
  // The line and the position keep their room while hidden: the preview under the header never
  // moves when the public link opens or a deck comes.
  style::keepRoomWhenHidden(pending_);
  h->addWidget(pending_);
  h->addStretch(1);
  position_ = styledText({}, [](const StyleEnv&) { return FontSpec::system(11, FontWeight::medium, FontDesign::monospaced); },
                         [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  style::keepRoomWhenHidden(position_);
  h->addWidget(position_);
  col->addWidget(header);
  preview_ = new ProgramPreview;
  col->addWidget(preview_);
  binding_ = new control::ModelBinding(
      this,
      [this](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        for (auto sig : {&AppModel::relayStateChanged, &AppModel::linkPendingChanged})
          cs.push_back(connect(&m, sig, r, [this] { refresh(); }));
        // The stage controller and the deck model may each be missing. They are looked up when the
        // binding connects, that is, whenever the view's model changes.
        if (StageController* c = stageController(m))
          cs.push_back(connect(c, &StageController::frameChanged, r, [this] { refresh(); }));
        if (DeckModel* d = m.deckModel()) {
          for (auto sig : {&DeckModel::positionChanged, &DeckModel::deckChanged})
            cs.push_back(connect(d, sig, r, [this] { refresh(); }));
        }
        return cs;
      },
      [this] { refresh(); });
}

void DeskProgram::refresh() {
  AppModel* m = binding_->model();
  StageController* c = controllerOf(binding_);
  preview_->setController(c);
  // No controller counts as live: only a known blackout turns the light off.
  const bool live = !(c && c->runtime().blackout);
  const bool connected = m && m->relayState() == RelayClient::State::connected;
  // The light's state is fixed when it is made, so a new pair of states means a new light. The
  // comparison keeps the many frame signals from making one each time.
  if (tallyFor_ != std::make_pair(live, connected)) {
    tallyFor_ = std::make_pair(live, connected);
    delete tally_;
    tally_ = new style::TallyLight(live, connected, true);
    tallySlot_->layout()->addWidget(tally_);
  }
  pending_->setVisible(m && m->linkPending());
  // The label is absent when there is no position to show; the text is then emptied and the line
  // hidden, while its room stays.
  const auto label = m ? m->stageWiring().deckPositionLabel() : std::nullopt;
  position_->setText(label ? qs(*label) : QString());
  position_->setVisible(label.has_value());
}

// isVisibleTo asks whether the line would show if this pane were shown, so the answer holds even
// while the window is hidden.
QString DeskProgram::positionText() const { return position_->isVisibleTo(this) ? position_->text() : QString(); }
bool DeskProgram::showsLinkPending() const { return pending_->isVisibleTo(this); }

// ---- notes ----------------------------------------------------------------------------------

DeskNotes::DeskNotes(QWidget* parent) : StyledBox(parent) {
  auto* col = vbox(6);
  col->addWidget(new style::SectionLabel("Notes"));
  auto* surface = new style::SurfaceBackground(false);
  auto* sv = surface->vbox();
  auto* scroll = style::bareScrollArea();
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setMinimumHeight(120);
  scroll->setMaximumHeight(220);
  // As tall as the next step's picture beside it, whatever the slide's notes: longer notes
  // scroll, and the step bar below never moves from one slide to the next.
  scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // 300 times 9/16 is 168.75, rounded to 169. A fixed height sets both bounds and so takes the
  // place of the range given above.
  scroll->setFixedHeight(int(std::lround(300 * 9.0 / 16.0)));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  text_ = new QLabel;
  // Speaker notes are the presenter's own text, shown as written.
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setContentsMargins(12, 12, 12, 12);
  text_->setAutoFillBackground(false);
  scroll->setWidget(text_);
  sv->addWidget(scroll);
  col->addWidget(surface);
  binding_ = bindToStage(this, {&StageController::frameChanged}, [this] { refresh(); });
}

void DeskNotes::refresh() {
  StageController* c = controllerOf(binding_);
  // Null without a controller, a frame or a current slide; notesText takes that null and decides
  // on the text to show.
  const Slide* slide = c && c->frame() ? c->frame()->inputs.slide() : nullptr;
  const auto [text, placeholder] = notesText(slide);
  // The low bit is the colour scheme and the rest the style id, so no two combinations share a
  // key: id 1 gives 2 in light and 3 in dark.
  const QString t = qs(text);
  // Frames come at the stage's rate; the notes change only with the slide or the style.
  const int styleKey = int(st().id) * 2 + int(env().scheme == style::ColorScheme::dark);
  // The placeholder flag is compared too, because it picks the ink: the same words could be a
  // placeholder or real notes.
  if (text_->text() == t && placeholder_ == placeholder && styleKey_ == styleKey) return;
  styleKey_ = styleKey;
  placeholder_ = placeholder;
  if (text_->text() != t) text_->setText(t);
  const AppStyle& s = st();
  const StyleEnv e = env();
  // Larger than body text, for reading at a distance from the desk, and at least 17 points: a body
  // of 13 gives 18, a body of 11 gives 17.
  QFont f = style::toQFont(FontSpec::system(std::max(s.bodySize + 5, 17.0)));
  text_->setFont(f);
  QPalette pal = text_->palette();
  pal.setColor(QPalette::WindowText, e.color(placeholder ? s.inkTertiary : s.ink));
  text_->setPalette(pal);
}

QString DeskNotes::text() const { return text_->text(); }

// ---- next step ------------------------------------------------------------------------------

DeskNext::DeskNext(QWidget* parent) : StyledBox(parent) {
  auto* col = vbox(6);
  label_ = new style::SectionLabel("Next");
  col->addWidget(label_);
  // The picture is painted by this widget and not by a child, so the layout has to be given room
  // for it.
  col->addSpacing(int(300 * 9.0 / 16.0));
  setFixedWidth(300);
  binding_ = bindToStage(this, {&StageController::frameChanged}, [this] { refresh(); });
}

QString DeskNext::labelText() const { return label_->text(); }

QRectF DeskNext::box() const {
  // QRect::bottom() is the last row inside the label, so adding 7 leaves a gap of 6, the column's
  // spacing. A label on rows 0 to 13 puts the box at 20.
  const double top = label_->geometry().bottom() + 7;
  return QRectF(0, top, width(), width() * 9.0 / 16.0);
}

// Works out the next step for the current frame and repaints only when the step or the look it is
// drawn with differs from what is kept.
void DeskNext::refresh() {
  StageController* c = controllerOf(binding_);
  // A frame only moves the pane when the next step itself changes.
  std::optional<Next> next;
  if (c && c->frame()) {
    // A picture not decoded yet is decoded on the previews' thread; the pane shows it then.
    if (auto n = StageMedia::nextContent(c->frame()->inputs, false)) {
      next = Next{n->label, n->content};
      if (n->undecoded) decodeLater(*n->undecoded);
    }
  }
  empty_ = !(c && c->frame() && c->frame()->inputs.deck) ? QStringLiteral("No deck") : QStringLiteral("End of deck");
  // Two missing steps count as equal; otherwise both must exist and agree in label and content.
  const bool same = next.has_value() == next_.has_value() && (!next || (next->label == next_->label &&
                                                                          next->content == next_->content));
  // The kept frame supplies the look and branding for painting, so a change there needs a repaint
  // even for the same step. The first comparison also guards the rest: once frame_ has a value, it
  // proves that the controller and its frame exist.
  const bool sameShow = frame_.has_value() == (c && c->frame().has_value()) &&
                        (!frame_ || (frame_->show->look == c->frame()->show->look &&
                                     frame_->show->branding == c->frame()->show->branding &&
                                     frame_->inputs.appLook == c->frame()->inputs.appLook));
  if (same && sameShow) return;
  next_ = std::move(next);
  // A copy, so paintEvent can draw without asking the controller. It may be older than the stage's
  // frame, but only in parts that the comparison above leaves out.
  frame_ = c ? c->frame() : std::nullopt;
  label_->setText(next_ ? qs(next_->label) : QStringLiteral("Next"));
  update();
}

void DeskNext::decodeLater(const std::filesystem::path& file) {
  // Refresh runs for every frame and would otherwise queue the same file again and again while its
  // decode is under way.
  if (decoding_ == file) return;
  decoding_ = file;
  auto decode = [file, self = QPointer<DeskNext>(this)] {
    // The picture is not passed back from here; the refresh that follows asks StageMedia for the
    // next content again.
    StageImages::load(file, StageMedia::nextPixels);
    QMetaObject::invokeMethod(
        qApp,
        [self, file] {
          // If another file was requested meanwhile, this result is ignored and the later job does
          // the refresh.
          if (!self || self->decoding_ != file) return;
          // Reset before the refresh, whose own call to decodeLater must not find this file still
          // marked as under way.
          self->decoding_.reset();
          self->refresh();
        },
        Qt::QueuedConnection);
  };
  previewThread().post(std::move(decode));
}

void DeskNext::paintEvent(QPaintEvent* e) {
  StyledBox::paintEvent(e);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv en = env();
  const AppStyle& s = *en.appStyle;
  const QRectF b = box();
  const double radius = s.radiusSmall + 2;
  QPainterPath clip;
  clip.addRoundedRect(b, radius, radius);
  p.setClipPath(clip);
  p.fillRect(b, Qt::black);
  if (frame_ && next_) {
    StageLook look = frame_->show->look;
    // A look of matchApp is resolved in two steps: first to the app's look, then, if that is
    // matchApp as well, to glass. The theme thus always gets a concrete look.
    if (look == StageLook::matchApp) look = frame_->inputs.appLook;
    if (look == StageLook::matchApp) look = StageLook::glass;
    const StageTheme theme(frame_->show->branding, look);
    const ElementStyle style{};
    StageViews::SlideArgs args;
    // The arguments hold plain pointers to the member and to locals of this block, so they are
    // valid only for the slideZone call below.
    args.content = &next_->content;
    args.previous = nullptr;
    args.fade = 1;
    // At the pane's fixed width of 300 the box is 168.75 high. Divided by 1080 that is about
    // 0.156, so the lower bound of 0.2 is what applies.
    args.u = std::max(b.height() / 1080.0, 0.2);
    args.theme = &theme;
    args.style = &style;
    args.show = &*frame_->show;
    // The zone is drawn from the origin, so the painter moves to the box. The clip was set before
    // the move and stays where the box is.
    p.translate(b.topLeft());
    StageViews::slideZone(p, QRectF(QPointF(0, 0), b.size()), args);
  } else {
    p.setFont(style::toQFont(FontSpec::system(small(s))));
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.5f));
    p.drawText(b, Qt::AlignCenter, empty_);
  }
}

// ---- blackout -------------------------------------------------------------------------------

BlackoutButton::BlackoutButton(QWidget* parent) : StyledBox(parent) {
  hbox();
  binding_ = bindToStage(this, {&StageController::frameChanged}, [this] { refresh(); });
}

void BlackoutButton::refresh() {
  StageController* c = controllerOf(binding_);
  const bool blackout = c && c->runtime().blackout;
  // The button's words, kind and symbol are set when it is made, so it is made again only when the
  // blackout state flips, not for each frame. Without a controller it reads as no blackout.
  if (builtFor_ == blackout) return;
  builtFor_ = blackout;
  delete button_;
  button_ = new PillButton(blackout ? "Lift blackout" : "Blackout", blackout ? PillButton::Kind::danger : PillButton::Kind::ghost,
                           false);
  button_->setSymbol(blackout ? "sun.max" : "moon.fill");
  button_->setToolTip("Blackout (B): the room and the stream see black until you lift it.");
  connect(button_, &style::StyledButton::clicked, this, [this] {
    // The state at the moment of the click: a key may have changed it since the last redraw.
    if (StageController* cc = controllerOf(binding_)) cc->setBlackout(!cc->runtime().blackout);
  });
  layout()->addWidget(button_);
}

// ---- step bar -------------------------------------------------------------------------------

DeskSteps::DeskSteps(QWidget* parent) : StyledBox(parent) {
  auto* row = hbox(8);
  back_ = new PillButton("Back", PillButton::Kind::secondary, true);
  back_->setSymbol("chevron.left");
  next_ = new PillButton("Next", PillButton::Kind::primary, true);
  next_->setSymbol("chevron.right");
  // Wider than its content asks for by 36 pixels, which makes the step used most the larger
  // target.
  next_->setMinimumWidth(next_->sizeHint().width() + 36);
  connect(back_, &style::StyledButton::clicked, this, [this] {
    if (StageController* c = controllerOf(binding_)) c->step(-1);
  });
  connect(next_, &style::StyledButton::clicked, this, [this] {
    if (StageController* c = controllerOf(binding_)) c->step(1);
  });
  auto_ = new QCheckBox("Auto");
  auto_->setToolTip(
      "Advance by the deck's segment durations while the talk timer runs. A manual step restarts the slide's clock.");
  auto_->setFont(style::toQFont([] {
    FontSpec f = FontSpec::system(11, FontWeight::medium, FontDesign::monospaced);
    f.tabularDigits = true;
    return f;
  }()));
  // Bound to clicked and not to toggled: setChecked in refresh does not emit clicked, so showing
  // the deck's setting never writes it back to the deck.
  connect(auto_, &QCheckBox::clicked, this, [this](bool on) {
    AppModel* m = binding_->model();
    if (m && m->deckModel()) m->deckModel()->setAutoAdvance(on);
  });
  // Stepping is forwarded to a captured slide show's application: the presenter is told which.
  keys_ = new style::StyledBox;
  auto* kh = keys_->hbox(4);
  auto smallFont = [](const StyleEnv& e) { return FontSpec::system(small(*e.appStyle)); };
  auto secondary = [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); };
  kh->addWidget(new style::SymbolView(QStringLiteral("arrow.right.circle"), smallFont, secondary));
  keysText_ = styledText({}, smallFont, secondary);
  kh->addWidget(keysText_);
  keys_->setVisible(false);
  legend_ = styledText({}, [](const StyleEnv&) { return FontSpec::system(10.5, FontWeight::medium, FontDesign::monospaced); },
                       [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
  legend_->setText(QString::fromUtf8(
      "\u2190 \u2192  clicker \u00B7 1\u20134 scenes \u00B7 B blackout \u00B7 Q QR \u00B7 A pop-up \u00B7 P poll \u00B7 C captions "
      "\u00B7 T timer"));
  legend_->setShrinkToFit(0.7);
  // The text's own width is left out of the layout, so the long legend cannot force the row, and
  // with it the desk, to be wider.
  legend_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(back_);
  row->addWidget(next_);
  row->addWidget(auto_);
  row->addWidget(keys_);
  // The legend takes all the room after the buttons (the flexible space is its own leading part),
  // so it shrinks only when the row is truly short.
  legend_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(legend_, 1);
  binding_ = new control::ModelBinding(
      this,
      [this](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        // The clock signal keeps the remaining time beside Auto counting while no frame or slide
        // changes.
        cs.push_back(connect(&m, &AppModel::nowChanged, r, [this] { refresh(); }));
        if (DeckModel* d = m.deckModel()) {
          for (auto sig : {&DeckModel::positionChanged, &DeckModel::deckChanged})
            cs.push_back(connect(d, sig, r, [this] { refresh(); }));
        }
        // The captured slide show follows the show, the program's layout (on the frame) and the
        // stage's running: stopped, it captures nothing.
        if (StageController* c = stageController(m)) {
          for (auto sig : {&StageController::frameChanged, &StageController::showChanged, &StageController::runningChanged})
            cs.push_back(connect(c, sig, r, [this] { refresh(); }));
        }
        return cs;
      },
      [this] { refresh(); });
}

QString DeskSteps::legend() const { return legend_->text(); }

QString DeskSteps::keysGoTo() const { return keys_->isVisibleTo(this) ? keysText_->text() : QString(); }

void DeskSteps::refresh() {
  AppModel* m = binding_->model();
  StageController* c = m ? stageController(*m) : nullptr;
  // A stopping stage says so before its captures end.
  const auto captured = c && c->running() ? c->capturedSlideshow() : std::nullopt;
  const QString keys = captured ? QStringLiteral("Keys go to ") + qs(captured->name) : QString();
  if (keysText_->text() != keys) keysText_->setText(keys);
  keys_->setVisible(captured.has_value());
  DeckModel* d = m ? m->deckModel() : nullptr;
  // A deck model can exist without a deck. Auto is then hidden, and the return below avoids
  // reading a deck that is not there.
  const bool deck = d && d->deck();
  auto_->setVisible(deck);
  if (!deck) return;
  // A deck that says nothing about advancing counts as off.
  auto_->setChecked(d->deck()->autoAdvance.value_or(false));
  auto_->setText(qs(autoText(d->autoRemaining(m->now()))));
}

// ---- question queue -------------------------------------------------------------------------

void DeskQueue::moderate(AppModel& model, PresenterMessage::QuestionModerate change) {
  // The optional fields say which flags to change; the row buttons fill in exactly one and leave
  // the others empty.
  model.qnaWiring().moderate(change.id, change.answered, change.pinned, change.hidden);
}

DeskQueue::DeskQueue(QWidget* parent) : StyledBox(parent) {
  vbox();
  binding_ = new control::ModelBinding(
      this,
      [this](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        for (auto sig : {&AppModel::questionsChanged, &AppModel::configChanged})
          cs.push_back(connect(&m, sig, r, [this] { refresh(); }));
        cs.push_back(connect(&m.qna(), &QnaModel::segmentOpenChanged, r, [this] { refresh(); }));
        if (StageController* c = stageController(m)) {
          for (auto sig : {&StageController::frameChanged, &StageController::pendingBlurbChanged})
            cs.push_back(connect(c, sig, r, [this] { refresh(); }));
        }
        // A view without a workspace of its own uses the application's. The same fallback stands
        // in key() and rebuild(), and all three must agree, or a selection would be followed in
        // one workspace and shown from another.
        Workspace* ws = viewWorkspace(this);
        if (!ws) ws = AppDelegate::workspace;
        if (ws) cs.push_back(connect(ws, &Workspace::inspectorUpdated, r, [this] { refresh(); }));
        return cs;
      },
      [this] { refresh(); });
}

// Joins what the card shows into one string, which refresh compares to decide on a rebuild.
// Whatever a row or the header newly displays has to be added here as well, or the card will not
// notice when it changes.
std::string DeskQueue::key() const {
  AppModel* m = binding_->model();
  if (!m) return {};
  StageController* c = stageController(*m);
  std::string k = std::to_string(m->qna().segmentOpen()) + "|" + std::to_string(m->qna().moderationQueue().size()) + "|" +
                  m->config().presenterLocale + "|";
  const QuestionFull* onScreen = c && c->frame() ? c->frame()->blurbQuestion() : nullptr;
  if (onScreen) k += onScreen->id;
  k += "|";
  if (c && c->pendingBlurb()) k += c->pendingBlurb()->questionID;
  Workspace* ws = viewWorkspace(this);
  if (!ws) ws = AppDelegate::workspace;
  if (ws && ws->inspector()) k += "|i" + ws->inspector()->id;
  // Questions go in by their sorted order, so a new order alone also rebuilds. A pinned question
  // with id q7 and 3 likes adds "|q7p3", followed by its original text and the text shown in the
  // queue.
  for (const auto& q : m->sortedQuestions()) {
    k += "|" + q.id + (q.answered ? "a" : "") + (q.pinned ? "p" : "") + std::to_string(q.likes) + q.original +
         queueText(q, Lang::fromSpeechLocale(m->config().presenterLocale));
  }
  return k;
}

void DeskQueue::refresh() {
  const std::string k = key();
  // The card is checked too, because the key is empty without a model and would match an empty
  // builtKey_ although nothing has been built.
  if (k == builtKey_ && card_) return;
  builtKey_ = k;
  rebuild();
}

// Makes the whole card again from the current state. Only refresh should call it, after storing
// the key that belongs to this state.
void DeskQueue::rebuild() {
  AppModel* m = binding_->model();
  // The layout's widgets go away here, so the pointers to them are reset at once; without a model
  // the pane then stays empty.
  style::clearLayout(layout());
  card_ = nullptr;
  segment_ = nullptr;
  rows_.clear();
  if (!m) return;
  StageController* c = stageController(*m);
  Workspace* ws = viewWorkspace(this);
  if (!ws) ws = AppDelegate::workspace;
  const bool open = m->qna().segmentOpen();
  const auto questions = m->sortedQuestions();
  const std::string lang = Lang::fromSpeechLocale(m->config().presenterLocale);
  const QuestionFull* onScreen = c && c->frame() ? c->frame()->blurbQuestion() : nullptr;
  // Only the id is needed, so it is copied out. An empty value equals no question id in the
  // comparison for the rows.
  const std::optional<std::string> pending = c && c->pendingBlurb() ? std::optional(c->pendingBlurb()->questionID) : std::nullopt;
  subtitle_ = qs(queueSubtitle(open, questions));

  segment_ = new PillButton(open ? "Close Q&A" : "Open Q&A", open ? PillButton::Kind::ghost : PillButton::Kind::secondary, false);
  connect(segment_, &style::StyledButton::clicked, this, [this] {
    AppModel* mm = binding_->model();
    if (!mm) return;
    // Read at the click, since the segment may have opened or closed since the button was made.
    if (mm->qna().segmentOpen()) {
      mm->timerWiring().endQA();
    } else {
      mm->timerWiring().startQA();
    }
  });
  auto* content = new style::StyledBox;
  auto* col = content->vbox(0);
  const std::size_t waiting = m->qna().moderationQueue().size();
  waiting_ = waiting > 0;
  approval_ = nullptr;
  if (waiting_) {
    // The line opens the speaker view, where held questions are approved, also while the stage
    // runs (the pop-up key then pops a question up instead).
    const QString text = QString::number(qulonglong(waiting)) + " waiting for approval";
    auto* line = new style::StyledButton;
    line->setObjectName("approvalLine");
    line->setCursor(Qt::PointingHandCursor);
    line->setToolTip("Approve or reject them in the Q&A speaker view");
    line->setAccessibleName(text + " \u00B7 open the Q&A speaker view");
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 6);
    h->setSpacing(4);
    auto* status = new style::StatusLine(text, style::StatusLine::Tone::warn, QStringLiteral("checkmark.shield"));
    // Lets a click on the status text pass to the button beneath it, so that the line acts as one
    // target.
    status->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(status, 1);
    h->addWidget(new style::SymbolView(
        "chevron.right", [](const StyleEnv&) { return FontSpec::system(10, FontWeight::semibold); },
        [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }));
    connect(line, &style::StyledButton::clicked, this, [this] {
      if (AppModel* mm = binding_->model()) mm->panelWiring().showQASpeakerView();
    });
    approval_ = line;
    approvalText_ = text;
    col->addWidget(line);
  }
  empty_ = questions.empty();
  if (empty_) col->addWidget(new style::EmptyNote("hand.raised", "No questions yet. A pops the top one up on the program."));
  // At most six rows: with nine questions the first six of the sorted order are shown, with two
  // both are.
  const std::size_t shown = std::min<std::size_t>(questions.size(), 6);
  for (std::size_t i = 0; i < shown; ++i) {
    const QuestionFull& q = questions[i];
    const bool here = onScreen && onScreen->id == q.id;
    Row row;
    row.id = q.id;
    row.meta = qs(queueMeta(q, here));
    auto* inner = new style::StyledBox;
    auto* h = inner->hbox(8);
    h->setAlignment(Qt::AlignTop);
    auto* question = new QuestionButton(qs(queueText(q, lang)), row.meta, q.answered, here);
    // The handlers outlive this function and its list of questions, so they hold a copy of the id
    // and no reference to the question.
    const std::string id = q.id;
    connect(question, &style::StyledButton::clicked, this, [ws, id] {
      if (!ws) return;
      ws->setInspector(InspectorItem::question(id));
      // Picking a question also opens the inspector when it is closed; one that is open just
      // changes its content.
      if (!ws->inspectorShown()) ws->setInspectorShown(true);
    });
    row.question = question;
    h->addWidget(question, 1);
    auto* actions = new style::StyledBox;
    auto* av = actions->vbox(4);
    av->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // While this question waits for its translation the spinner takes the place of the pop-up
    // button, and the row's popUp is not set.
    if (pending == q.id) {
      auto* wait = waitingLine(QString::fromUtf8("Translating\u2026"), 3);
      wait->setToolTip("The pop-up shows when the translation arrives (or the original after 5 s).");
      av->addWidget(wait);
    } else {
      auto* pop = new IconButton("text.bubble.fill", "Pop up on the program for 12 s (A pops the top question)");
      pop->setAccessibleName("Pop up on stage");
      connect(pop, &style::StyledButton::clicked, this, [this, id] {
        if (AppModel* mm = binding_->model()) mm->stageWiring().popUpQuestion(id, 12);
      });
      row.popUp = pop;
      av->addWidget(pop);
    }
    auto* pin = new IconButton(q.pinned ? "pin.slash" : "pin", q.pinned ? "Unpin" : "Pin: stays on the Q&A rail");
    // The handler asks for the opposite of the state the row was built with. The pin is part of
    // the key, so a change rebuilds the row with the new state.
    connect(pin, &style::StyledButton::clicked, this, [this, id, pinned = q.pinned] {
      if (AppModel* mm = binding_->model()) moderate(*mm, PresenterMessage::QuestionModerate{id, std::nullopt, !pinned, std::nullopt});
    });
    row.pin = pin;
    av->addWidget(pin);
    // Works like the pin button, with the answered flag as the only field filled in.
    auto* done = new IconButton("checkmark", q.answered ? "Mark open" : "Mark answered");
    connect(done, &style::StyledButton::clicked, this, [this, id, answered = q.answered] {
      if (AppModel* mm = binding_->model()) moderate(*mm, PresenterMessage::QuestionModerate{id, !answered, std::nullopt, std::nullopt});
    });
    row.answered = done;
    av->addWidget(done);
    h->addWidget(actions);
    const bool selected = ws && ws->inspector() && *ws->inspector() == InspectorItem::question(q.id);
    // The second argument is true for the last row shown, which is row 5 when the list is cut at
    // six.
    auto* frame = new style::ListRowFrame(selected, i + 1 == shown, inner);
    row.frame = frame;
    col->addWidget(frame);
    rows_.push_back(row);
  }
  card_ = new style::StyledCard("Q&A", QStringLiteral("bubble.left.and.text.bubble.right"), subtitle_, content, segment_);
  layout()->addWidget(card_);
}

// ---- desk -----------------------------------------------------------------------------------

ControlDesk::ControlDesk(QWidget* parent) : StyledBox(parent) {
  const double gap = st().gap;
  auto* row = new control::ColumnsLayout(this, 0, 520, 320, 360);
  row->setSpacing(int(gap));
  auto* left = new style::StyledBox;
  auto* lc = left->vbox(gap);
  program_ = new DeskProgram;
  scenes_ = new DeskSceneRow;
  lc->addWidget(program_);
  lc->addWidget(scenes_);
  pair_ = new style::StyledBox;
  // The notes want room for a few words beside the next step; with less they go below it.
  auto* ph = new control::ColumnsLayout(pair_, 1, 220, 300, 300);
  ph->setSpacing(int(gap));
  next_ = new DeskNext;
  notes_ = new DeskNotes;
  ph->addWidget(next_);
  ph->addWidget(notes_);
  lc->addWidget(pair_);
  steps_ = new DeskSteps;
  lc->addWidget(steps_);
  lc->addStretch(1);

  auto* right = new style::StyledBox;
  auto* rc = right->vbox(gap);
  // An empty slot that refreshCard fills, so a card made again returns to its place above the
  // timer.
  cardSlot_ = new style::StyledBox;
  cardSlot_->vbox();
  rc->addWidget(cardSlot_);
  rc->addWidget(new control::TimerCard);
  queue_ = new DeskQueue;
  rc->addWidget(queue_);
  rc->addWidget(new control::PollsLiveCard);
  rc->addWidget(new control::AlertsCard);
  rc->addStretch(1);
  row->addWidget(left);
  row->addWidget(right);
  binding_ = bindToStage(this, {&StageController::frameChanged, &StageController::outputStatusChanged},
                         [this] { refreshCard(); });
}

void ControlDesk::restyle() {
  const int gap = int(st().gap);
  // Layouts do not follow the style by themselves, so the gap is set again on the desk's columns
  // and on the pair of next step and notes.
  if (QLayout* l = layout()) l->setSpacing(gap);
  if (QLayout* l = pair_->layout()) l->setSpacing(gap);
}

// The cast relies on the constructor having installed a ColumnsLayout on this widget.
bool ControlDesk::stacked() const { return static_cast<control::ColumnsLayout*>(layout())->stacked(width()); }

void ControlDesk::refreshCard() {
  StageController* c = controllerOf(binding_);
  // Without a controller all three flags are false, so the card still gets a line and is built.
  const QString line =
      qs(desk::outputLine(c && c->runtime().blackout, c && c->programFullscreen(), c && c->programWindowed()));
  // Frames call this all the time; an unchanged line keeps the card, and with it the buttons the
  // presenter may be pressing.
  if (card_ && line == outputLine_) return;
  outputLine_ = line;
  // The card's subtitle is fixed when it is made: a new line makes the card again.
  style::clearLayout(cardSlot_->layout());
  // The bar and the blackout button belong to the card that was just cleared away, so both are
  // made anew along with it.
  bar_ = new GoLiveBar(true);
  blackout_ = new BlackoutButton;
  card_ = new style::StyledCard("On the program", QStringLiteral("rectangle.inset.filled.and.person.filled"), outputLine_,
                                bar_, blackout_);
  cardSlot_->layout()->addWidget(card_);
}

}  // namespace qv::desk

/*
 * Draws the desk's scene buttons and the blackout button and keeps their marks in step with the
 * stage. A click only calls the StageController; the marks change when the controller's signals
 * bring refresh(), which reads scene and blackout back and hands them to SceneButton::set(). A
 * click that changes nothing on the stage therefore leaves the row as it was.
 */
#include "UI/Main/DeskScenes.h"

#include <QPainter>

#include "Shared/Foundation/QtText.h"
#include "App/AppModel.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "Stage/StageController.h"
#include "UI/Main/DeskRules.h"
#include "UI/Main/GoLiveBar.h"
#include "UI/Style/StyleNames.h"
#include "UI/Style/Symbols.h"

namespace qv::desk {

using namespace style::names;

SceneButton::SceneButton(const QString& icon, const QString& title, const QString& key, bool on, bool danger,
                         std::function<void()> action, QWidget* parent)
    : ChipButton(icon, title, on, std::move(action), parent), key_(key), danger_(danger) {
  setMinimumHeight(46);
  setToggle(Toggle::check, on_);
}

void SceneButton::set(const QString& icon, const QString& title, bool on) {
  icon_ = icon;
  title_ = title;
  on_ = on;
  setToggle(Toggle::check, on_);
  update();
}

void SceneButton::paintContent(QPainter& p, const QRectF& r, const StyleEnv& e) {
  const AppStyle& s = *e.appStyle;
  // State comes before danger: an unmarked button has the secondary ink either way, and danger_
  // picks the colour only once it is on.
  const QColor symbol = e.color(!on_ ? s.inkSecondary : danger_ ? s.live : s.accent);
  const FontSpec titleFont = FontSpec::system(s.bodySize - 1, on_ ? FontWeight::semibold : FontWeight::regular);
  const FontSpec keyFont = FontSpec::system(9.5, FontWeight::medium, FontDesign::monospaced);
  const QFont tf = style::toQFont(titleFont), kf = style::toQFont(keyFont);
  const double tw = QFontMetricsF(tf).horizontalAdvance(title_), kw = QFontMetricsF(kf).horizontalAdvance(key_);
  const double lineH = std::max(QFontMetricsF(tf).height(), QFontMetricsF(kf).height());
  // Symbol height, gap and text line are centred as one block. In a button 46 high with a 17-high
  // line the total is 36, so the symbol starts at 5 and the text at 24, ending at 41, clear of the
  // bar that starts at 43.5.
  const double total = 16 + 3 + lineH;
  const double top = r.center().y() - total / 2;
  style::drawSymbol(p, icon_.toStdString(), QRectF(r.center().x() - 10, top, 20, 16), FontSpec::system(14, FontWeight::semibold),
                    symbol);
  const double lineW = tw + 4 + kw;
  double x = r.center().x() - lineW / 2;
  const QRectF line(0, top + 19, 0, lineH);
  p.setFont(tf);
  p.setPen(e.color(on_ ? s.ink : s.inkSecondary));
  p.drawText(QRectF(x, line.top(), tw + 1, lineH), Qt::AlignLeft | Qt::AlignVCenter, title_);
  x += tw + 4;
  p.setFont(kf);
  p.setPen(e.color(s.inkTertiary));
  p.drawText(QRectF(x, line.top(), kw + 1, lineH), Qt::AlignLeft | Qt::AlignVCenter, key_);
  if (on_) {
    QColor bar = e.color(s.live);
    if (!danger_) bar.setAlphaF(bar.alphaF() * 0.9f);
    p.fillRect(QRectF(0, r.bottom() - 2.5, r.width(), 2.5), bar);
  }
}

DeskSceneRow::DeskSceneRow(QWidget* parent) : StyledBox(parent) {
  auto* row = hbox(6);
  setAccessibleName("Scenes");
  for (StageScene scene : {StageScene::slides, StageScene::join, StageScene::qa, StageScene::end}) {
    const SceneButtonSpec spec = desk::sceneButton(scene);
    auto* b = new SceneButton(qs(spec.icon), qs(spec.title), qs(spec.key), false, false, [this, scene] {
      // Scenes switch only while the stage runs; the current one is left as it is.
      if (StageController* c = controller(); c && c->running()) c->setScene(scene);
    });
    b->setToolTip(qs(spec.help));
    b->setAccessibleName(qs(spec.accessibility));
    // The scene's number is the index, so the four values must run from 0 to 3. refresh() relies
    // on all four slots being filled.
    scenes_[int(scene)] = b;
    row->addWidget(b, 1);
  }
  const SceneButtonSpec off = desk::blackoutButton(false);
  blackout_ = new SceneButton(qs(off.icon), qs(off.title), qs(off.key), false, true, [this] {
    // The new state is the opposite of the controller's at the moment of the click, not of the
    // painted one.
    if (StageController* c = controller()) c->setBlackout(!c->runtime().blackout);
  });
  blackout_->setToolTip(qs(off.help));
  row->addWidget(blackout_, 1);
  // Bound after the buttons exist, since refresh() uses all five without a null check.
  binding_ = bindToStage(this, {&StageController::frameChanged, &StageController::runningChanged}, [this] { refresh(); });
}

StageController* DeskSceneRow::controller() const {
  AppModel* m = binding_->model();
  return m ? stageController(*m) : nullptr;
}

void DeskSceneRow::refresh() {
  StageController* c = controller();
  const bool blackout = c && c->runtime().blackout;
  // Without a controller the row falls back to slides with no blackout.
  const StageScene current = c ? c->engine().runtime.scene : StageScene::slides;
  for (StageScene scene : {StageScene::slides, StageScene::join, StageScene::qa, StageScene::end}) {
    const SceneButtonSpec spec = desk::sceneButton(scene);
    // A blackout unmarks the scenes although the current one is still known: with qa current, only
    // the blackout button is marked, and lifting it marks Q&A again.
    scenes_[int(scene)]->set(qs(spec.icon), qs(spec.title), !blackout && current == scene);
  }
  const SceneButtonSpec b = desk::blackoutButton(blackout);
  blackout_->set(qs(b.icon), qs(b.title), blackout);
}

}  // namespace qv::desk

#include "UI/Panels/PanelSurface.h"

#include <QPainter>

#include "App/AppModel.h"
#include "UI/Panels/PanelLook.h"
#include "UI/ViewModelEnv.h"

namespace qv::panels {

PanelStyle panelLook(const QWidget* w) {
  AppModel* m = viewModel(w);
  return m ? m->config().panelStyle : PanelStyle::glass;
}

PanelSurface::PanelSurface(QWidget* parent) : StyledWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelSurface::setStyleOverride(std::optional<PanelStyle> look) {
  override_ = look;
  update();
}

PanelStyle PanelSurface::look() const { return override_.value_or(panelLook(this)); }

void PanelSurface::setHover(bool on) {
  if (hover_ == on) return;
  hover_ = on;
  update();
}

void PanelSurface::setOpaqueBackdrop(bool on) {
  if (opaque_ == on) return;
  opaque_ = on;
  update();
}

void PanelSurface::paintOuterEffects(QPainter& p) {
  paintPanelSurfaceShadow(p, QRectF(rect()), look(), env().panelSkin);
}

void PanelSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style::StyleEnv e = env();
  if (opaque_) {
    p.setRenderHint(QPainter::Antialiasing);
    style::fillShape(p, surfaceShape(e.panelSkin, look()), QRectF(rect()), panelBackdrop(look(), e.scheme));
  }
  paintPanelSurface(p, QRectF(rect()), look(), hover_, e.panelSkin, e.scheme, e.increaseContrast);
}

}  // namespace qv::panels

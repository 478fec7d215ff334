/*
 * Builds the wrapper widgets that snapshots put around a real view: a stand-alone settings layout,
 * the menu on an opaque ground, and gradient backdrops. Each constructor only assembles the layout
 * and stores a paint callback; the colours are worked out when the widget is drawn, from the
 * palette or style in force at that moment. The panel backdrop is the gradient one with its
 * colours and direction fixed.
 */
#include "App/Modes/Snapshots/DesignSnapshotFrames.h"

#include <QBoxLayout>
#include <QLinearGradient>
#include <QPainter>

#include "App/Workspace.h"
#include "UI/MenuView.h"
#include "UI/Settings/SettingsRootView.h"
#include "UI/Settings/SettingsRules.h"

namespace qv::DesignSnapshot {

namespace {

// The sidebar's column: the style's sidebar colour, else the window colour at 60 %.
style::PaintedBox* sidebarColumn() {
  auto* column = new style::PaintedBox();
  // The callback belongs to the column it captures, so the raw pointer is valid whenever it runs.
  // Reading the palette here, and not at construction, lets the fallback follow the scheme of the
  // hosting window.
  column->paint = [column](QPainter& p, const QRectF& r, const style::StyleEnv& en) {
    QColor fill;
    if (en.appStyle->sidebar) {
      fill = en.color(*en.appStyle->sidebar);
    } else {
      fill = column->palette().color(QPalette::Window);
      fill.setAlphaF(0.6f);
    }
    p.fillRect(r.toRect(), fill);
  };
  return column;
}

}  // namespace

SettingsSnapshotFrame::SettingsSnapshotFrame(std::string selected, QWidget* content, QWidget* parent)
    : StyledBox(parent), selected_(std::move(selected)) {
  QHBoxLayout* row = hbox(0);
  row->setContentsMargins(0, 0, 0, 0);
  auto* column = sidebarColumn();
  column->setFixedWidth(210);
  QVBoxLayout* col = column->vbox(0);
  col->setContentsMargins(0, 40, 0, 0);
  // A sidebar nobody can click: its selection stays the given pane.
  auto* bar = new settings::SettingsSidebar(settings::allPanes(Extensions::settingsPanes()), selected_);
  col->addWidget(bar, 1);
  sidebar_ = bar;
  row->addWidget(column);
  row->addWidget(new style::Hairline(true));
  // Stretch gives the pane the width left beside the 210-point column and the rule; the top
  // alignment keeps a short pane at its own height.
  row->addWidget(content, 1, Qt::AlignTop);
}

MenuSnapshot::MenuSnapshot(QWidget* parent) : PaintedBox(parent) {
  paint = [this](QPainter& p, const QRectF& r, const style::StyleEnv&) {
    p.fillRect(r.toRect(), palette().color(QPalette::Window));
  };
  QVBoxLayout* col = vbox(0);
  col->setContentsMargins(0, 0, 0, 0);
  // Nothing to open from an image.
  col->addWidget(new MenuView([] {}, [] {}));
}

GradientBackdrop::GradientBackdrop(QWidget* content, QColor from, QColor to, Direction direction, QWidget* parent)
    : PaintedBox(parent) {
  // Colours and direction are captured by value because the constructor's arguments are gone when
  // this runs.
  paint = [from, to, direction](QPainter& p, const QRectF& r, const style::StyleEnv&) {
    const QRect box = r.toRect();
    QLinearGradient g(box.topLeft(), direction == Direction::diagonal ? box.bottomRight() : box.topRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(box, g);
  };
  vbox(0)->addWidget(content);
}

PanelBackdrop::PanelBackdrop(QWidget* content, QWidget* parent)
    : GradientBackdrop(content, QColor(0x1F, 0x3B, 0x6E), QColor(0x6D, 0x3A, 0x5C), Direction::diagonal, parent) {}

}  // namespace qv::DesignSnapshot

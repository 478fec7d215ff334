/*
 * Shows that an organization has locked a setting: a chip with a padlock, a popover that explains
 * the lock, a row that disables the locked control, and a small note with an icon. The badge holds
 * its own copy of the managed state; the manager's signal and setState() both replace that copy
 * and run refresh(), which renews visibility, tooltip and size. A left press goes to toggle(),
 * which fills the popover through managedExplanation() from the same copy. sizeHint() and
 * paintEvent() repeat the same measurements and must change together.
 */
#include "UI/Style/ManagedBadge.h"

#include <QBoxLayout>
#include <QFontMetricsF>

#include <cmath>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Shared/Foundation/QtText.h"
#include "Shared/Org/OrgManager.h"
#include "UI/PlainText.h"
#include "UI/Style/OrgBanner.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Surfaces.h"
#include "UI/Style/Symbols.h"

namespace qv::style {

using org::ManagedKey;
using org::ManagedState;
using org::OrgManager;

namespace {

// Two points under the body size but at least 10: a body size of 13 gives 11, and one of 11 gives
// 10, not 9.
FontSpec chipFont(const AppStyle& s) {
  return FontSpec::system(std::max(s.bodySize - 2, 10.0), FontWeight::medium,
                          s.monoData() ? FontDesign::monospaced : FontDesign::standard);
}
}  // namespace

bool padlocked(const ManagedState& state, ManagedKey key) { return state.isLocked(key); }
bool padlocked(ManagedKey key) { return padlocked(OrgManager::managed(), key); }

ManagedState padlockedBy(const std::string& orgName, ManagedKey key) {
  ManagedState s;
  s.orgName = orgName;
  s.locked = {key};
  return s;
}

ManagedBadge::ManagedBadge(ManagedKey key, bool compact, QWidget* parent)
    : StyledWidget(parent), key_(key), compact_(compact), state_(OrgManager::managed()) {
  setObjectName("managedBadge");
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // a chip: never stretched or squeezed by its row
  // With no shared manager there is nothing to follow, and the badge then changes only through
  // setState().
  if (OrgManager* m = OrgManager::sharedIfMade())
    connect(m, &OrgManager::managedChanged, this, [this](const ManagedState& s) { setState(s); });
  refresh();
}

// A state given here lasts until the manager publishes its next one, which overwrites it.
void ManagedBadge::setState(const ManagedState& state) {
  state_ = state;
  refresh();
}

void ManagedBadge::refresh() {
  const bool on = padlocked(state_, key_);
  // Without a parent yet, showing it would open a window of its own; the parent change decides.
  if (parentWidget()) setVisible(on);
  const QString why = qs(state_.explanation(key_));
  setPlainToolTip(this, why);
  setAccessibleName(qs("Managed by " + state_.orgName + ". ") + why);
  // The fixed size policy takes the size from sizeHint(), which depends on the organization's
  // name, so the layout has to ask again.
  updateGeometry();
  update();
}

// Empty for a compact badge, which sizeHint() and paintEvent() take as the sign to leave out the
// text and its gap.
QString ManagedBadge::label() const {
  if (compact_) return {};
  const QString t = qs("Managed by " + state_.orgName);
  return st().uppercaseLabels ? t.toUpper() : t;
}

QSize ManagedBadge::sizeHint() const {
  const FontSpec f = chipFont(st());
  const double sym = symbolWidth(f) * (compact_ ? 0.9 : 1.0);
  const QFontMetricsF fm(toQFont(f));
  const double side = compact_ ? 5 : 8;
  const QString l = label();
  // Both sides, the symbol, then a gap of 4 and the text. A full badge with a symbol 12 wide and
  // text 80 wide needs 16 + 12 + 4 + 80 = 112; a compact one with a symbol 9 wide needs 10 + 9 =
  // 19.
  const double w = side * 2 + sym + (l.isEmpty() ? 0 : 4 + fm.horizontalAdvance(l));
  return QSize(int(std::ceil(w)), int(std::ceil(std::max(fm.height(), sym) + 6)));
}

void ManagedBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  // Half a pixel in on each side, so the outline, 1 wide and centred on the path, stays within the
  // widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = s.controlShape == ControlShape::capsule ? r.height() / 2 : s.radiusSmall;
  const bool strong = s.id == AppStyleID::studio || s.id == AppStyleID::aurora;
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, e.color(s.ink.opacity(strong ? 0.09 : 0.05)));
  p.setPen(QPen(e.color(s.hairline), 1));
  p.drawPath(path);
  const QColor fg = e.color(s.id == AppStyleID::aurora ? s.accent : s.inkSecondary);
  const FontSpec f = chipFont(s);
  const double sym = symbolWidth(f) * (compact_ ? 0.9 : 1.0);
  const double side = compact_ ? 5 : 8;
  drawSymbol(p, "lock.fill", QRectF(side, (height() - sym) / 2, sym, sym), f, fg);
  const QString l = label();
  if (!l.isEmpty()) {
    p.setFont(toQFont(f));
    p.setPen(fg);
    // The text's width is the sum in sizeHint() taken backwards: 112 - 16 - 12 - 4 = 80.
    p.drawText(QRectF(side + sym + 4, 0, width() - side * 2 - sym - 4, height()), Qt::AlignLeft | Qt::AlignVCenter, l);
  }
}

bool ManagedBadge::event(QEvent* event) {
  // Gives a badge built without a parent the visibility that refresh() held back.
  if (event->type() == QEvent::ParentChange && parentWidget()) setVisible(padlocked(state_, key_));
  return StyledWidget::event(event);
}

void ManagedBadge::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) toggle();
}

void ManagedBadge::toggle() {
  // A press while the popover is open closes it; the frame then deletes itself, and the destroyed
  // handler below clears popover_.
  if (popover_) {
    popover_->close();
    return;
  }
  auto* pop = new QFrame(this, Qt::Popup);
  pop->setObjectName("managedExplanation");
  pop->setAttribute(Qt::WA_DeleteOnClose);
  setAppStyle(pop, st());
  auto* l = new QVBoxLayout(pop);
  l->setContentsMargins(14, 12, 14, 12);
  l->addWidget(managedExplanation(key_, state_, pop));
  pop->setFixedWidth(280);
  connect(pop, &QObject::destroyed, this, [this] { popover_ = nullptr; });
  popover_ = pop;
  // The popup is a window and is placed in screen coordinates: 4 below the badge, in line with its
  // left edge.
  pop->move(mapToGlobal(QPoint(0, height() + 4)));
  pop->show();
}

// The state is read only while the widgets are built, so the content doesn't follow later changes.
QWidget* managedExplanation(ManagedKey key, const ManagedState& state, QWidget* parent) {
  auto* box = new StyledBox(parent);
  auto* l = box->vbox(6);
  auto* head = new StyledBox(box);
  auto* hl = head->hbox(6);
  hl->addWidget(new SymbolView(
      "lock.fill", [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold); },
      [](const StyleEnv& e) { return e.color(e.appStyle->ink); }, head));
  hl->addWidget(orgText(qs("Managed by " + state.orgName),
                        [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold); },
                        &AppStyle::ink, head),
                1);
  l->addWidget(head);
  auto* why = orgText(qs(state.explanation(key)), orgSmallFont(), &AppStyle::inkSecondary, box);
  why->setObjectName("explanation");
  // 0 lifts the line limit, so a long explanation wraps instead of being cut.
  why->setMaxLines(0);
  l->addWidget(why);
  auto* where = orgText("Settings \u203A Organization shows everything your organization manages.", orgSmallFont(),
                        &AppStyle::inkTertiary, box);
  where->setMaxLines(0);
  l->addWidget(where);
  return box;
}

// The row becomes the control's parent and so its owner. When the key isn't locked, the control's
// enabled state stays as the caller set it.
QWidget* managedControl(QWidget* control, ManagedKey key, bool badge, QWidget* parent) {
  auto* row = new StyledBox(parent);
  row->setObjectName("managedControl");
  auto* l = row->hbox(8);
  l->setContentsMargins(0, 0, 0, 0);
  control->setParent(row);
  l->addWidget(control);
  const bool locked = padlocked(key);
  if (locked) control->setEnabled(false);
  if (locked && badge) l->addWidget(new ManagedBadge(key, false, row));
  l->addStretch(1);
  return row;
}

QWidget* managedNote(const QString& text, const QString& icon, QWidget* parent) {
  auto* box = new StyledBox(parent);
  box->setObjectName("managedNote");
  auto* l = box->hbox(6);
  l->setContentsMargins(0, 0, 0, 0);
  // Aligned to the top, so the symbol stays beside the first line when the text wraps.
  l->addWidget(new SymbolView(
                   icon, orgSmallFont(), [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); }, box),
               0, Qt::AlignTop);
  auto* t = orgText(text, orgSmallFont(), &AppStyle::inkSecondary, box);
  t->setMaxLines(0);
  l->addWidget(t, 1);
  return box;
}

}  // namespace qv::style

/*
 * Shows at most one organization condition as a banner with the action that fits it. current()
 * derives the content from the manager, and rebuild() stores it in shown_ and makes the child
 * widgets anew; paintEvent() draws only the background, from the same shown_. The manager's
 * changed signal arrives through the event queue and leads to a rebuild only if the content
 * differs. The small text helpers at the top also serve other organization views.
 */
#include "UI/Style/OrgBanner.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "Shared/Foundation/QtText.h"
#include "Shared/Org/OrgManager.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Surfaces.h"
#include "UI/Style/Symbols.h"

namespace qv::style {

using org::OrgManager;
using org::OrgNotice;

namespace {

ColorToken tint(const AppStyle& s, bool bad) { return bad ? s.alert : s.warning; }

bool stronger(AppStyleID id) { return id == AppStyleID::studio || id == AppStyleID::aurora; }
}  // namespace

double orgSmallSize(const StyleEnv& e) { return std::max(e.appStyle->bodySize - 1.5, 10.0); }

// The size is worked out when the returned function is called, so the text follows the style in
// force at that time.
TextBlock::FontFn orgSmallFont() {
  return [](const StyleEnv& e) { return FontSpec::system(orgSmallSize(e), FontWeight::regular); };
}

// Keeps the pointer to the style's member rather than a finished colour, so each call looks the
// token up in the style it is given.
TextBlock* orgText(const QString& s, TextBlock::FontFn font, ColorToken AppStyle::*token, QWidget* parent) {
  auto* t = new TextBlock(s, parent);
  t->setFont(std::move(font));
  t->setColor([token](const StyleEnv& e) { return e.color(e.appStyle->*token); });
  return t;
}

// The order of the tests is the priority. If the device was removed and the grace period has also
// run out, only the removal is shown.
std::optional<OrgBanner::Content> OrgBanner::current(const OrgManager& manager) {
  if (const auto& n = manager.notice(); n && n->kind == OrgNotice::Kind::revoked) {
    Content c;
    c.icon = "xmark.shield";
    c.title = qs("This device was removed from " + n->orgName);
    c.detail = "Organization features are off. Your own use of Quorvella keeps working without the organization.";
    c.bad = true;
    c.dismissible = true;
    return c;
  }
  // The title quotes the minimum version, so a document that names one is required; otherwise the
  // grace test below still gets its turn.
  if (manager.upgradeRequired() && manager.document() && manager.document()->policy.minAppVersion) {
    Content c;
    c.icon = "arrow.down.app";
    c.title = qs(manager.orgName().value_or("Your organization") + " requires Quorvella " +
                *manager.document()->policy.minAppVersion + " or later");
    c.detail = qs("This computer runs " + manager.appVersion() + ". Update to keep organization features.");
    c.upgrade = true;
    return c;
  }
  if (manager.graceExpired()) {
    const std::optional<org::GraceWindow> grace = manager.grace();
    Content c;
    c.icon = "wifi.exclamationmark";
    c.title = qs("Offline too long for " + manager.orgName().value_or("your organization"));
    // The number of days comes from the grace window; 14 is used when the manager gives none.
    c.detail = QString("Organization features paused after %1 days without a connection. Your own use of Quorvella "
                       "and your local events keep working. Reconnect to restore them.")
                   .arg(grace ? grace->days : 14);
    c.retry = true;
    return c;
  }
  return std::nullopt;
}

// One function object is shared by all banners. The caller gets a reference and sets the check by
// assigning to it.
std::function<void()>& OrgBanner::updateCheck() {
  static std::function<void()> check;
  return check;
}

OrgBanner::OrgBanner(bool inPane, OrgManager* manager, QWidget* parent)
    : StyledWidget(parent), inPane_(inPane), manager_(manager ? manager : OrgManager::sharedIfMade()) {
  setObjectName("orgBanner");
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // Without a manager nothing is connected or built, so the button handlers that use manager_ are
  // never created.
  if (!manager_) {
    setVisible(false);
    return;
  }
  // Queued: a button of the banner may be what changed the manager, and it is replaced here.
  connect(
      manager_, &OrgManager::changed, this,
      [this] {
        // Equal content keeps the existing widgets, so a change that doesn't concern the banner
        // doesn't replace a button the user is on.
        if (current(*manager_) != shown_) rebuild();
      },
      Qt::QueuedConnection);
  rebuild();
}

void OrgBanner::rebuild() {
  shown_ = manager_ ? current(*manager_) : std::nullopt;
  if (body_) {
    layout()->removeWidget(body_);
    // Deleted at once, which relies on the queued connection: in a direct call from a click, the
    // button would be destroyed while still sending its signal.
    delete body_;
    body_ = nullptr;
  }
  setVisible(shown_.has_value());
  if (!shown_) return;
  const Content c = *shown_;
  const AppStyle& s = st();
  auto* row = new StyledBox(this);
  auto* rl = row->hbox(12);
  const double side = inPane_ ? s.cardPadding : 18;
  rl->setContentsMargins(int(side), 10, int(side), 10);
  // Copied out because the colour function outlives this call and must not refer to c.
  const bool bad = c.bad;
  auto* icon = new SymbolView(
      c.icon, [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize + 2, FontWeight::semibold); },
      [bad](const StyleEnv& e) {
        const AppStyle& a = *e.appStyle;
        // The icon prefers the style's warning colour for text, if it has one; the background in
        // paintEvent() uses the plain warning colour.
        return e.color(bad ? a.alert : a.warningTextOverride.value_or(a.warning));
      },
      row);
  rl->addWidget(icon, 0, Qt::AlignTop);
  auto* col = new StyledBox(row);
  auto* cl = col->vbox(2);
  auto* title = orgText(c.title, [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold); },
                        &AppStyle::ink, col);
  title->setObjectName("bannerTitle");
  cl->addWidget(title);
  auto* detail = orgText(c.detail, orgSmallFont(), &AppStyle::inkSecondary, col);
  detail->setObjectName("bannerDetail");
  detail->setMaxLines(0);
  cl->addWidget(detail);
  rl->addWidget(col, 1);
  // Stays null if the content asks for no action. current() sets just one of the three action
  // flags, so the order of these branches doesn't decide anything for its content.
  PillButton* button = nullptr;
  if (c.upgrade) {
    button = new PillButton("Check for updates\u2026", PillButton::Kind::secondary, false, row);
    button->setObjectName("checkForUpdates");
    connect(button, &StyledButton::clicked, this, [] {
      // Looked up at the click, so a check that is set after the banner was built is still found.
      if (updateCheck()) updateCheck()();
    });
  } else if (c.dismissible) {
    button = new PillButton("Dismiss", PillButton::Kind::ghost, false, row);
    button->setObjectName("dismissNotice");
    // dismissNotice clears the notice and saves the manager's state at once.
    connect(button, &StyledButton::clicked, this, [this] { manager_->dismissNotice(); });
  } else if (c.retry) {
    button = new PillButton("Try now", PillButton::Kind::ghost, false, row);
    button->setObjectName("tryNow");
    connect(button, &StyledButton::clicked, this, [this] { manager_->refreshNow(); });
  }
  if (button) rl->addWidget(button, 0, Qt::AlignVCenter);
  body_ = row;
  layout()->addWidget(row);
  update();
}

// Inside a pane the fill has the rounded corners of a card; elsewhere it is a plain strip over the
// whole width.
void OrgBanner::paintEvent(QPaintEvent*) {
  if (!shown_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  const ColorToken t = tint(s, shown_->bad);
  const QColor fill = e.color(t.opacity(stronger(s.id) ? 0.18 : 0.12));
  QPainterPath path;
  const QRectF r = rect();
  if (inPane_)
    path.addRoundedRect(r, s.radiusCard, s.radiusCard);
  else
    path.addRect(r);
  p.fillPath(path, fill);
  if (s.id == AppStyleID::signal || s.id == AppStyleID::editorial) {
    // The clip makes the 3-wide bar on the left follow the rounded corners instead of sticking out
    // of them.
    p.setClipPath(path);
    p.fillRect(QRectF(r.left(), r.top(), 3, r.height()), e.color(t));
  }
}

}  // namespace qv::style

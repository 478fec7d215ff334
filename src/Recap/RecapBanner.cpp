/*
 * Builds the notice's row afresh each time the recap model reports a change of the pending review,
 * so the widget keeps no copy of that state. The buttons leave the row alone: Later clears the
 * pending review in the model, while Review sets the selected session and then runs the callback
 * that opens the Talks page. The registration function supplies that callback and gives the
 * Control room page what it needs to make a banner and to follow the end of the link window.
 */
#include "Recap/RecapBanner.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "ControlRoom/LiveSlots.h"
#include "Recap/RecapModel.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Symbols.h"

namespace qv {

using namespace style;

// A body size of 13 gives 11.5; a body size of 11 would give 9.5 and is raised to 10.
double RecapBanner::subtitleSize(double bodySize) { return std::max(bodySize - 1.5, 10.0); }

RecapBanner::RecapBanner(AppModel& model, std::function<void()> openTalks, QWidget* parent)
    : StyledBox(parent), model_(model), openTalks_(std::move(openTalks)) {
  setObjectName("recapBanner");
  auto* l = vbox(0);
  l->setContentsMargins(0, 0, 0, 0);
  connect(&model_.recap(), &RecapModel::reviewPendingChanged, this, [this] { rebuild(); });
  rebuild();
}

void RecapBanner::rebuild() {
  QLayout* l = layout();
  while (QLayoutItem* item = l->takeAt(0)) {
    // Deleted later, not here: a click on Later can lead back into rebuild while that button is
    // still handling its click.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const std::optional<Uuid> id = model_.recap().reviewPending();
  // Nothing waits: no row and no gap.
  setVisible(id.has_value());
  if (!id) return;

  auto* surface = new SurfaceBackground(true);
  surface->setObjectName("recapBannerSurface");
  auto* row = surface->hbox(12);
  row->setContentsMargins(14, 14, 14, 14);
  auto* icon = new SymbolView(
      "doc.text", [](const StyleEnv&) { return FontSpec::system(18, FontWeight::regular); },
      [](const StyleEnv& e) { return e.color(e.appStyle->alert); });
  icon->setObjectName("recapBannerIcon");
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  auto* title = new TextBlock("Your recap draft is ready");
  title->setObjectName("recapBannerTitle");
  title->setFont([](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold); });
  title->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
  column->addWidget(title);
  auto* subtitle = new TextBlock("Check the summary in each language, then release it to attendees.");
  subtitle->setObjectName("recapBannerSubtitle");
  subtitle->setFont(
      [](const StyleEnv& e) { return FontSpec::system(subtitleSize(e.appStyle->bodySize), FontWeight::regular); });
  subtitle->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  subtitle->setMaxLines(2);
  column->addWidget(subtitle);
  row->addLayout(column, 1);
  auto* later = new PillButton("Later", PillButton::Kind::ghost);
  later->setObjectName("recapBannerLater");
  connect(later, &PillButton::clicked, this, [this] { model_.recap().setReviewPending(std::nullopt); });
  row->addWidget(later, 0, Qt::AlignVCenter);
  auto* review = new PillButton("Review", PillButton::Kind::primary);
  review->setObjectName("recapBannerReview");
  // A copy for the click handler, which runs long after the local id has gone.
  const Uuid session = *id;
  connect(review, &PillButton::clicked, this, [this, session] {
    // The session is selected first, so the Talks page opens with it already chosen.
    model_.recap().setSelected(session);
    if (openTalks_) openTalks_();
  });
  row->addWidget(review, 0, Qt::AlignVCenter);
  l->addWidget(surface);
}

void registerRecapViews(Workspace& workspace) {
  // The slot's function and the banner's callback can outlive the workspace; the guarded pointer
  // then makes the callback do nothing.
  QPointer<Workspace> ws(&workspace);
  control::registerSlot(control::LiveSlot::recapBanner, [ws](AppModel& model) -> QWidget* {
    return new RecapBanner(model, [ws] {
      if (ws) ws->setSelection(Destination::talks);
    });
  });
  control::RecapLinkHook hook;
  hook.until = [](AppModel& model) { return model.recap().linkUntil(); };
  hook.onChange = [](AppModel& model, QObject* receiver, std::function<void()> changed) {
    return QObject::connect(&model.recap(), &RecapModel::linkUntilChanged, receiver, std::move(changed));
  };
  control::setRecapLinkHook(std::move(hook));
}

}  // namespace qv

/*
 * Lists the active alerts in a card that is built anew on each refresh. Changes in the alerts, the
 * config or a running repair lead to refresh(), which retires the old card, fills three parallel
 * lists of row widgets and places the new card. Clicks ask the binding for the model again, then
 * start a repair or dismiss the alert.
 */
#include "ControlRoom/AlertsCard.h"

#include <QPainter>

#include <qcoro/qcorotask.h>

#include "App/AppModel.h"
#include "App/HealthMonitor.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"

namespace qv::control {

namespace {

// Taking the alert by value and the model as a guarded pointer puts both in the coroutine frame,
// so they outlast the click that started it and the row it came from.
QCoro::Task<> runFix(QPointer<AppModel> model, AlertCenter::Alert alert) {
  if (model) co_await model->health().fix(std::move(alert));
}

// The 3 by 18 point bar: live for a problem, warning for the rest.
class AlertBar : public style::StyledWidget {
 public:
  explicit AlertBar(bool problem) : problem_(problem) {
    setFixedSize(3, 18);
    setAccessibleName(problem ? "Problem" : "Warning");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const StyleEnv e = env();
    // The colour is looked up at each paint, so a repaint picks up a changed style.
    p.fillRect(rect(), e.color(problem_ ? e.appStyle->live : e.appStyle->warning));
  }

 private:
  bool problem_;
};

}  // namespace

AlertsCard::AlertsCard(QWidget* parent) : RebuiltCard(parent) {
  followModel({&AppModel::alertsChanged, &AppModel::configChanged}, [this](AppModel& m, QObject* r) {
    return connectEach(&m.health(), {&HealthMonitor::fixingChanged}, r, [this] { refresh(); });
  });
}

void AlertsCard::refresh() {
  AppModel* m = model();
  if (!m) return;
  const auto& active = m->alerts().active;
  sub_ = active.empty() ? QStringLiteral("All clear") : QString::number(active.size()) + " active";
  empty_ = active.empty() ? QStringLiteral("All clear: mic, link and timing look fine.") : QString();
  retireCard();
  // The lists point at widgets of the retired card, so they are emptied along with it.
  rows_.clear();
  fixes_.clear();
  dismisses_.clear();
  auto* body = new style::StyledBox;
  auto* col = body->vbox(0);
  if (active.empty()) col->addWidget(new style::EmptyNote("checkmark.seal", empty_));
  const bool fixing = m->health().fixing();
  for (std::size_t i = 0; i < active.size(); ++i) {
    // A copy, as the click handler below holds it after the model's list may have changed.
    const AlertCenter::Alert alert = active[i];
    auto* content = new style::StyledBox;
    auto* h = content->hbox(8);
    h->addWidget(new AlertBar(alert.kind == AlertCenter::Kind::problem));
    h->addWidget(styledText(
                     QString::fromStdString(alert.message),
                     [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
                     [](const StyleEnv& e) { return e.color(e.appStyle->ink); }, 2),
                 1);
    // Stays null when the model knows no repair and is still pushed below, so that index i means
    // the same alert in all three lists.
    PillButton* fix = nullptr;
    if (m->health().canFix(alert)) {
      fix = new PillButton("Fix", PillButton::Kind::secondary, false);
      fix->setEnabled(!fixing);
      connect(fix, &style::StyledButton::clicked, this, [this, alert] {
        AppModel* mm = binding_->model();
        // Asked again on the click, since a repair can have started after this row was made.
        if (mm && !mm->health().fixing()) runFix(mm, alert);
      });
      h->addWidget(fix);
    }
    auto* dismiss = new IconButton(
        "xmark", "Dismiss", [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
        [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
    dismiss->setAccessibleName("Dismiss alert");
    const Uuid id = alert.id;
    connect(dismiss, &style::StyledButton::clicked, this, [this, id] {
      if (AppModel* mm = binding_->model()) mm->dismissAlert(id);
    });
    h->addWidget(dismiss);
    auto* frame = new style::ListRowFrame(false, i + 1 == active.size(), content);
    col->addWidget(frame);
    rows_.push_back(frame);
    fixes_.push_back(fix);
    dismisses_.push_back(dismiss);
  }
  col->addStretch(1);
  placeCard(new style::StyledCard("Alerts", QStringLiteral("bell"), sub_, body, nullptr));
}

}  // namespace qv::control

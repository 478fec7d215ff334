// The talk link card of Prepare and the Control room's live counter.

#include "Hosted/HostedViews.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

#include "Hosted/HostedModel.h"
#include "Hosted/HostedViewKit.h"
#include "Shared/Foundation/QtText.h"

namespace qv {

using namespace hostedview;

// ---- talk link card and live counter ----------------------------------------------------------

HostedTalkLinkView::HostedTalkLinkView(HostedModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  auto* pickRow = new QHBoxLayout;
  pickRow->addWidget(plainLabel(QStringLiteral("Hosted event")));
  picker_ = new QComboBox;
  picker_->setObjectName("hostedEvent");
  pickRow->addWidget(picker_, 1);
  col->addLayout(pickRow);
  row_ = new QWidget;
  auto* r = new QHBoxLayout(row_);
  r->setContentsMargins(0, 0, 0, 0);
  auto* use = button("Use registrants' languages");
  registered_ = plainLabel({}, 11, true);
  r->addWidget(use);
  r->addWidget(registered_);
  r->addStretch();
  col->addWidget(row_);
  // The handlers below check this pointer, so a click after the model is gone does nothing.
  QPointer<HostedModel> m(&model_);
  connect(use, &QPushButton::clicked, this, [m] { if (m) m->useRegistrantLanguages(); });
  // activated reports the user's choices, not index changes made by code.
  connect(picker_, &QComboBox::activated, this, [this, m](int index) {
    if (filling_ || !m) return;
    // "Not linked" carries an empty string, so picking it gives an empty slug, no event, and a
    // call that removes the link.
    const std::string slug = picker_->itemData(index).toString().toStdString();
    const PortalEvent* e = slug.empty() ? nullptr : m->event(slug);
    // The event is copied out of the model's list, because a reload during the link could replace
    // that list and leave the pointer dangling.
    m->link(e ? std::optional<PortalEvent>(*e) : std::nullopt);
  });
  for (auto signal : {&HostedModel::eventsChanged, &HostedModel::settingsChanged, &HostedModel::liveStatsChanged}) {
    connect(&model_, signal, this, [this] { rebuild(); });
  }
  rebuild();
  // Fetches only if nothing is loaded and no refresh is already under way.
  if (model_.events().empty() && model_.portalConfigured() && !model_.loading()) {
    // The pointer is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures would die with this temporary lambda at the first
    // suspension.
    [](QPointer<HostedModel> m) -> QCoro::Task<> {
      if (!m) co_return;
      co_await m->refresh();
      // The model may have gone or lost its link during the refresh, so both are tested again
      // before asking for the count.
      if (m && m->settings().linkedEvent) co_await m->pollStats();
    }(m);
  }
}

void HostedTalkLinkView::rebuild() {
  // While this is set the picker's handler returns at once, so refilling can't be taken for a
  // choice.
  filling_ = true;
  picker_->clear();
  picker_->addItem(QStringLiteral("Not linked"), QString());
  const auto& linked = model_.settings().linkedEvent;
  bool found = false;
  for (const auto& e : model_.events()) {
    picker_->addItem(qs(e.title), qs(e.slug));
    found = found || linked == e.slug;
  }
  // A linked event that isn't loaded still gets an entry, under its stored title or else its slug.
  // With no events loaded and a link to "talk" the picker holds two entries and selects index 1
  // instead of claiming "Not linked".
  if (linked && !found) picker_->addItem(qs(model_.settings().linkedTitle.value_or(*linked)), qs(*linked));
  // findData returns -1 for no match, which would blank the picker; the lower bound of 0 prevents
  // that.
  picker_->setCurrentIndex(linked ? std::max(0, picker_->findData(qs(*linked))) : 0);
  filling_ = false;
  row_->setVisible(linked.has_value());
  const auto& stats = model_.liveStats();
  registered_->setVisible(stats.has_value());
  if (stats) registered_->setText(QString::number(stats->registered) + " registered");
}

HostedLiveCounter::HostedLiveCounter(HostedModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("liveCounter");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  bars_ = new HostedLanguageBars;
  bars_->setObjectName("languageBars");
  lastRow_ = new QWidget;
  auto* lastLine = style::rowLayout(4, lastRow_);
  lastSymbol_ = symbolView(QStringLiteral("checkmark.circle.fill"), 11, [this](const style::StyleEnv&) {
    const auto& last = model_.lastCheckIn();
    return last && !last->ok ? brandWarm() : brandAqua();
  });
  last_ = plainLabel({}, 11);
  last_->setObjectName("lastCheckIn");
  lastLine->addWidget(lastSymbol_);
  lastLine->addWidget(last_, 1);
  col->addWidget(bars_);
  col->addWidget(lastRow_);
  for (auto signal : {&HostedModel::liveStatsChanged, &HostedModel::lastCheckInChanged, &HostedModel::settingsChanged}) {
    connect(&model_, signal, this, [this] { update(); });
  }
  update();
}

// Hides QWidget::update(), so a plain update() in this class refreshes the contents from the model
// instead of scheduling a repaint.
void HostedLiveCounter::update() {
  setVisible(model_.settings().linkedEvent.has_value());
  bars_->setStats(model_.liveStats());
  const auto& last = model_.lastCheckIn();
  lastRow_->setVisible(last.has_value());
  // The symbol and text keep their old values here, unseen because their row is hidden.
  if (!last) return;
  const QString symbol = last->ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle.fill");
  lastSymbol_->setName(symbol);
  lastSymbol_->setObjectName(symbol);
  // This is the symbol's own repaint; its colour closure reads the latest check-in from the model.
  lastSymbol_->update();
  last_->setText(qs(last->text));
  QPalette p = last_->palette();
  p.setColor(QPalette::WindowText, last->ok ? brandAqua() : brandWarm());
  last_->setPalette(p);
}

}  // namespace qv

#include "Prep/ReviewCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Prep/ReviewRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::review {

using namespace style;
using prepare::qs;

namespace {

// The running talk's value, struck through, at most four lines.
class StruckText : public StyledWidget {
 public:
  explicit StruckText(const QString& text) : label_(new QLabel(text, this)) {
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(label_);
    restyle();
  }
  QString text() const { return label_->text(); }

 protected:
  void restyle() override {
    const StyleEnv e = env();
    QFont f = toQFont(FontSpec::system(std::max(e.appStyle->bodySize - 1.5, 10.0)));
    f.setStrikeOut(true);
    label_->setFont(f);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, e.color(e.appStyle->inkTertiary));
    label_->setPalette(pal);
    label_->setMaximumHeight(int(QFontMetricsF(f).lineSpacing() * 4 + 1));
  }

 private:
  QLabel* label_;
};

QWidget* changesBody(const std::vector<PlanDiff::Change>& changes) {
  auto* body = prepare::column(12);
  const auto diff = differing(changes);
  if (diff.empty()) {
    body->layout()->addWidget(new EmptyNote("equal.circle", "This draft matches your current talk."));
    return body;
  }
  for (const std::string& section : changeSections(diff)) {
    auto* group = prepare::column(6);
    group->layout()->addWidget(new SectionLabel(qs(section)));
    for (const auto& c : diff) {
      if (c.section != section) continue;
      auto* row = prepare::row(10);
      row->setObjectName(qs("change-" + c.path));
      auto* label = prepare::bodyText(qs(c.label), &AppStyle::ink, true, 0);
      label->setFixedWidth(170);
      static_cast<QHBoxLayout*>(row->layout())->addWidget(label, 0, Qt::AlignTop);
      auto* values = prepare::column(3);
      if (c.current && !c.current->empty()) {
        auto* old = new StruckText(qs(*c.current));
        old->setObjectName("currentValue");
        values->layout()->addWidget(old);
      }
      auto* proposed = prepare::bodyText(qs(c.proposed), &AppStyle::ink, false, 0);
      proposed->setObjectName("proposedValue");
      values->layout()->addWidget(proposed);
      static_cast<QHBoxLayout*>(row->layout())->addWidget(values, 1);
      group->layout()->addWidget(row);
    }
    body->layout()->addWidget(group);
  }
  return body;
}

QWidget* checklistBody(const std::vector<PrepChecklist::Item>& items) {
  auto* body = prepare::column(8);
  if (items.empty()) {
    body->layout()->addWidget(new StatusLine("Ready to present", StatusLine::Tone::ok));
    return body;
  }
  for (const auto& item : items) {
    auto* one = prepare::column(2);
    one->setObjectName(qs("check-" + item.id));
    const StatusLine::Tone tone = item.severity == PrepChecklist::Severity::blocker   ? StatusLine::Tone::bad
                                  : item.severity == PrepChecklist::Severity::warning ? StatusLine::Tone::warn
                                                                                      : StatusLine::Tone::info;
    one->layout()->addWidget(new StatusLine(qs(item.title), tone));
    auto* detail = prepare::smallText(qs(item.detail), &AppStyle::inkSecondary, 0);
    auto* indent = prepare::row(0);
    indent->layout()->setContentsMargins(22, 0, 0, 0);
    indent->layout()->addWidget(detail);
    one->layout()->addWidget(indent);
    body->layout()->addWidget(one);
  }
  return body;
}

}  // namespace

ChangesCard::ChangesCard(const std::vector<PlanDiff::Change>& changes, QWidget* parent)
    : StyledCard("What approving changes", QString("arrow.left.arrow.right"), qs(changesSubtitle(changes)),
                 changesBody(changes), nullptr, parent) {
  setObjectName("changesCard");
}

ChecklistCard::ChecklistCard(const std::vector<PrepChecklist::Item>& items, QWidget* parent)
    : StyledCard("Checklist", QString("checklist"), qs(checklistSubtitle(items.size())), checklistBody(items), nullptr,
                 parent) {
  setObjectName("checklistCard");
}

}  // namespace qv::review

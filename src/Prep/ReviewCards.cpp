/*
 * Shows a draft's changes and its checklist as two cards that can be refreshed in place. The
 * constructors build an empty body and then call the same setter that later updates use. That
 * setter matches data to widgets by position: it rewrites existing rows, appends missing ones and
 * drops the surplus from the end. Texts are set only when they differ, and widgets leave through
 * dropPart, so the stored pointers must be cleared or removed along with them.
 */
#include "Prep/ReviewCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Prep/ReviewRules.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::review {

using namespace style;

void setTextIfChanged(TextBlock* view, const QString& text) {
  if (view->text() != text) view->setText(text);
}

void setTextIfChanged(StatusLine* view, const QString& text) {
  if (view->text() != text) view->setText(text);
}

namespace {

// The running talk's value, struck through, at most four lines.
class StruckText : public StyledWidget {
 public:
  explicit StruckText(const QString& text) : label_(new QLabel(text, this)) {
    setObjectName("currentValue");
    label_->setWordWrap(true);
    // QLabel guesses the format by default and would render markup found in a value; plain text
    // shows it literally.
    label_->setTextFormat(Qt::PlainText);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(label_);
    // The label has to exist by now, since restyle() writes to it. Called from this constructor,
    // it runs this class's own version.
    restyle();
  }
  QString text() const { return label_->text(); }
  void setText(const QString& text) {
    if (label_->text() != text) label_->setText(text);
  }

 protected:
  void restyle() override {
    const StyleEnv e = env();
    // A body size of 13 gives 11.5, while 11 gives 10 because of the lower bound.
    QFont f = toQFont(FontSpec::system(std::max(e.appStyle->bodySize - 1.5, 10.0)));
    f.setStrikeOut(true);
    label_->setFont(f);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, e.color(e.appStyle->inkTertiary));
    label_->setPalette(pal);
    // This is the four-line limit: longer text is cut off. It is worked out from the font just
    // set, so a style change must pass through here again.
    label_->setMaximumHeight(int(QFontMetricsF(f).lineSpacing() * 4 + 1));
  }

 private:
  QLabel* label_;
};

// The cast is unchecked, so pass only widgets whose layout is a QVBoxLayout, such as those used
// here from prepare::column.
QVBoxLayout* columnOf(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

StatusLine::Tone toneOf(PrepChecklist::Severity s) {
  switch (s) {
    case PrepChecklist::Severity::blocker: return StatusLine::Tone::bad;
    case PrepChecklist::Severity::warning: return StatusLine::Tone::warn;
    // Tips leave the switch and take the info tone below.
    case PrepChecklist::Severity::tip: break;
  }
  return StatusLine::Tone::info;
}

}  // namespace

// Null is accepted. The widget is taken out of its parent's layout first, so that it no longer
// takes up space there, and then handed to retireWidget.
void dropPart(QWidget* w) {
  if (!w) return;
  if (QWidget* p = w->parentWidget(); p && p->layout()) p->layout()->removeWidget(w);
  retireWidget(w);
}

// ---- changes ----

ChangesCard::ChangesCard(const std::vector<PlanDiff::Change>& changes, QWidget* parent)
    : ChangesCard(prepare::column(12), parent) {
  setChanges(changes);
}

// The body is made by the delegating constructor so that the same pointer can go both to the base
// card and to body_.
ChangesCard::ChangesCard(StyledBox* body, QWidget* parent)
    : StyledCard("What approving changes", QString("arrow.left.arrow.right"), QString(), body, nullptr, parent),
      body_(body) {
  setObjectName("changesCard");
}

ChangesCard::Row ChangesCard::makeRow(Group& g) {
  // Empty braces start the row with no current-value widget, which fillRow tests for.
  Row r{};
  r.box = prepare::row(10);
  r.label = prepare::bodyText({}, &AppStyle::ink, true, 0);
  // One fixed width makes the values of different rows start at the same place.
  r.label->setFixedWidth(170);
  static_cast<QHBoxLayout*>(r.box->layout())->addWidget(r.label, 0, Qt::AlignTop);
  r.values = prepare::column(3);
  r.proposed = prepare::bodyText({}, &AppStyle::ink, false, 0);
  r.proposed->setObjectName("proposedValue");
  r.values->layout()->addWidget(r.proposed);
  static_cast<QHBoxLayout*>(r.box->layout())->addWidget(r.values, 1);
  g.box->layout()->addWidget(r.box);
  return r;
}

void ChangesCard::fillRow(Row& r, const PlanDiff::Change& c) {
  // A reused row may now show another change, so its object name has to follow the path.
  const QString name = qs("change-" + c.path);
  if (r.box->objectName() != name) r.box->setObjectName(name);
  setTextIfChanged(r.label, qs(c.label));
  // An absent and an empty current value are treated alike: only the proposed text is shown, and a
  // struck-through value left from an earlier fill is dropped.
  if (c.current && !c.current->empty()) {
    // The cast holds because the only widget stored in current is the StruckText made a few lines
    // below.
    if (auto* old = static_cast<StruckText*>(r.current.data())) {
      old->setText(qs(*c.current));
    } else {
      r.current = new StruckText(qs(*c.current));
      // Position 0 puts the old value above the proposed one.
      columnOf(r.values)->insertWidget(0, r.current);
    }
  } else if (r.current) {
    dropPart(r.current);
    r.current = nullptr;
  }
  setTextIfChanged(r.proposed, qs(c.proposed));
}

void ChangesCard::setChanges(const std::vector<PlanDiff::Change>& changes) {
  // The subtitle is given the full list, while the rows below come only from the changes that
  // differ.
  setSubtitle(qs(changesSubtitle(changes)));
  const auto diff = differing(changes);
  if (diff.empty() && !empty_) {
    empty_ = new EmptyNote("equal.circle", "This draft matches your current talk.");
    columnOf(body_)->insertWidget(0, empty_);
  } else if (!diff.empty() && empty_) {
    dropPart(empty_);
    empty_ = nullptr;
  }
  // Groups and rows by position: the same ones get new texts, only a changed count adds or drops.
  const std::vector<std::string> sections = changeSections(diff);
  for (std::size_t s = 0; s < sections.size(); ++s) {
    // Missing groups are added one at a time, so s never passes the size and an equality test is
    // enough. With three groups shown and two sections now, the first two are rewritten and the
    // third is dropped at the end.
    if (s == groups_.size()) {
      Group g{prepare::column(6), new SectionLabel({}), {}};
      g.box->layout()->addWidget(g.label);
      body_->layout()->addWidget(g.box);
      groups_.push_back(std::move(g));
    }
    // Taken after the push_back, which may move the groups and would leave an earlier reference
    // dangling.
    Group& g = groups_[s];
    setTextIfChanged(g.label, qs(sections[s]));
    std::size_t n = 0;
    for (const auto& c : diff) {
      if (c.section != sections[s]) continue;
      // n counts the rows filled for this section; rows beyond it are left from a longer list and
      // go below.
      if (n == g.rows.size()) g.rows.push_back(makeRow(g));
      fillRow(g.rows[n++], c);
    }
    while (g.rows.size() > n) {
      dropPart(g.rows.back().box);
      g.rows.pop_back();
    }
  }
  while (groups_.size() > sections.size()) {
    dropPart(groups_.back().box);
    groups_.pop_back();
  }
}

// ---- checklist ----

ChecklistCard::ChecklistCard(const std::vector<PrepChecklist::Item>& items, QWidget* parent)
    : ChecklistCard(prepare::column(8), parent) {
  setItems(items);
}

ChecklistCard::ChecklistCard(StyledBox* body, QWidget* parent)
    : StyledCard("Checklist", QString("checklist"), QString(), body, nullptr, parent), body_(body) {
  setObjectName("checklistCard");
}

void ChecklistCard::setItems(const std::vector<PrepChecklist::Item>& items) {
  setSubtitle(qs(checklistSubtitle(items.size())));
  if (items.empty() && !ready_) {
    ready_ = new StatusLine("Ready to present", StatusLine::Tone::ok);
    columnOf(body_)->insertWidget(0, ready_);
  } else if (!items.empty() && ready_) {
    dropPart(ready_);
    ready_ = nullptr;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PrepChecklist::Item& item = items[i];
    const StatusLine::Tone tone = toneOf(item.severity);
    if (i == lines_.size()) {
      // The detail starts empty because the shared code below fills it for new and reused lines
      // alike.
      Line l{prepare::column(2), new StatusLine(qs(item.title), tone), prepare::smallText({}, &AppStyle::inkSecondary, 0)};
      l.box->layout()->addWidget(l.title);
      auto* indent = prepare::row(0);
      indent->layout()->setContentsMargins(22, 0, 0, 0);
      indent->layout()->addWidget(l.detail);
      l.box->layout()->addWidget(indent);
      body_->layout()->addWidget(l.box);
      lines_.push_back(l);
    }
    Line& l = lines_[i];
    const QString name = qs("check-" + item.id);
    if (l.box->objectName() != name) l.box->setObjectName(name);
    if (l.title->tone() != tone) {
      // The tone is the line's own: a new severity takes a new line.
      auto* line = new StatusLine(qs(item.title), tone);
      // The new line goes in at position 0 so that the title stays above its detail.
      columnOf(l.box)->insertWidget(0, line);
      dropPart(l.title);
      l.title = line;
    } else {
      setTextIfChanged(l.title, qs(item.title));
    }
    setTextIfChanged(l.detail, qs(item.detail));
  }
  // An empty list drops the remaining lines here, leaving just the ready line.
  while (lines_.size() > items.size()) {
    dropPart(lines_.back().box);
    lines_.pop_back();
  }
}

}  // namespace qv::review

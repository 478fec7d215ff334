/*
 * Shows the run's live figures as a row of blocks and, in the aurora style, a language bar with
 * them. Signals of the model and its polls lead to refresh(), which turns the model into value and
 * label pairs and writes them into the blocks that build() made; a new style id has the body built
 * again first. Blocks and labels sit in two lists in the order of those pairs, so figuresOf() and
 * build() must agree on it for each style. The layout defined here breaks the row into even lines
 * when width runs short.
 */
#include "ControlRoom/StatsStrip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWidgetItem>

#include <algorithm>
#include <utility>

#include "App/AppModel.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/ControlRoomText.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::control {

namespace {

struct Figures {
  std::vector<std::pair<QString, QString>> values;  // value, label
};

// The order of the pairs is the order of the blocks in build(): three for aurora, whose languages
// go to the bar instead, and five for the other styles.
Figures figuresOf(const AppModel& m, const AppStyle& s) {
  Figures f;
  const auto q = static_cast<long long>(m.sortedQuestionsInPlace().size());
  const auto jobs = static_cast<long long>(m.jobs().size());
  const auto str = [](const std::string& v) { return QString::fromStdString(v); };
  if (s.id == AppStyleID::aurora) {
    f.values = {{QString::number(m.attendees()), "In the room"}, {QString::number(q), "Questions"},
                {QString::number(jobs), "Matches"}};
    return f;
  }
  const PollModel& p = m.polls();
  f.values = {{str(s.count(m.attendees(), 3)), "In the room"},
              {str(s.count(q, 2)), "Questions"},
              {str(s.count(jobs, 2)), "Matches"},
              {str(topLangs(m.byLang(), s.id)), "Top languages"}};
  // The fifth figure depends on the poll: votes while one is open, 0 until there is a tally, and
  // otherwise the number of polls run. Its label changes too, which makes refresh() replace the
  // block.
  if (p.isOpen())
    f.values.push_back({str(s.count(p.tally() ? p.tally()->total : 0, 3)), "Votes"});
  else
    f.values.push_back({str(s.count(static_cast<long long>(p.pollsRun()), 2)), "Polls run"});
  return f;
}

// The width a cell must get to share a line. Taking the larger of the two lets a minimum set on
// the widget count as well.
int idealWidth(QLayoutItem* it) { return std::max(it->sizeHint().width(), it->minimumSize().width()); }

// The height for a given width never goes below the item's hint or minimum, so wrapping can only
// make a cell taller.
int heightAt(QLayoutItem* it, int width) {
  const int least = std::max(it->sizeHint().height(), it->minimumSize().height());
  return it->hasHeightForWidth() ? std::max(it->heightForWidth(width), least) : least;
}

// The figures on one line, sharing its width by their stretch, while each keeps its ideal width;
// else on as few even lines as let them. A rule stands between neighbours on the same line only.
class FigureRows : public QLayout {
 public:
  FigureRows(QWidget* parent, int spacing, int lineSpacing) : QLayout(parent), gap_(spacing), lineGap_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
  }
  // Deletes the layout items only; the widgets belong to their parent widget.
  ~FigureRows() override {
    for (Cell& c : cells_) {
      delete c.item;
      delete c.rule;
    }
  }

  // `rule`, when given, goes before this cell.
  void addCell(QWidget* w, int stretch, QWidget* rule = nullptr) {
    addChildWidget(w);
    // A stretch below 1 counts as 1, so every cell takes part in the sharing and the sum that
    // widths() divides by is not zero while a cell is unpinned.
    Cell c{new QWidgetItem(w), nullptr, std::max(stretch, 1)};
    if (rule) {
      addChildWidget(rule);
      c.rule = new QWidgetItem(rule);
    }
    cells_.push_back(c);
    invalidate();
  }

  // Cells come in through addCell() alone. An item handed over in another way is deleted, since a
  // layout owns what it is given, and its widget gets no place here.
  void addItem(QLayoutItem* item) override { delete item; }
  int count() const override {
    int n = 0;
    // A rule counts as an item of its own, just before its cell: three cells with rules before the
    // second and third make five items. itemAt() and takeAt() number them the same way.
    for (const Cell& c : cells_) n += c.rule ? 2 : 1;
    return n;
  }
  QLayoutItem* itemAt(int i) const override {
    for (const Cell& c : cells_) {
      // The index counts down past each rule and cell, and the one that meets zero is returned. An
      // index past the end gives null, which is how Qt's walks over a layout know to stop.
      if (c.rule && i-- == 0) return c.rule;
      if (i-- == 0) return c.item;
    }
    return nullptr;
  }
  QLayoutItem* takeAt(int i) override {
    for (Cell& c : cells_) {
      // Taking a rule leaves its cell in place, now parted from its neighbour by the plain gap.
      if (c.rule && i-- == 0) return std::exchange(c.rule, nullptr);
      if (i-- == 0) {
        QLayoutItem* it = c.item;
        // The rule before a figure leaves with it.
        if (c.rule) {
          if (QWidget* rw = c.rule->widget()) rw->hide();
          delete c.rule;
        }
        // Erasing ends the use of `c`, which refers into the vector, so the item was copied out
        // first and the loop is left at once.
        cells_.erase(std::find_if(cells_.begin(), cells_.end(), [&](const Cell& x) { return x.item == it; }));
        return it;
      }
    }
    return nullptr;
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(QRect(0, 0, w, 0), false); }
  QSize sizeHint() const override {
    int w = 0;
    // The ideal width is that of one line holding everything, with a gap or rule before each cell
    // but the first.
    for (std::size_t i = 0; i < cells_.size(); ++i) w += idealWidth(cells_[i].item) + (i ? ruleWidth(i) : 0);
    // Once a width has been noted, the height is the one needed at that width, so a row broken
    // into two lines asks for room for both.
    return {w, laidOut_ > 0 ? heightForWidth(laidOut_) : heightForWidth(w)};
  }
  QSize minimumSize() const override {
    int w = 0;
    // Only the widest single cell limits how narrow the row may get, because place() can fall back
    // to one cell a line.
    for (const Cell& c : cells_) w = std::max(w, c.item->minimumSize().width());
    return {w, 0};
  }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    style::noteLaidOutWidth(*this, laidOut_, r.width());
    place(r, true);
  }

 private:
  // Both items are owned by the layout. `rule` is null where nothing parts the cell from the one
  // before it.
  struct Cell {
    QLayoutItem* item;
    QLayoutItem* rule;
    int stretch;
  };

  // The gap before cell i on a shared line, its rule included.
  int ruleWidth(std::size_t i) const {
    const QLayoutItem* rule = cells_[i].rule;
    if (!rule) return gap_;
    // The widget's own hint: a hidden rule's item measures nothing, and the rule hidden at a line's
    // start last time may be shown in the middle of one now.
    const QWidget* w = rule->widget();
    return 2 * gap_ + (w ? w->sizeHint().width() : rule->sizeHint().width());
  }

  // The widths of cells [from, to) on a line of width `w`: shares by stretch, none under its
  // ideal width; empty when they do not fit.
  std::vector<int> widths(std::size_t from, std::size_t to, int w) const {
    // `room` is what the cells may share once the gaps on this line are taken off. The first
    // cell's rule is left out, as it is hidden at a line's start.
    int room = w, ideal = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) room -= ruleWidth(i);
      ideal += idealWidth(cells_[i].item);
    }
    if (ideal > room) return {};
    std::vector<bool> pinned(to - from, false);
    std::vector<int> out(to - from, 0);
    // A cell whose share is below its ideal keeps its ideal; the rest share what is left.
    for (bool again = true; again;) {
      again = false;
      int left = room, stretch = 0;
      for (std::size_t i = from; i < to; ++i)
        if (pinned[i - from]) left -= idealWidth(cells_[i].item);
        else stretch += cells_[i].stretch;
      for (std::size_t i = from; i < to; ++i) {
        if (pinned[i - from]) {
          out[i - from] = idealWidth(cells_[i].item);
          continue;
        }
        // Multiplying before dividing keeps the loss to under one pixel a cell.
        out[i - from] = stretch ? left * cells_[i].stretch / stretch : 0;
        if (out[i - from] < idealWidth(cells_[i].item)) {
          pinned[i - from] = true;
          again = true;
        }
      }
    }
    // Rounding: the last cell takes what is left, so the line ends at the edge.
    int used = 0;
    for (std::size_t i = from; i < to; ++i) used += out[i - from] + (i > from ? ruleWidth(i) : 0);
    // `used` includes the gaps but `room` does not, so they are added back before subtracting.
    // Three equal cells sharing 100 get 33 each, and the last becomes 34. When all cells are
    // pinned, the last one takes the whole surplus.
    out.back() += room + [&] {
      int gaps = 0;
      for (std::size_t i = from + 1; i < to; ++i) gaps += ruleWidth(i);
      return gaps;
    }() - used;
    return out;
  }

  // Lays the cells out in `r` (or only measures): the height taken.
  int place(const QRect& r, bool apply) const {
    const std::size_t n = cells_.size();
    if (!n) return 0;
    std::size_t perLine = 1;
    for (std::size_t lines = 1; lines <= n; ++lines) {
      // Rounds up so that the lines are as even as they can be: five cells go 5, then 3 and 2,
      // then 2, 2 and 1, then one a line. The first split in which every line fits is taken.
      perLine = (n + lines - 1) / lines;
      bool fits = true;
      for (std::size_t from = 0; from < n && fits; from += perLine)
        fits = !widths(from, std::min(n, from + perLine), r.width()).empty();
      if (fits) break;
      perLine = 1;
    }
    int y = r.top();
    for (std::size_t from = 0; from < n; from += perLine) {
      const std::size_t to = std::min(n, from + perLine);
      std::vector<int> ws = widths(from, to, r.width());
      if (ws.empty()) ws.assign(to - from, r.width());  // one a line, narrower than its ideal
      int h = 0;
      for (std::size_t i = from; i < to; ++i) h = std::max(h, heightAt(cells_[i].item, ws[i - from]));
      if (apply) {
        int x = r.left();
        for (std::size_t i = from; i < to; ++i) {
          if (QLayoutItem* rule = cells_[i].rule) {
            // At a line's start a rule has nothing to part: hidden.
            if (QWidget* rw = rule->widget(); rw && rw->isHidden() != (i == from)) rw->setHidden(i == from);
            const QSize rs = rule->sizeHint();
            // The rule stands one gap after the cell before it and is centred in the line's
            // height; `x` moves past it and both gaps only afterwards.
            rule->setGeometry(QRect(x + gap_, y + (h - rs.height()) / 2, rs.width(), rs.height()));
          }
          if (i > from) x += ruleWidth(i);
          const int ch = heightAt(cells_[i].item, ws[i - from]);
          // Cells shorter than the tallest on their line are centred against it.
          cells_[i].item->setGeometry(QRect(x, y + (h - ch) / 2, ws[i - from], ch));
          x += ws[i - from];
        }
      }
      y += h + (to < n ? lineGap_ : 0);
    }
    return y - r.top();
  }

  std::vector<Cell> cells_;
  int gap_;
  int lineGap_;
  // Below zero until a width has been noted, which makes sizeHint() measure at its own ideal
  // width.
  int laidOut_ = -1;
};

// The aurora language bar: one glowing capsule per language, sized by its share.
class LangBar : public style::StyledWidget {
 public:
  std::vector<std::pair<std::string, std::int64_t>> counts;
  QSize sizeHint() const override { return {240, 8}; }
  QSize minimumSizeHint() const override { return {60, 8}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Worked out again at each paint, so a resize needs no other step. The widths run parallel to
    // `counts`.
    const auto widths = barWidths(counts, width());
    double x = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const QColor hue = style::toQColor(AppStyle::hue(counts[i].first));
      const QRectF r(x, 0, widths[i], height());
      QColor glow = hue;
      glow.setAlphaF(0.6 * 0.35);
      p.setPen(Qt::NoPen);
      // The glow goes under its capsule and reaches 2 beyond it. With 3 between capsules, it ends
      // 1 short of the next one. Its corner radius is half its own height: 6 for a bar 8 high.
      p.setBrush(glow);
      p.drawRoundedRect(r.adjusted(-2, -2, 2, 2), (r.height() + 4) / 2, (r.height() + 4) / 2);
      p.setBrush(hue);
      p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
      x += widths[i] + 3;
    }
  }
};

}  // namespace

StatsStrip::StatsStrip(QWidget* parent) : StyledBox(parent) {
  auto* outer = vbox();
  outer->setContentsMargins(0, 0, 0, 0);
  // The binding comes before restyle(), so the first build can be filled from the model. A
  // refresh() that runs before the blocks exist returns at once.
  binding_ = new ModelBinding(
      this,
      {&AppModel::attendeesChanged, &AppModel::byLangChanged, &AppModel::questionsChanged, &AppModel::jobsChanged,
       &AppModel::configChanged},
      [this] { refresh(); },
      [this](AppModel& m, QObject* r) {
        // These signals belong to the poll model, not to AppModel, so they are hooked up
        // separately from the list above.
        return connectEach(&m.polls(), {&PollModel::activeChanged, &PollModel::tallyChanged, &PollModel::historyChanged},
                           r, [this] { refresh(); });
      });
  restyle();
}

void StatsStrip::restyle() {
  // Blocks are made again only for another style id; otherwise the existing ones just get their
  // values anew.
  if (!built_ || *built_ != st().id) build();
  refresh();
}

void StatsStrip::build() {
  built_ = st().id;
  if (body_) {
    layout()->removeWidget(body_);
    body_->deleteLater();
  }
  // These lists and pointers refer to children of the old body, which is about to be deleted. A
  // null `bar_` also tells refresh() that the style has no language bar.
  blocks_.clear();
  labels_.clear();
  bar_ = nullptr;
  codes_ = nullptr;
  const AppStyle& s = st();
  if (s.id == AppStyleID::aurora) {
    auto* row = new style::StyledBox;
    auto* h = new FigureRows(row, 10, 10);
    auto tile = [&](QWidget* content, double minWidth) {
      auto* panel = new style::AuroraPanelView(1, 13, std::nullopt);
      auto* v = panel->vbox();
      v->setContentsMargins(14, 11, 14, 11);
      v->addWidget(content, 0, Qt::AlignLeft);
      panel->setMinimumWidth(int(minWidth));
      h->addCell(panel, 1);
    };
    for (const char* label : {"In the room", "Questions", "Matches"}) {
      auto* b = new style::StatBlock("0", label);
      blocks_.push_back(b);
      // The labels match those figuresOf() gives for aurora, so refresh() only sets values here
      // and never swaps a block.
      labels_.push_back(label);
      tile(b, 96);
    }
    auto* langs = new style::StyledBox;
    auto* v = langs->vbox(9);
    v->addWidget(styledText(
        "Languages", [](const StyleEnv&) { return FontSpec::system(10.5); },
        [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }));
    bar_ = new LangBar;
    v->addWidget(bar_);
    codes_ = styledText(
        {}, [](const StyleEnv&) { return FontSpec::system(10, FontWeight::medium, FontDesign::monospaced); },
        [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
    v->addWidget(codes_);
    // The 28 is the panel's left and right margins of 14, so the content fits the panel's minimum
    // of 240 exactly.
    langs->setMinimumWidth(240 - 28);
    auto* panel = new style::AuroraPanelView(1, 13, std::nullopt);
    auto* pv = panel->vbox();
    pv->setContentsMargins(14, 11, 14, 11);
    pv->addWidget(langs);
    panel->setMinimumWidth(240);
    // A stretch of 2 gives the language panel twice a tile's share of the line, unless a cell has
    // to be held at its ideal width.
    h->addCell(panel, 2);
    body_ = row;
  } else {
    auto* strip = new style::SurfaceBackground(false);
    auto* outer = strip->vbox(0);
    const int pad = int(std::lround(s.cardPadding));
    outer->setContentsMargins(pad + 2, pad, pad + 2, pad);
    auto* rows = new style::StyledBox;
    auto* h = new FigureRows(rows, 0, pad);
    outer->addWidget(rows);
    // One cell for each of the five figures outside aurora. The first has no rule, and the gap of
    // 0 is made up for by the holders' side margins of 8.
    for (int i = 0; i < 5; ++i) {
      style::Hairline* sep = nullptr;
      if (i) {
        sep = new style::Hairline(true);
        sep->setFixedHeight(40);
      }
      auto* holder = new style::StyledBox;
      auto* hv = holder->hbox();
      hv->setContentsMargins(8, 0, 8, 0);
      // The first four labels stay empty until refresh() brings the real ones, which replaces
      // those blocks once. The last starts as "Polls run" and is kept unless a poll is open.
      auto* b = new style::StatBlock("", i == 4 ? "Polls run" : "");
      hv->addWidget(b);
      blocks_.push_back(b);
      labels_.push_back(i == 4 ? "Polls run" : "");
      h->addCell(holder, 1, sep);
    }
    body_ = strip;
  }
  layout()->addWidget(body_);
}

void StatsStrip::refresh() {
  const AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m || !built_) return;
  const AppStyle& s = st();
  const Figures f = figuresOf(*m, s);
  // Stops at the shorter of the two lists, so neither is read past its end.
  for (std::size_t i = 0; i < blocks_.size() && i < f.values.size(); ++i) {
    // A block's label is fixed when it is made: a changed label gets a new block.
    if (labels_[i] != f.values[i].second) {
      // Each block sits in the layout of its own holder, so the swap leaves the cells and rules of
      // the row as they are. The old block is deleted later, and both lists take the new entry at
      // the same index.
      auto* old = blocks_[i];
      auto* b = new style::StatBlock(f.values[i].first, f.values[i].second);
      // The layout hands back the old block's item: it is ours to delete.
      delete old->parentWidget()->layout()->replaceWidget(old, b);
      old->deleteLater();
      blocks_[i] = b;
      labels_[i] = f.values[i].second;
    } else {
      blocks_[i]->setValue(f.values[i].first);
    }
  }
  if (bar_) {
    auto* bar = static_cast<LangBar*>(bar_);
    // The code line below is made from these same counts, so the text and the capsules agree.
    bar->counts = barCounts(m->byLang(), m->config().targetLangs);
    bar->setToolTip({});
    bar->update();
    codes_->setText(QString::fromStdString(langCodeLine(bar->counts)));
  }
}

// Reads the text from the blocks themselves, not from the model, so it gives what is on display.
std::vector<std::pair<QString, QString>> StatsStrip::figures() const {
  std::vector<std::pair<QString, QString>> out;
  for (std::size_t i = 0; i < blocks_.size(); ++i) out.emplace_back(blocks_[i]->figureView()->text(), labels_[i]);
  return out;
}

}  // namespace qv::control

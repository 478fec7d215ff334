/*
 * Shows the live figures of the talk as a row of blocks, in one of two shapes: tiles with a
 * language bar for the aurora style, one divided strip for the others. A style change rebuilds the
 * widgets when the style id differs; model signals only refresh the values in place. The blocks,
 * their labels and the computed figures are matched by index, so the builder and the figure list
 * must keep the same order and count.
 */
#include "UI/ControlRoom/StatsStrip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "AppModel.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "UI/ControlRoom/ControlRoomEnv.h"
#include "UI/ControlRoom/ControlRoomKit.h"
#include "UI/ControlRoom/ControlRoomText.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::control {

using style::AppStyle;
using style::AppStyleID;
using style::FontDesign;
using style::FontSpec;
using style::FontWeight;
using style::StyleEnv;

namespace {

// The position in this list is the slot in the strip: entry 2 goes to block 2.
struct Figures {
  std::vector<std::pair<QString, QString>> values;  // value, label
};

// Aurora gets three plain numbers, since its languages have a bar of their own; the other styles
// get five formatted entries, the last of which depends on the poll.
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
  // An open poll shows its votes, 0 until a tally exists; otherwise the slot shows how many polls
  // were run. Both branches add exactly one entry, which keeps the list at five.
  if (p.isOpen())
    f.values.push_back({str(s.count(p.tally() ? p.tally()->total : 0, 3)), "Votes"});
  else
    f.values.push_back({str(s.count(static_cast<long long>(p.history().size()), 2)), "Polls run"});
  return f;
}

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
    // Widths and counts run in parallel, one width for each language. Capsules are 3 pixels apart:
    // with widths 100 and 60 the second starts at x = 103.
    const auto widths = barWidths(counts, width());
    double x = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const QColor hue = style::toQColor(AppStyle::hue(counts[i].first));
      const QRectF r(x, 0, widths[i], height());
      QColor glow = hue;
      glow.setAlphaF(0.6 * 0.35);
      p.setPen(Qt::NoPen);
      p.setBrush(glow);
      // The glow reaches 2 pixels past the capsule on each side, so its radius is half of the
      // taller shape: for a height of 8 it is 12 high with radius 6.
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
  binding_ = new ModelBinding(
      this,
      [this](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        // These signals can share a loop because their signatures match. The receiver is the
        // binding itself, so the connections end with it at the latest.
        for (auto sig : {&AppModel::attendeesChanged, &AppModel::byLangChanged, &AppModel::questionsChanged,
                         &AppModel::jobsChanged, &AppModel::configChanged})
          cs.push_back(connect(&m, sig, r, [this] { refresh(); }));
        for (auto sig : {&PollModel::activeChanged, &PollModel::tallyChanged, &PollModel::historyChanged})
          cs.push_back(connect(&m.polls(), sig, r, [this] { refresh(); }));
        return cs;
      },
      [this] { refresh(); });
  restyle();
}

void StatsStrip::restyle() {
  // The two shapes hold different widgets, so only another style id needs a build; otherwise fresh
  // values are enough.
  if (!built_ || *built_ != st().id) build();
  refresh();
}

void StatsStrip::build() {
  built_ = st().id;
  if (body_) {
    layout()->removeWidget(body_);
    // The old body lives on until the event loop deletes it, so every pointer into it is cleared
    // below before a refresh could use one.
    body_->deleteLater();
  }
  blocks_.clear();
  labels_.clear();
  bar_ = nullptr;
  codes_ = nullptr;
  const AppStyle& s = st();
  if (s.id == AppStyleID::aurora) {
    auto* row = new style::StyledBox;
    auto* h = row->hbox(10);
    auto tile = [&](QWidget* content, double minWidth) {
      auto* panel = new style::AuroraPanelView(1, 13, std::nullopt);
      auto* v = panel->vbox();
      v->setContentsMargins(14, 11, 14, 11);
      v->addWidget(content, 0, Qt::AlignLeft);
      panel->setMinimumWidth(int(minWidth));
      h->addWidget(panel, 1);
    };
    // These labels equal the ones figuresOf gives for aurora, so a refresh only sets values here
    // and keeps the blocks.
    for (const char* label : {"In the room", "Questions", "Matches"}) {
      auto* b = new style::StatBlock("0", label);
      blocks_.push_back(b);
      labels_.push_back(label);
      tile(b, 96);
    }
    auto* langs = new style::StyledBox;
    auto* v = langs->vbox(9);
    v->addWidget(text(
        "Languages", [](const StyleEnv&) { return FontSpec::system(10.5); },
        [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }));
    bar_ = new LangBar;
    v->addWidget(bar_);
    codes_ = text(
        {}, [](const StyleEnv&) { return FontSpec::system(10, FontWeight::medium, FontDesign::monospaced); },
        [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
    v->addWidget(codes_);
    // The panel is at least 240 wide and has margins of 14 on both sides, which leaves 212 for its
    // content.
    langs->setMinimumWidth(240 - 28);
    auto* panel = new style::AuroraPanelView(1, 13, std::nullopt);
    auto* pv = panel->vbox();
    pv->setContentsMargins(14, 11, 14, 11);
    pv->addWidget(langs);
    panel->setMinimumWidth(240);
    h->addWidget(panel, 2);
    body_ = row;
  } else {
    auto* strip = new style::SurfaceBackground(false);
    auto* h = strip->hbox(0);
    const int pad = int(std::lround(s.cardPadding));
    h->setContentsMargins(pad + 2, pad, pad + 2, pad);
    for (int i = 0; i < 5; ++i) {
      if (i) {
        auto* sep = new style::Hairline(true);
        sep->setFixedHeight(40);
        h->addWidget(sep, 0, Qt::AlignVCenter);
      }
      // Each block sits alone in its holder, whose layout is the one refresh uses to swap the
      // block.
      auto* holder = new style::StyledBox;
      auto* hv = holder->hbox();
      hv->setContentsMargins(8, 0, 8, 0);
      // Blocks 0 to 3 start without a label, so the first refresh with a model replaces them with
      // labelled ones. Block 4 is replaced when a poll opens or closes.
      auto* b = new style::StatBlock("", i == 4 ? "Polls run" : "");
      hv->addWidget(b);
      blocks_.push_back(b);
      labels_.push_back(i == 4 ? "Polls run" : "");
      h->addWidget(holder, 1);
    }
    body_ = strip;
  }
  layout()->addWidget(body_);
}

void StatsStrip::refresh() {
  const AppModel* m = binding_ ? binding_->model() : nullptr;
  // Without a model the blocks keep what they last showed.
  if (!m || !built_) return;
  const AppStyle& s = st();
  const Figures f = figuresOf(*m, s);
  for (std::size_t i = 0; i < blocks_.size() && i < f.values.size(); ++i) {
    // A block's label is fixed when it is made: a changed label gets a new block.
    if (labels_[i] != f.values[i].second) {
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
    // Only build sets this pointer, and always to a LangBar, which is what the cast relies on.
    auto* bar = static_cast<LangBar*>(bar_);
    bar->counts = barCounts(m->byLang(), m->config().targetLangs);
    bar->setToolTip({});
    bar->update();
    codes_->setText(QString::fromStdString(langCodeLine(bar->counts)));
  }
}

std::vector<std::pair<QString, QString>> StatsStrip::figures() const {
  std::vector<std::pair<QString, QString>> out;
  // Read from the widgets and not from the model, so this gives what is on display.
  for (std::size_t i = 0; i < blocks_.size(); ++i) out.emplace_back(blocks_[i]->figureView()->text(), labels_[i]);
  return out;
}

}  // namespace qv::control

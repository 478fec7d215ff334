#include "ControlRoom/ReadyHero.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <qcoro/qcorotask.h>

#include "App/AppModel.h"
#include "ControlRoom/ColumnsLayout.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/LiveSlots.h"
#include "Translate/LanguageWiring.h"
#include "Link/QuickTunnel.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Shared/Language/Lang.h"
#include "Slides/DeckModel.h"
#include "UI/Main/LinkShown.h"
#include "UI/Main/MainViews.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::control {

namespace {

// The recessed well behind the meetup name: a capsule in aurora, the kit's well elsewhere.
void paintHeroWell(QPainter& p, const QRectF& rect, const StyleEnv& e) {
  if (e.appStyle->id == AppStyleID::aurora) {
    // A capsule in `sunken`, edged inside by a 1-point `hairline`.
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(e.color(e.appStyle->sunken));
    p.setPen(QPen(e.color(e.appStyle->hairline), 1));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  } else {
    // The kit's input well.
    const style::DrawEnv d = style::drawEnv(e);
    style::paintWellBehind(p, rect, d);
    style::paintWellOver(p, rect, d);
  }
}

// A pre-flight row that grows with its text: the kit's row keeps one line's height, and a row
// such as the untranslated languages or an unavailable public link says more than one line holds
// in the hero's narrow column. It keeps the kit row's padding and least height, and takes the
// lines its text wraps to at the width it is given.
class PreflightRow : public style::ListRowFrame {
 public:
  using ListRowFrame::ListRowFrame;

 protected:
  void restyle() override {
    ListRowFrame::restyle();
    // The kit fixes the one-line height; it stays the least, and the layout's height for the
    // width (the text's lines and the kit's padding) decides the rest.
    setMaximumHeight(QWIDGETSIZE_MAX);
    QSizePolicy sp = sizePolicy();
    sp.setVerticalPolicy(QSizePolicy::Minimum);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
};

QCoro::Task<> randomize(QPointer<AppModel> model) {
  if (model) co_await model->randomizeSlug();
}

}  // namespace

ReadyHero::ReadyHero(QWidget* parent) : SurfaceBackground(true, parent) {
  // The checks beside the name and the bar, or below them on a narrow page.
  auto* row = new ColumnsLayout(this, 0, 380, 300, 300);
  left_ = new style::StyledBox;
  right_ = new style::StyledBox;
  row->addWidget(left_);
  row->addWidget(right_);

  auto* col = left_->vbox();
  col->addWidget(new style::SectionLabel("Next run"));
  title_ = styledText(
      {}, [this](const StyleEnv& e) { return e.appStyle->display(heroTitleSize(e.appStyle->id)); },
      [](const StyleEnv& e) { return e.color(e.appStyle->ink); }, 2);
  col->addWidget(title_);
  meta_ = styledText(
      {}, [](const StyleEnv& e) { return FontSpec::system(smallSize(*e.appStyle)); },
      [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  col->addWidget(meta_);

  auto* nameRow = new style::StyledBox;
  auto* nameBox = nameRow->hbox(8);
  nameBox->setContentsMargins(0, 4, 0, 0);
  auto* well = new style::PaintedBox;
  well->setAttribute(Qt::WA_StyledBackground, false);
  well->paint = paintHeroWell;
  well_ = well;
  auto* wellBox = well_->hbox(6);
  wellBox->addWidget(styledText(
      "#", [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize + 2, FontWeight::medium, FontDesign::monospaced); },
      [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }));
  slug_ = new QLineEdit;
  slug_->setPlaceholderText("meetup-name");
  slug_->setAccessibleName("Meetup name");
  slug_->setFrame(false);
  slug_->setAttribute(Qt::WA_MacShowFocusRect, false);
  wellBox->addWidget(slug_, 1);
  shuffle_ = new IconButton(
      "shuffle", "Random name", [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize + 1); },
      [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  wellBox->addWidget(shuffle_);
  nameBox->addWidget(well_, 1);
  // The main window's go-live button joins once the card finds its model.
  nameBox_ = nameBox;
  col->addWidget(nameRow);
  barSlot_ = new style::StyledBox;
  barSlot_->vbox()->setContentsMargins(0, 6, 0, 0);
  col->addWidget(barSlot_);
  col->addStretch(1);

  auto* rcol = right_->vbox();
  auto* pre = new style::SectionLabel("Pre-flight");
  rcol->addWidget(pre);
  rcol->addSpacing(6);
  rowsBox_ = new style::StyledBox;
  rowsBox_->vbox();
  rcol->addWidget(rowsBox_);

  // Typed or set through the accessibility interface; the settings' own name shown again writes nothing.
  connect(slug_, &QLineEdit::textChanged, this, [this](const QString& t) {
    AppModel* m = binding_ ? binding_->model() : nullptr;
    if (m && m->config().slug != t.toStdString()) m->updateConfig([&](Config& c) { c.slug = t.toStdString(); });
  });
  // Return is the default action: it presses the go-live button.
  connect(slug_, &QLineEdit::returnPressed, this, [this] {
    if (style::PillButton* b = goLiveButton(); b && b->isEnabled()) emit b->clicked();
  });
  connect(shuffle_, &style::StyledButton::clicked, this, [this] { randomize(binding_->model()); });

  binding_ = new ModelBinding(
      this,
      {&AppModel::configChanged, &AppModel::missingPairsChanged, &AppModel::presentationChanged,
       &AppModel::currentDeckChanged, &AppModel::isStartingChanged, &AppModel::linkKindChanged},
      [this] { refresh(); },
      [this](AppModel& m, QObject* r) {
        DeckModel* deck = m.deckModel();
        std::vector<QMetaObject::Connection> more =
            deck ? connectEach(deck, {&DeckModel::deckChanged}, r, [this] { refresh(); })
                 : std::vector<QMetaObject::Connection>{};
        // What the audience languages reach changes without a settings change.
        more.push_back(QObject::connect(&m.languages(), &LanguageWiring::routesChanged, r, [this] { refresh(); }));
        return more;
      });
  restyle();
  refresh();
}

void ReadyHero::restyle() {
  const auto& s = st();
  if (QLayout* l = layout()) {
    l->setSpacing(int(std::lround(s.gap * 1.4)));
    const int pad = int(std::lround(s.cardPadding + 4));
    l->setContentsMargins(pad, pad, pad, pad);
  }
  if (auto* l = left_->layout()) l->setSpacing(s.id == AppStyleID::editorial ? 14 : 10);
  if (auto* l = well_->layout()) {
    const int h = s.id == AppStyleID::signal ? 2 : s.id == AppStyleID::aurora ? 14 : 10;
    l->setContentsMargins(h, 0, h, 0);
  }
  well_->setFixedHeight(s.id == AppStyleID::studio ? 34 : 40);
  QFont f = style::toQFont(FontSpec::system(s.id == AppStyleID::studio ? 14 : 16, FontWeight::medium, FontDesign::monospaced));
  slug_->setFont(f);
  QPalette pal = slug_->palette();
  const StyleEnv e = env();
  pal.setColor(QPalette::Text, e.color(s.ink));
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::PlaceholderText, e.color(s.inkSecondary));
  slug_->setPalette(pal);
  title_->setTracking([this](const StyleEnv& en) {
    return heroTitleTracking(en.appStyle->id, title_->text().toStdString());
  });
}

style::PillButton* ReadyHero::goLiveButton() const { return goLive_ ? goLive_->button() : nullptr; }

std::vector<PreflightCheck> ReadyHero::checks() const {
  const AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m) return {};
  const Config& c = m->config();
  PreflightInputs in;
  in.slug = c.slug;
  in.missingPairs = m->languages().missingPairs().size();
  in.untranslated = m->languages().untranslatedSummary();
  const std::optional<SlideDeck>& deck = m->deckModel() ? m->deckModel()->deck() : m->currentDeck();
  if (deck) in.deckSlides = deck->slides.size();
  if (m->presentation()) in.presentationFile = m->presentation()->fileName;
  in.planSections = c.talkPlan.sections.size();
  for (const auto& sec : c.talkPlan.sections) in.planSeconds += sec.minutes * 60;
  in.preparedPolls = c.polls.size();
  in.linkMode = c.linkMode;
  in.publicLinkUnavailable = QuickTunnel::clientMissing();
  in.mic = micStatus(this);
  if ((in.recording = AppleSpeechEngine::audioFile())) {
    const QFileInfo file(QString::fromStdString(*in.recording));
    in.recordingReadable = file.isFile() && file.isReadable();
  }
  return preflightChecks(in);
}

std::string ReadyHero::meta() const {
  const AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m) return {};
  const Config& c = m->config();
  return heroMeta(c.presenterName, c.presenterLocale, c.targetLangs, c.linkMode, mainwin::publicLinkOut(*m));
}

void ReadyHero::refresh() {
  const AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m) return;
  const Config& c = m->config();
  title_->setText(QString::fromStdString(c.title.empty() ? std::string("Untitled talk") : c.title));
  meta_->setText(QString::fromStdString(meta()));
  const QString slug = QString::fromStdString(c.slug);
  if (slug_->text() != slug) slug_->setText(slug);
  if (!goLive_ || &goLive_->model() != m) {
    // One go-live button and one go-live bar per model, made when the card first finds it.
    delete goLive_;
    goLive_ = new mainwin::GoLiveButton(*const_cast<AppModel*>(m), true);
    nameBox_->addWidget(goLive_);
    if (bar_) {
      barSlot_->layout()->removeWidget(bar_);
      delete bar_;
    }
    bar_ = makeSlot(LiveSlot::goLiveBar, *const_cast<AppModel*>(m));
    if (bar_) barSlot_->layout()->addWidget(bar_);
    barSlot_->setVisible(bar_ != nullptr);
  }
  buildRows();
}

void ReadyHero::buildRows() {
  const auto now = checks();
  if (now == shown_ && !rows_.empty()) return;
  shown_ = now;
  auto* box = static_cast<QVBoxLayout*>(rowsBox_->layout());
  for (auto* r : rows_) {
    box->removeWidget(r);
    r->deleteLater();
  }
  rows_.clear();
  rowTexts_.clear();
  rowIcons_.clear();
  rowChevrons_.clear();
  for (std::size_t i = 0; i < now.size(); ++i) {
    const PreflightCheck& check = now[i];
    auto* content = new style::StyledBox;
    auto* h = content->hbox(8);
    const char* icon = check.ok ? "checkmark.circle.fill" : check.optional ? "circle.dashed" : "exclamationmark.circle.fill";
    const bool ok = check.ok, opt = check.optional;
    auto* sym = new style::SymbolView(
        icon, [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
        [ok, opt](const StyleEnv& e) {
          if (ok) return e.color(e.appStyle->positive);
          if (!opt) return warningText(e);
          return e.color(e.appStyle->inkTertiary);
        });
    h->addWidget(sym);
    // As many lines as the text takes: what the presenter reads here before going live is never cut.
    auto* t = styledText(
        QString::fromStdString(check.text), [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
        [](const StyleEnv& e) { return e.color(e.appStyle->ink); }, 0);
    h->addWidget(t, 1);
    rowTexts_.push_back(t);
    rowIcons_.push_back(sym);
    if (check.go) {
      auto* chev = new style::SymbolView(
          "chevron.right", [](const StyleEnv&) { return FontSpec::system(9, FontWeight::semibold); },
          [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
      h->addWidget(chev);
      rowChevrons_.push_back(chev);
    }
    auto* frame = new PreflightRow(false, i + 1 == now.size(), content);
    // The whole of what the row sums up, where there is more to say.
    if (check.detail) frame->setToolTip(QString::fromStdString(*check.detail));
    if (check.go) {
      const std::string dest = *check.go;
      frame->onClick = [this, dest] { navigate(this, dest); };
      frame->setCursor(Qt::PointingHandCursor);
    }
    box->addWidget(frame);
    rows_.push_back(frame);
  }
}

}  // namespace qv::control

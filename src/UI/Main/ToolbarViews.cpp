// The toolbar's go-live button and status cluster (link, relay, phones, timer).

#include "UI/Main/MainViews.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QKeyEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <map>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "QCoro/QCoroTask"
#include "Shared/Foundation/Log.h"
#include "Shared/Language/Lang.h"
#include "Shared/Relay/ERServer.h"
#include "UI/Main/MainViews.h"
#include "UI/Main/MainWindowKit.h"
#include "UI/Main/LinkShown.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Main/Onboarding.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/LogoMarkView.h"
#include "UI/Style/OrgBanner.h"
#include "UI/Style/Page.h"
#include "UI/Style/Symbols.h"
#include "UI/Style/WidestText.h"
#include "UI/ViewModelEnv.h"

namespace qv::mainwin {

using namespace style;

namespace {

// A text shown whole or not at all: where the toolbar has too little room for the running
// section's name it gives way (the timer window names it) instead of ending in an ellipsis.
class WholeOrNone : public QWidget {
 public:
  // Takes over the text as a child and places it by hand in resizeEvent, without a layout, so no
  // layout can squeeze the text itself and make it elide.
  explicit WholeOrNone(TextBlock* text) : text_(text) {
    text->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return text_->sizeHint(); }
  // A minimum width of 0 lets the surrounding row shrink this box to nothing before its neighbours
  // have to give way. The height stays that of the text, so the row does not jump when the text
  // hides.
  QSize minimumSizeHint() const override { return {0, text_->sizeHint().height()}; }

 protected:
  // The text keeps its full natural size whatever the box gets and is only shown or hidden: a text
  // 80 wide is visible in a box of 80 and hidden at 79. It is centred vertically.
  void resizeEvent(QResizeEvent*) override {
    const QSize need = text_->sizeHint();
    text_->setGeometry(0, (height() - need.height()) / 2, need.width(), need.height());
    text_->setVisible(width() >= need.width());
  }

 private:
  TextBlock* text_;
};

// The widest the timer's figure gets in a talk: up to 999 minutes before the start or over time.
QStringList widestTimes() { return {"00:00", "000:00", "+000:00"}; }

// Counts decimal digits by printing the number: 0 gives 1, 250 gives 3.
int digitsOf(std::size_t n) { return static_cast<int>(std::to_string(n).size()); }

// Looks the colour up in the environment passed in, so a caller that keeps only the role gets the
// colour of whichever style is current when it asks.
QColor roleColor(const StyleEnv& e, Role r) {
  const AppStyle& s = *e.appStyle;
  switch (r) {
    case Role::ink: return e.color(s.ink);
    case Role::inkSecondary: return e.color(s.inkSecondary);
    case Role::inkTertiary: return e.color(s.inkTertiary);
    // A style may set a separate colour for live or warning text; without one, the general live or
    // warning colour serves for text too.
    case Role::live: return e.color(s.liveTextOverride.value_or(s.live));
    case Role::warning: return e.color(s.warningTextOverride.value_or(s.warning));
  }
  // Reached only by a role that has no case above; it is drawn in plain ink.
  return e.color(s.ink);
}

}  // namespace

GoLiveButton::GoLiveButton(AppModel& model, bool large, QWidget* parent) : StyledBox(parent), model_(model), large_(large) {
  setObjectName("goLive");
  // The layout must exist before rebuild() runs, since rebuild() adds the button through layout().
  hbox(0)->setContentsMargins(0, 0, 0, 0);
  auto again = [this] { rebuild(); };
  connect(&model_, &AppModel::roomChanged, this, again);
  connect(&model_, &AppModel::isStartingChanged, this, again);
  connect(&model_, &AppModel::configChanged, this, again);
  // The signals report later changes only, so the first state is drawn here.
  rebuild();
}

// Brings the button in line with the model. The button is kept while its kind stays the same and
// replaced only when it switches between hero and danger, because the kind is passed at
// construction. Text, symbol, enabled state and tooltip are set on every run, for a new button and
// a kept one alike.
void GoLiveButton::rebuild() {
  const bool live = model_.isLive(), starting = model_.isStarting();
  const GoLiveLabel l = goLiveLabel(goLiveState(live, starting), st().id);
  const PillButton::Kind kind = l.danger ? PillButton::Kind::danger : PillButton::Kind::hero;
  const QString shown = qs(l.text) + (l.keyHint ? "  " + qs(*l.keyHint) : QString());
  if (!button_ || button_->kind() != kind) {
    if (button_) style::retireWidget(button_);
    button_ = new PillButton(shown, kind, large_);
    button_->setObjectName("goLiveButton");
    layout()->addWidget(button_);
    // The handler asks the model at the moment of the click instead of capturing the live flag, so
    // a button kept across several rebuilds still acts on the current state.
    connect(button_, &StyledButton::clicked, this, [this] {
      QPointer<AppModel> m(&model_);
      if (m->isLive()) {
        // The lambda captures nothing and takes the pointer as a parameter: a coroutine copies its
        // parameters into its own frame, while captures would die with this temporary lambda at
        // the first suspension.
        [](QPointer<AppModel> mm) -> QCoro::Task<> { co_await mm->endSession(true); }(m);
      } else {
        [](QPointer<AppModel> mm) -> QCoro::Task<> { co_await mm->goLive(); }(m);
      }
    });
  }
  button_->setText(shown);
  button_->setSymbol(l.symbol ? qs(*l.symbol) : QString());
  button_->setEnabled(goLiveEnabled(live, starting, model_.config().slug));
  button_->setToolTip(qs(goLiveHelp(live, model_.config().slug)));
}

// ---------------------------------------------------------------- status cluster

StatusCluster::StatusCluster(AppModel& model, QWidget* parent) : StyledBox(parent), model_(model) {
  setObjectName("statusCluster");
  hbox(0)->setContentsMargins(0, 0, 0, 0);
  auto again = [this] { rebuild(); };
  connect(&model_, &AppModel::roomChanged, this, again);
  connect(&model_, &AppModel::joinURLChanged, this, again);
  connect(&model_, &AppModel::linkKindChanged, this, again);
  connect(&model_, &AppModel::relayStateChanged, this, again);
  connect(&model_, &AppModel::configChanged, this, again);
  connect(&model_, &AppModel::attendeesChanged, this, again);
  connect(&model_, &AppModel::isTranscribingChanged, this, again);
  connect(&model_, &AppModel::timerChanged, this, again);
  // Clock ticks and level changes take a short path that updates existing widgets in place; the
  // signals above tear the whole cluster down and build it again.
  connect(&model_, &AppModel::nowChanged, this, [this] { tick(); });
  connect(&model_, &AppModel::levelChanged, this, [this] {
    // The meters are looked up each time, not stored, because each rebuild() replaces them.
    for (LevelMeter* m : findChildren<LevelMeter*>()) m->setLevel(model_.level(), model_.isTranscribing());
  });
  rebuild();
}

// Besides giving the text to reserve room for, this updates heldPhoneDigits_, so the result
// depends on earlier calls. With a usual width of 3, a live count of 1200 gives "0000", and a
// later drop to 900 still gives "0000".
QString StatusCluster::widestPhoneCount() {
  // The room for a count of three digits, or fewer when the link holds fewer phones (the own
  // relay's connection cap; a custom relay's is not known here); a larger count widens it, and
  // it stays that wide until the session ends. Digits are tabular: zeros stand for every count.
  const bool ownRelay = model_.config().linkMode != LinkMode::customRelay;
  const int usual = ownRelay ? std::min(3, digitsOf(relay::ERServer::reachableConnectionCap())) : 3;
  // The reset has to come before the maximum below, or the width held from the last session would
  // carry over into the next.
  if (!model_.isLive()) heldPhoneDigits_ = 0;
  // A negative count is raised to 0 first; converted to an unsigned type as it is, it would become
  // a huge number with many digits.
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, model_.attendees()));
  heldPhoneDigits_ = std::max({heldPhoneDigits_, usual, digitsOf(count)});
  return QString(heldPhoneDigits_, QLatin1Char('0'));
}

QString StatusCluster::shownLinkText() const {
  return qs(linkText(model_.joinURL(), model_.config().linkMode, publicLinkOut(model_)));
}

// Puts the text on the clipboard and shows the copied look for 1.2 seconds. On failure it returns
// false and leaves the cluster as it was.
bool StatusCluster::copy(const QString& t) {
  QClipboard* cb = QGuiApplication::clipboard();
  // Emptied first so that the check below means something: if the clipboard already held this same
  // text, a failed write would otherwise pass for a success.
  cb->clear();
  cb->setText(t);
  // The copied look only when the clipboard really holds the link now.
  if (cb->text() != t) return false;
  copied_ = true;
  // Each copy starts its own timer, and only the last one to fire ends the copied look. With
  // clicks at 0 and 500 ms, the timer at 1200 ms lowers the count from 2 to 1, and the one at 1700
  // ms reaches 0 and resets. Passing this as context drops the timer if the cluster is destroyed
  // first.
  ++pendingResets_;
  QTimer::singleShot(1200, this, [this] {
    if (--pendingResets_ == 0) {
      copied_ = false;
      rebuild();
    }
  });
  rebuild();
  return true;
}

// Refreshes only the time's text and colour. The chip's icon, the section name and the font weight
// are chosen in rebuild() and stay as they are until the next one.
void StatusCluster::tick() {
  // Found by the object name that rebuild() gives the label, so the two names must stay equal.
  if (auto* chip = findChild<TextBlock*>("timerTime")) {
    const TimerChipText t = timerChip(model_.timer(), model_.now(), st().id);
    chip->setText(qs(t.time));
    const Role r = t.timeRole;
    chip->setColor([r](const StyleEnv& e) { return roleColor(e, r); });
  }
}

// Empties the cluster and builds it anew for the current style. The lambdas make the pieces that
// the styles share; then come the signal branch, the aurora branch, each returning early, and last
// the layout for all other styles. Anything that must outlast a rebuild, such as copied_ or
// heldPhoneDigits_, therefore lives in the object and not in the widgets.
void StatusCluster::rebuild() {
  QLayout* root = layout();
  style::clearLayout(root);
  const AppStyle& s = st();
  const AppStyleID id = s.id;
  const bool live = model_.isLive();
  const bool connected = model_.relayState() == RelayClient::State::connected;
  const auto& url = model_.joinURL();
  const bool mic = model_.isTranscribing();

  auto* strip = new PaintedBox();
  auto* row = strip->hbox(0);
  static_cast<QBoxLayout*>(root)->addWidget(strip);

  auto timerChipView = [&]() {
    auto* chip = new StyledBox();
    chip->setToolTip(qs("Talk timer (" + chordText("\u2303\u2325\u2318T") + " shows the timer window)"));
    auto* cl = chip->hbox(5);
    cl->setContentsMargins(0, 0, 0, 0);
    const TimerChipText t = timerChip(model_.timer(), model_.now(), id);
    // The icon is either a character to be set in the monospaced font or the name of a symbol to
    // be drawn; the flag tells which.
    if (t.iconIsText)
      cl->addWidget(text(qs(t.icon), FontSpec::system(8.5, FontWeight::medium, FontDesign::monospaced), tok(&AppStyle::inkSecondary)));
    else
      cl->addWidget(symbol(qs(t.icon), 10.5, tok(&AppStyle::inkSecondary)));
    const Role r = t.timeRole;
    auto* time = text(qs(t.time), s.numeral(12.5, model_.timer().isRunning() ? FontWeight::semibold : FontWeight::medium),
                      [r](const StyleEnv& e) { return roleColor(e, r); });
    time->setObjectName("timerTime");
    // A figure that gains a digit leaves the cluster, centred in the toolbar, where it was.
    style::holdWidthFor(time, widestTimes());
    cl->addWidget(time);
    // The section name exists only while the timer runs. Its stretch of 1 hands it the spare width
    // in the chip, and its wrapper hides it when that is too little.
    if (model_.timer().isRunning()) {
      auto* seg = text(qs(t.segment), FontSpec::system(11), tok(&AppStyle::inkTertiary));
      cl->addWidget(new WholeOrNone(seg), 1);
    }
    return chip;
  };
  // Gives null when there is no join link, so each caller tests the result before adding it. The
  // size applies to the symbol only; the signal look uses a text with a fixed font size.
  auto copyButton = [&](bool signalLook, double size) -> QWidget* {
    if (!url) return nullptr;
    auto* b = new StyledButton();
    b->setObjectName("copyLink");
    b->setToolTip("Copy join link");
    auto* bl = new QHBoxLayout(b);
    bl->setContentsMargins(signalLook ? 4 : 0, signalLook ? 1 : 0, signalLook ? 4 : 0, signalLook ? 1 : 0);
    if (signalLook) {
      auto* t = text(copied_ ? "COPIED" : "COPY", FontSpec::system(8.5, FontWeight::medium, FontDesign::monospaced),
                     tok(&AppStyle::inkSecondary));
      t->setObjectName("copyText");
      t->setTracking([](const StyleEnv&) { return 0.6; });
      bl->addWidget(t);
    } else {
      bl->addWidget(symbol(copied_ ? "checkmark" : "doc.on.doc", size, tok(&AppStyle::inkSecondary)));
    }
    // The whole URL is copied, not the label's text, which may be shortened or elided. It is
    // captured by value because the click comes long after this function has returned.
    const QString full = qs(*url);
    connect(b, &StyledButton::clicked, this, [this, full] { copy(full); });
    return b;
  };
  auto link = [&](FontSpec f, int maxw) {
    auto* t = text(shownLinkText(), f, tok(&AppStyle::ink));
    t->setObjectName("linkText");
    t->setMaximumWidth(maxw);
    // A long link keeps its start and its room name: cut in the middle.
    t->setElideMode(Qt::ElideMiddle);
    return t;
  };
  auto divider = [&](double h) {
    auto* d = new PaintedBox();
    d->setFixedSize(1, static_cast<int>(h));
    d->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) { p.fillRect(r, e.color(e.appStyle->hairline)); };
    return d;
  };
  const QString micHelp = qs(mic ? "Mic on (" + chordText("\u2303\u2325\u2318M") + " pauses)"
                                : "Mic paused (" + chordText("\u2303\u2325\u2318M") + " resumes)");
  auto* phonesCount = new QString(QString::number(model_.attendees()));
  std::unique_ptr<QString> own(phonesCount);

  if (id == AppStyleID::signal) {
    strip->setFixedHeight(28);
    strip->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) {
      p.fillRect(r, e.color(e.appStyle->surface));
      p.setPen(QPen(e.color(e.appStyle->hairline), 1));
      p.setBrush(Qt::NoBrush);
      // Moving each edge in by half a pixel centres the 1-pixel pen inside the box: in a strip 28
      // high the outline fills the first and last pixel rows instead of being cut off at the
      // border.
      p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    };
    // Wraps one item with padding on its left and right and appends it to the strip. The tooltip
    // goes on the wrapper, so it covers the padding as well.
    auto cell = [&](QWidget* content, int pad, const QString& help = {}) {
      auto* c = new StyledBox();
      auto* l = c->hbox(0);
      l->setContentsMargins(pad, 0, pad, 0);
      l->addWidget(content);
      if (!help.isEmpty()) c->setToolTip(help);
      row->addWidget(c);
    };
    cell(new TallyLight(live, connected, true), 6);
    row->addWidget(divider(28));
    auto* lk = new StyledBox();
    auto* ll = lk->hbox(6);
    ll->setContentsMargins(0, 0, 0, 0);
    // The link is read out to the room: in a narrow window the running section's name gives way
    // before the link elides.
    auto* linkText = link(FontSpec::system(11, FontWeight::medium, FontDesign::monospaced), 230);
    // A link 180 wide gets a minimum of 180 and cannot shrink; one 300 wide gets 230, equal to its
    // maximum, and is elided at that width.
    linkText->setMinimumWidth(std::min(linkText->sizeHint().width(), 230));
    ll->addWidget(linkText);
    if (QWidget* b = copyButton(true, 8.5)) ll->addWidget(b);
    cell(lk, 10);
    row->addWidget(divider(28));
    auto* mc = new StyledBox();
    auto* ml = mc->hbox(6);
    ml->setContentsMargins(0, 0, 0, 0);
    auto* micLabel = text("MIC", FontSpec::system(8.5, FontWeight::medium, FontDesign::monospaced),
                          tok(mic ? &AppStyle::inkSecondary : &AppStyle::inkTertiary));
    style::holdWidthFor(micLabel, {"MIC"});
    ml->addWidget(micLabel);
    ml->addWidget(new LevelMeter(model_.level(), mic, 62));
    cell(mc, 10, micHelp);
    row->addWidget(divider(28));
    auto* pc = new StyledBox();
    auto* pl = pc->hbox(5);
    pl->setContentsMargins(0, 0, 0, 0);
    auto* pplLabel = text("PPL", FontSpec::system(8.5, FontWeight::medium, FontDesign::monospaced), tok(&AppStyle::inkSecondary));
    style::holdWidthFor(pplLabel, {"PPL"});
    pl->addWidget(pplLabel);
    auto* n = text(qs(s.count(model_.attendees(), 3)), FontSpec::system(12.5, FontWeight::medium, FontDesign::monospaced),
                   tok(&AppStyle::ink));
    n->setObjectName("phones");
    // Room is reserved for the widest usual count, so the cells beside it stay in place as people
    // come and go.
    style::holdWidthFor(n, {widestPhoneCount()});
    pl->addWidget(n);
    cell(pc, 10, "Phones in the room");
    row->addWidget(divider(28));
    cell(timerChipView(), 10);
    return;
  }

  if (id == AppStyleID::aurora) {
    row->setSpacing(8);
    // The chips are the kit's: their own capsule, padding and height; symbols in the chip's
    // content colour.
    auto chip = [&](const QString& help = {}) {
      auto* c = new AuroraChip();
      if (!help.isEmpty()) c->setToolTip(help);
      row->addWidget(c);
      return c;
    };
    // The colour is asked for through a function, as symbol() expects, but ignores the environment
    // and takes the chip's own content colour.
    auto chipSymbol = [](const QString& name, double size) {
      return symbol(name, size, [](const StyleEnv&) { return AuroraChip::contentColor(); });
    };
    row->addWidget(new TallyLight(live, connected, true));
    auto* l1 = chip();
    l1->setObjectName("linkChip");
    l1->addContent(chipSymbol("globe", 11));
    // The link and the count in the font the chip gives its content.
    l1->addContent(link(AuroraChip::contentFont(), 220));
    if (QWidget* b = copyButton(false, 10)) l1->addContent(b);
    auto* l2 = chip(micHelp);
    l2->setObjectName("micChip");
    l2->addContent(chipSymbol(mic ? "mic" : "mic.slash", 11));
    l2->addContent(new LevelMeter(model_.level(), mic, 48));
    auto* l3 = chip("Phones in the room");
    l3->setObjectName("phonesChip");
    l3->addContent(chipSymbol("person.2", 11));
    auto* n = text(*phonesCount, AuroraChip::contentFont(), tok(&AppStyle::ink));
    n->setObjectName("phones");
    style::holdWidthFor(n, {widestPhoneCount()});
    l3->addContent(n);
    auto* l4 = chip();
    l4->setObjectName("timerChip");
    l4->addContent(timerChipView());
    return;
  }

  // From here on studio is told apart from the remaining styles, which share one set of measures.
  const bool studio = id == AppStyleID::studio;
  row->setSpacing(studio ? 10 : 12);
  row->setContentsMargins(studio ? 10 : 12, 0, studio ? 10 : 12, 0);
  strip->setFixedHeight(studio ? 26 : 28);
  // The style id is captured by value because painting happens after rebuild() has returned.
  // Studio gets a sunken rounded box, editorial a 1-pixel line along the bottom edge, and other
  // styles no background.
  strip->paint = [id](QPainter& p, const QRectF& r, const StyleEnv& e) {
    if (id == AppStyleID::studio) {
      p.setBrush(e.color(e.appStyle->sunken));
      p.setPen(QPen(e.color(e.appStyle->hairline), 1));
      p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    } else if (id == AppStyleID::editorial) {
      p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), e.color(e.appStyle->hairline));
    }
  };
  row->addWidget(new TallyLight(live, connected, true));
  row->addWidget(divider(14));
  auto* ls = new StyledBox();
  auto* lsl = ls->hbox(5);
  lsl->setContentsMargins(0, 0, 0, 0);
  const std::string modeSymbol = linkModeSymbol(model_.config().linkMode, publicLinkOut(model_));
  auto* modeSym = symbol(qs(modeSymbol), 10.5, tok(&AppStyle::inkSecondary));
  modeSym->setObjectName("linkModeSymbol");
  // The symbol's name is also kept as a property, so it can be read back from the widget without
  // looking at the drawing.
  modeSym->setProperty("qvSymbol", qs(modeSymbol));
  lsl->addWidget(modeSym);
  lsl->addWidget(link(studio ? FontSpec::system(11, FontWeight::medium, FontDesign::monospaced) : FontSpec::system(12, FontWeight::medium), 230));
  if (QWidget* b = copyButton(false, 10.5)) lsl->addWidget(b);
  row->addWidget(ls);
  row->addWidget(divider(14));
  auto* mc = new StyledBox();
  auto* ml = mc->hbox(6);
  ml->setContentsMargins(0, 0, 0, 0);
  // The mic state shows twice, in the symbol's shape and in its colour, and the meter beside it
  // receives the same flag.
  ml->addWidget(symbol(mic ? "mic.fill" : "mic.slash", 11, tok(mic ? &AppStyle::ink : &AppStyle::inkTertiary)));
  ml->addWidget(new LevelMeter(model_.level(), mic, 48));
  mc->setToolTip(mic ? micHelp : QString("Mic off"));
  row->addWidget(mc);
  row->addWidget(divider(14));
  auto* pc = new StyledBox();
  auto* pl = pc->hbox(4);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(symbol("person.2.fill", 10.5, tok(&AppStyle::inkSecondary)));
  auto* n = text(*phonesCount, s.numeral(12.5, FontWeight::semibold), tok(&AppStyle::ink));
  n->setObjectName("phones");
  style::holdWidthFor(n, {widestPhoneCount()});
  pl->addWidget(n);
  pc->setToolTip("Phones in the room");
  row->addWidget(pc);
  row->addWidget(divider(14));
  row->addWidget(timerChipView());
}

}  // namespace qv::mainwin

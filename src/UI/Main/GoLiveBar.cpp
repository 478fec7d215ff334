/*
 * Builds and drives the go-live bar: a mode picker, a display menu, a grid of element chips and an
 * explanation. Signals from AppModel and StageController lead to refresh(), which takes a BarState
 * snapshot and lets the desk rules decide what each chip shows. A click goes the other way:
 * toggle() takes a fresh snapshot, gets a ChipAction and hands it to the stage wiring or the
 * stored config. When the look or overlay mode changes, the inner widgets are deleted and made
 * anew, so a pointer to one must not be kept across a refresh.
 */
#include "UI/Main/GoLiveBar.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include "Shared/Foundation/QtText.h"
#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "ControlRoom/ColumnsLayout.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "Stage/StageWiring.h"
#include "Shared/Foundation/CompilerQuirks.h"
#include "Stage/StageBridge.h"
#include "Stage/StageControlRules.h"
#include "Stage/StageController.h"
#include "Stage/StageOutputs.h"
#include "UI/Main/DeskRules.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StyleNames.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"

namespace qv::desk {

using namespace style::names;

namespace {

QString modeId(GoLiveSettings::Mode m) { return qs(toString(m)); }

// One and a half points under the body size, but not below 10: a body of 13 gives 11.5, a body of
// 11 gives 10.
double smallSize(const AppStyle& s) { return std::max(s.bodySize - 1.5, 10.0); }

}  // namespace

// Null when the model has no stage or its stage isn't a StageBridge, as dynamic_cast gives null in
// both cases. Callers have to test the result.
StageController* stageController(AppModel& model) {
  auto* bridge = dynamic_cast<StageBridge*>(model.stage());
  return bridge ? &bridge->controller() : nullptr;
}

control::ModelBinding* bindToStage(QWidget* view, std::initializer_list<void (StageController::*)()> changes,
                                   std::function<void()> refresh) {
  // The list is copied into a vector because the lambda can run after this call, when the array
  // behind an initializer_list is gone. With no controller the connection list stays empty.
  // Connections use r as their context, so Qt drops them when r is destroyed.
  return new control::ModelBinding(
      view,
      [changes = std::vector(changes), refresh](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        if (StageController* c = stageController(m)) {
          for (auto sig : changes) cs.push_back(QObject::connect(c, sig, r, refresh));
        }
        return cs;
      },
      refresh);
}

// ---- chip background ------------------------------------------------------------------------

ChipBackground::ChipBackground(bool on, QWidget* parent) : StyledWidget(parent), on_(on) {
  // Lets mouse events pass through to what lies beneath, so the background never takes a click
  // meant for the chip.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChipBackground::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

// Also called by ChipButton on its own painter, so it takes everything it needs as arguments. The
// save and restore keep its render hint and brush changes from reaching the content painted next.
void ChipBackground::paint(QPainter& p, const QRectF& r, const StyleEnv& e, bool on) {
  const AppStyle& s = *e.appStyle;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  auto rounded = [&](double radius, QColor fill, std::optional<QColor> border) {
    style::paintRounded(p, r, radius, fill, border);
  };
  auto alpha = [&](const style::ColorToken& t, double a) { return style::withAlpha(e.color(t), a); };
  // The three filled looks share one scheme: a faint accent tint when on, the sunken colour when
  // off. They differ in radius and border, and native has no border at all.
  switch (s.id) {
    case AppStyleID::signal:
    case AppStyleID::editorial:
      // The state shows only in the chip's own mark, title and symbol.
      p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), e.color(s.hairline));
      break;
    case AppStyleID::native: rounded(s.radiusSmall + 1, on ? alpha(s.accent, 0.14) : e.color(s.sunken), std::nullopt); break;
    case AppStyleID::studio:
      rounded(s.radiusSmall + 1, on ? alpha(s.accent, 0.12) : e.color(s.sunken),
              on ? alpha(s.accent, 0.7) : e.color(s.hairline));
      break;
    case AppStyleID::aurora:
      rounded(s.radiusControl, on ? alpha(s.accent, 0.14) : e.color(s.sunken),
              on ? alpha(s.accent, 0.45) : e.color(s.hairline));
      break;
  }
  p.restore();
}

void ChipBackground::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()), env(), on_);
}

// ---- chip buttons ---------------------------------------------------------------------------

ChipButton::ChipButton(const QString& icon, const QString& title, bool on, std::function<void()> action,
                       QWidget* parent)
    : StyledButton(parent), icon_(icon), title_(title), on_(on), action_(std::move(action)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The action may be empty, and calling an empty std::function throws, hence the test.
  connect(this, &StyledButton::clicked, this, [this] {
    if (action_) action_();
  });
}

void ChipButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const QRectF r(rect());
  // The background goes first, so that what the subclass paints in paintContent() lies on top of
  // it.
  ChipBackground::paint(p, r, e, on_);
  paintContent(p, r, e);
}

// ---- program chip ---------------------------------------------------------------------------

ProgramChip::ProgramChip(const QString& icon, const QString& title, std::optional<QString> keys, bool on,
                         std::function<void()> action, QWidget* parent)
    : ChipButton(icon, title, on, std::move(action), parent), keys_(std::move(keys)) {
  // The base already holds this value, but the call is needed for the tooltip, the accessible name
  // and the toggle state. An early return for an unchanged value in setOn() would leave a new chip
  // without them.
  setOn(on);
}

void ProgramChip::setOn(bool on) {
  on_ = on;
  setToolTip(qs(chipHelp(title_.toStdString(), on_)));
  setAccessibleName(title_);
  setToggle(Toggle::check, on_);
  update();
}

// Text exists only in the signal look; in the others paintContent() draws a dot in its place.
QString ProgramChip::stateMark() const {
  if (st().id != AppStyleID::signal) return {};
  return on_ ? QStringLiteral("\u25CF ON") : QStringLiteral("\u25CB OFF");
}

// The preferred width is at least 150, while the minimum below is the bare content width. The grid
// can so be squeezed to the point where titles just fit.
QSize ProgramChip::sizeHint() const { return {std::max(150, wholeWidth()), int(heightFor(st().id))}; }
QSize ProgramChip::minimumSizeHint() const { return {wholeWidth(), int(heightFor(st().id))}; }

int ProgramChip::wholeWidth() const {
  // The sum of what paintContent lays out from both ends, the title at its wider weight.
  const AppStyle& s = st();
  const double pad = s.id == AppStyleID::signal ? 2 : 8;
  const double mark = s.id == AppStyleID::signal ? 40 : 6;
  double title = 0;
  for (FontWeight w : {FontWeight::regular, FontWeight::semibold})
    title = std::max(title, QFontMetricsF(style::toQFont(FontSpec::system(s.bodySize - 1, w))).horizontalAdvance(title_));
  double keys = 0;
  if (keys_ && !keys_->isEmpty())
    keys = QFontMetricsF(style::toQFont(FontSpec::system(9.5, FontWeight::medium, FontDesign::monospaced)))
               .horizontalAdvance(*keys_) +
           7;
  // In the signal look a title 60 wide with a key 6 wide gives 2 + 15 + 7 + 60 + 2 + 13 + 7 + 40 +
  // 2 = 148, plus 1 to spare: 149. In another look the same chip needs 127. A change to the
  // spacing in paintContent() has to be made here too, or titles get cut short.
  return int(std::ceil(pad + 15 + 7 + title + 2 + keys + 7 + mark + pad)) + 1;
}

// Symbol and title start from the left, mark and key from the right, and the title gets what
// remains. For the signal chip 149 wide in the example above, the title starts at 24 and the right
// side has moved in to 85, which leaves 61 for a title of 60.
void ProgramChip::paintContent(QPainter& p, const QRectF& r, const StyleEnv& e) {
  const AppStyle& s = *e.appStyle;
  const double pad = s.id == AppStyleID::signal ? 2 : 8;
  double x = r.left() + pad;
  const double cy = r.center().y();
  style::drawSymbol(p, icon_.toStdString(), QRectF(x, cy - 8, 15, 16), FontSpec::system(11, FontWeight::semibold),
                    e.color(on_ ? s.accent : s.inkSecondary));
  x += 15 + 7;
  const FontSpec mono = FontSpec::system(9.5, FontWeight::medium, FontDesign::monospaced);
  const QFont monoFont = style::toQFont(mono);
  // The trailing side: the state mark, then the key to its left.
  double right = r.right() - pad;
  if (s.id == AppStyleID::signal) {
    p.setFont(monoFont);
    p.setPen(on_ ? e.color(s.liveTextOverride.value_or(s.live)) : e.color(s.inkTertiary));
    p.drawText(QRectF(right - 40, r.top(), 40, r.height()), Qt::AlignRight | Qt::AlignVCenter, stateMark());
    right -= 40;
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(e.color(on_ ? s.live : s.hairline));
    p.drawEllipse(QRectF(right - 6, cy - 3, 6, 6));
    right -= 6;
  }
  right -= 7;
  if (keys_ && !keys_->isEmpty()) {
    p.setFont(monoFont);
    p.setPen(e.color(s.inkTertiary));
    const double kw = QFontMetricsF(monoFont).horizontalAdvance(*keys_);
    p.drawText(QRectF(right - kw, r.top(), kw, r.height()), Qt::AlignRight | Qt::AlignVCenter, *keys_);
    right -= kw + 7;
  }
  right -= 2;  // at least 2 points before the key or the mark
  const QFont titleFont = style::toQFont(FontSpec::system(s.bodySize - 1, on_ ? FontWeight::semibold : FontWeight::regular));
  p.setFont(titleFont);
  p.setPen(e.color(on_ ? s.ink : s.inkSecondary));
  // In a chip too narrow for its key and mark, right can fall left of x; the clamp keeps the width
  // from going negative, and the title is then elided to fit.
  const QRectF titleRect(x, r.top(), std::max(0.0, right - x), r.height());
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(titleFont).elidedText(title_, Qt::ElideRight, titleRect.width()));
}

// ---- display menu ---------------------------------------------------------------------------

DisplayMenu::DisplayMenu(QWidget* parent) : StyledButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setToolTip("Where the program output goes. Quorvella remembers the choice for this show.");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &StyledButton::clicked, this, [this] { open(); });
  // These signals renew the label only. The menu's entries are read afresh in open(), so a display
  // connected in between still appears there.
  binding_ = bindToStage(
      this, {&StageController::showChanged, &StageController::runningChanged, &StageController::outputStatusChanged},
      [this] { refresh(); });
}

// Empty stands for automatic, and it's also the answer when there is no model, controller, show or
// projector output, or when the output names no screen.
std::optional<std::string> DisplayMenu::current() const {
  AppModel* m = binding_->model();
  StageController* c = m ? stageController(*m) : nullptr;
  const StageOutputConfig* o = c ? projectorOutput(c->show()) : nullptr;
  return o ? o->screenName : std::nullopt;
}

std::string DisplayMenu::label(AppModel& model, const std::optional<std::string>& current) {
  StageController* c = stageController(model);
  const bool running = c && c->running();
  // running is true only with a controller, so the test before programFullscreen() also guards
  // against a null c.
  return displayLabel(running, running && c->programFullscreen(), current, int(QGuiApplication::screens().size()));
}

// Casts to the bridge itself instead of using stageController(), because defaultShow() belongs to
// the bridge. The show must be open before the choice is sent, so that there is one to apply it
// to.
void DisplayMenu::send(AppModel& model, const std::optional<std::string>& choice) {
  auto* bridge = dynamic_cast<StageBridge*>(model.stage());
  if (!bridge) return;
  StageController& c = bridge->controller();
  if (!c.show()) c.open(bridge->defaultShow());
  c.sendProgram(choice);
}

// Two fixed entries come first, then one for each connected screen. An empty choice means
// automatic. When the stored name matches no connected screen, no entry is checked, since the
// first one is checked only without a choice.
std::vector<DisplayMenu::Item> DisplayMenu::items() const {
  const std::optional<std::string> cur = current();
  std::vector<Item> out;
  out.push_back({"Automatic (a second display when there is one)", !cur, false, std::nullopt});
  out.push_back({"Window on this screen", cur && *cur == "@window", false, std::string("@window")});
  AppModel* m = binding_->model();
  StageController* c = m ? stageController(*m) : nullptr;
  // Without a controller the primary screen stands in for the presenter's.
  const QScreen* own = c ? c->presenterScreen() : QGuiApplication::primaryScreen();
  for (QScreen* s : QGuiApplication::screens()) {
    const std::string name = screenDisplayName(s);
    const QRect g = s->geometry();
    std::string text = displayItemText(name, g.width(), g.height());
    // The presenter's own screen takes the program as a window, never full screen by itself.
    if (s == own) text += std::string(" (this screen: a window; ") + StageControlRules::ownFullScreenHow + ")";
    out.push_back({qs(text), cur && screenMatches(s, *cur), true, name});
  }
  return out;
}

void DisplayMenu::refresh() {
  AppModel* m = binding_->model();
  label_ = m ? qs(label(*m, current())) : QStringLiteral("Output: window");
  // sizeHint() depends on the label, so the layout has to be told when the text changes, not just
  // the painter.
  updateGeometry();
  update();
}

QSize DisplayMenu::sizeHint() const {
  const QFont f = style::toQFont(FontSpec::system(smallSize(st())));
  // The text starts at 20, after the symbol, and 4 are left at the end: a label 90 wide asks for
  // 114.
  return {int(QFontMetricsF(f).horizontalAdvance(label_) + 24), 22};
}

void DisplayMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  const FontSpec font = FontSpec::system(smallSize(s));
  const QColor ink = e.color(isDown() ? s.inkSecondary : s.accent);
  style::drawSymbol(p, "display", QRectF(0, 3, 16, height() - 6), font, ink);
  p.setFont(style::toQFont(font));
  p.setPen(ink);
  p.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
}

void DisplayMenu::open() {
  auto* menu = new QMenu(this);
  // popup() below returns while the menu is still open, so the menu can't be deleted here and
  // deletes itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  bool divided = false;
  for (const Item& item : items()) {
    if (item.display && !divided) {
      menu->addSeparator();
      divided = true;
    }
    QAction* a = menu->addAction(item.text);
    a->setCheckable(true);
    a->setChecked(item.checked);
    // Copied for the lambda, because the item is gone by the time an entry is picked. The model is
    // looked up then as well and may be null.
    const std::optional<std::string> choice = item.choice;
    connect(a, &QAction::triggered, this, [this, choice] {
      if (AppModel* m = binding_->model()) send(*m, choice);
    });
  }
  menu->popup(mapToGlobal(QPoint(0, height())));
}

// ---- chip grid ------------------------------------------------------------------------------

namespace {

// The chips in equal columns, as many as the look asks for where each chip shows whole, fewer
// where the bar is narrower; rows stack as the width needs.
class ChipGrid : public QWidget {
 public:
  ChipGrid(int maxColumns, int gap) : maxColumns_(maxColumns), gap_(gap) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  void add(ProgramChip* chip) {
    chip->setParent(this);
    chips_.push_back(chip);
  }
  // Gives up columns until the widest chip fits in each, but never goes below one. With chips 149
  // wide and gaps of 6, four columns need 614 and three need 459, so a width of 600 shows three.
  int columnsAt(int w) const {
    const int least = leastWidth();
    int n = maxColumns_;
    while (n > 1 && n * least + (n - 1) * gap_ > w) --n;
    return n;
  }
  int shownColumns() const { return columnsAt(width()); }
  bool hasHeightForWidth() const override { return true; }
  // Measuring and placing share place(), so the height promised to the layout is the one the chips
  // take up. With false it moves nothing.
  int heightForWidth(int w) const override { return place(w, false); }
  QSize sizeHint() const override {
    const int w = maxColumns_ * leastWidth() + (maxColumns_ - 1) * gap_;
    return {w, place(w, false)};
  }
  // The narrowest form is a single column, with the height of all chips stacked.
  QSize minimumSizeHint() const override { return {leastWidth(), place(leastWidth(), false)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }
  bool event(QEvent* e) override {
    // A chip restyled (another look, another body size) needs another width.
    if (e->type() == QEvent::LayoutRequest) {
      // The grid has no QLayout, so Qt sends it this event when a visible chip's size hint
      // changes. The chips are placed again at once, and updateGeometry() passes the news up to
      // the bar's layout.
      place(width(), true);
      updateGeometry();
    }
    return QWidget::event(e);
  }

 private:
  int leastWidth() const {
    int w = 1;
    for (const ProgramChip* c : chips_) w = std::max(w, c->wholeWidth());
    return w;
  }
  // Fills rows from left to right and returns the height used. At width 600 with three columns
  // each chip is (600 - 12) / 3 = 196 wide, at 0, 202 and 404. Seven chips then make rows of
  // three, three and one.
  int place(int w, bool apply) const {
    // Without this an empty grid would return a negative height, as the last gap is taken off at
    // the end.
    if (chips_.empty()) return 0;
    const int cols = columnsAt(w);
    const int itemW = std::max(1, (w - gap_ * (cols - 1)) / cols);
    int y = 0;
    for (std::size_t start = 0; start < chips_.size(); start += std::size_t(cols)) {
      const std::size_t end = std::min(chips_.size(), start + std::size_t(cols));
      int rowH = 0;
      for (std::size_t i = start; i < end; ++i) rowH = std::max(rowH, chips_[i]->sizeHint().height());
      if (apply)
        for (std::size_t i = start; i < end; ++i)
          chips_[i]->setGeometry(int(i - start) * (itemW + gap_), y, itemW, rowH);
      y += rowH + gap_;
    }
    // Each row added a gap after itself, and the last one isn't wanted: three rows 30 high reach
    // 108 and return 102.
    return y - gap_;
  }
  int maxColumns_;
  int gap_;
  std::vector<ProgramChip*> chips_;
};

}  // namespace

// ---- bar ------------------------------------------------------------------------------------

GoLiveBar::GoLiveBar(bool compact, QWidget* parent) : StyledBox(parent), compact_(compact) {
  // rebuild() casts layout() to QVBoxLayout without a check, so the bar's own layout has to stay a
  // vertical box.
  vbox(8);
  // bindToStage() follows controller signals only; the bar also needs the config, room and
  // open-panel signals of AppModel, so it sets up its own binding.
  binding_ = new control::ModelBinding(
      this,
      [this](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        for (auto sig : {&AppModel::configChanged, &AppModel::roomChanged, &AppModel::openPanelsChanged})
          cs.push_back(connect(&m, sig, r, [this] { refresh(); }));
        if (StageController* c = stageController(m)) {
          for (auto sig : {&StageController::runningChanged, &StageController::programVisibilityChanged,
                           &StageController::frameChanged})
            cs.push_back(connect(c, sig, r, [this] { refresh(); }));
        }
        return cs;
      },
      [this] { refresh(); });
}

namespace {

// The program is asked about its elements only while the stage runs, which is also the condition
// for using stage() without a null test. Otherwise onProgram stays empty, and chipOn() doesn't
// read it.
BarState barState(AppModel& m) {
  BarState s;
  s.settings = m.config().goLive;
  s.stageRunning = m.stageRunning();
  s.live = m.isLive();
  s.openPanels = m.panelWiring().openPanels();
  if (s.stageRunning) {
    for (StageElement e : GoLiveSettings::switchable) {
      if (m.stage()->isOnProgram(e)) s.onProgram.insert(e);
    }
  }
  return s;
}

}  // namespace

bool GoLiveBar::overlay() const {
  AppModel* m = binding_->model();
  return m && overlayMode(barState(*m));
}

bool GoLiveBar::isOn(StageElement element) const {
  AppModel* m = binding_->model();
  return m && chipOn(barState(*m), element);
}

// Works from a snapshot taken at the click, not from what the chips show. No chip is repainted
// here; that is left to refresh().
void GoLiveBar::toggle(StageElement element) {
  AppModel* m = binding_->model();
  if (!m) return;
  const ChipAction a = chipToggle(barState(*m), element);
  switch (a.kind) {
    case ChipAction::Kind::nothing: break;
    case ChipAction::Kind::toggleQR: m->stageWiring().toggleQR(); break;
    case ChipAction::Kind::toggleCaptions: m->stageWiring().toggleCaptions(); break;
    case ChipAction::Kind::toggleTimer: m->stageWiring().toggleTimerOutput(); break;
    case ChipAction::Kind::storeSettings: m->updateConfig([&](Config& c) { c.goLive = a.settings; }); break;
    case ChipAction::Kind::setElement: m->stageWiring().setGoLiveElement(element, a.on); break;
  }
}

QString GoLiveBar::explanationText() const { return explanation_ ? explanation_->text() : QString(); }

// chipElements_ and chips_ run in parallel, one index for both. The result is null for an element
// without a chip in the present mode, such as poll in overlay mode.
ProgramChip* GoLiveBar::chip(StageElement element) const {
  for (std::size_t i = 0; i < chipElements_.size(); ++i) {
    if (chipElements_[i] == element) return chips_[i];
  }
  return nullptr;
}

void GoLiveBar::restyle() {
  // The shape key holds just the overlay flag and the look, so another change of style, such as
  // the body size, wouldn't show in it. An empty key equals no real one and brings a rebuild.
  builtKey_.clear();
  refresh();
}

std::string GoLiveBar::shapeKey() const {
  QV_GCC12_STRING_COPY_QUIET_BEGIN
  return std::to_string(overlay()) + std::to_string(int(st().id));
  QV_GCC12_QUIET_END
}

void GoLiveBar::rebuild() {
  auto* col = static_cast<QVBoxLayout*>(layout());
  // takeAt() hands over the item without deleting anything. The widget is a child of the bar, so
  // it would stay on screen if it weren't deleted along with its item; the picker goes with the
  // header that holds it.
  while (QLayoutItem* item = col->takeAt(0)) {
    if (QWidget* w = item->widget()) delete w;
    delete item;
  }
  chips_.clear();
  // display_ and explanation_ aren't made in every form of the bar, so they have to be null here
  // for the tests in refresh() to work.
  picker_ = nullptr;
  display_ = nullptr;
  explanation_ = nullptr;
  const bool ov = overlay();
  const AppStyle& s = st();

  // In the bar from the start: the picker's width, measured below, is that of the bar's style.
  auto* header = new style::StyledBox(this);
  std::vector<style::PillPicker::Option> options;
  for (auto mode : {GoLiveSettings::Mode::full, GoLiveSettings::Mode::selected, GoLiveSettings::Mode::overlay})
    options.push_back({modeId(mode), qs(GoLiveSettings::label(mode)), std::nullopt});
  AppModel* m = binding_->model();
  picker_ = new style::PillPicker(options, modeId(m ? pickerSelection(m->config().goLive) : GoLiveSettings::Mode::full),
                                  header);
  picker_->setToolTip(
      "Full show: everything the show template places. Selected: only the elements you tick. Overlay windows: floating "
      "windows over Keynote or PowerPoint (no program output).");
  // The id is the text modeId() gave the option, and modeFromRaw() turns it back into a mode. An
  // id it doesn't know is ignored.
  picker_->onSelect = [this](const QString& id) {
    AppModel* mm = binding_->model();
    if (!mm) return;
    if (auto mode = GoLiveSettings::modeFromRaw(id.toStdString())) mm->stageWiring().chooseGoLiveMode(*mode);
  };
  if (!compact_) picker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The full bar has the display menu in its header, the compact one below the chips. Overlay mode
  // has neither, as there is no program output to send anywhere.
  if (!compact_ && !ov) {
    // The display menu at the row's end, or under the picker when the row is too short for both.
    display_ = new DisplayMenu(header);
    // Room for the longer labels ("Output: second display") whatever the label now.
    const int menuWidth = std::max(180, display_->sizeHint().width());
    auto* hh = new control::ColumnsLayout(header, 0, picker_->sizeHint().width(), menuWidth, 10000);
    hh->setSpacing(8);
    hh->setSideAtEnd(true);
    hh->addWidget(picker_);
    hh->addWidget(display_);
  } else {
    auto* hh = header->hbox(8);
    hh->addWidget(picker_);
    hh->addStretch(1);
  }
  col->addWidget(header);

  // This is the most columns the look asks for; ChipGrid shows fewer when the width doesn't allow
  // them.
  columns_ = compact_ ? 2 : s.id == AppStyleID::signal ? 3 : 4;
  auto* grid = new ChipGrid(columns_, 6);
  grid_ = grid;
  chipElements_ = chipElements(ov);
  for (StageElement e : chipElements_) {
    const std::string key = chipKey(e);
    // Each chip starts off. refresh() sets the real states right after the rebuild.
    auto* chip = new ProgramChip(qs(chipSymbol(e)), qs(GoLiveSettings::chipLabel(e)),
                                 key.empty() ? std::nullopt : std::optional<QString>(qs(key)), false,
                                 [this, e] { toggle(e); });
    // The grid becomes the chip's parent and owns it; chips_ only points to it and must be cleared
    // when the grid is deleted.
    chips_.push_back(chip);
    grid->add(chip);
  }
  col->addWidget(grid);
  if (compact_ && !ov) {
    display_ = new DisplayMenu;
    col->addWidget(display_, 0, Qt::AlignLeft);
  }
  if (!compact_) {
    explanation_ = new style::TextBlock;
    explanation_->setMaxLines(0);
    explanation_->setFont([](const StyleEnv& en) { return FontSpec::system(smallSize(*en.appStyle)); });
    explanation_->setColor([](const StyleEnv& en) { return en.color(en.appStyle->inkTertiary); });
    col->addWidget(explanation_);
  }
}

// Before the first build there is no grid, and the stored column count is returned.
int GoLiveBar::shownColumns() const { return grid_ ? static_cast<const ChipGrid*>(grid_)->shownColumns() : columns_; }

void GoLiveBar::refresh() {
  AppModel* m = binding_->model();
  if (!m) return;
  // Has to come before the lines below, which use the picker and chips it makes. The snapshot
  // after it then fills new and old widgets alike.
  if (style::reshaped(builtKey_, shapeKey())) rebuild();
  const BarState s = barState(*m);
  picker_->setSelection(modeId(pickerSelection(s.settings)));
  // The mode can't be changed while live.
  picker_->setEnabled(!m->isLive());
  for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setOn(chipOn(s, chipElements_[i]));
  if (explanation_)
    explanation_->setText(qs(explanation(overlayMode(s), int(QGuiApplication::screens().size()), s.settings.scope)));
  // The menu listens to the controller by itself; this call also covers the changes the bar hears
  // of from AppModel.
  if (display_) display_->refresh();
}

}  // namespace qv::desk

#include "UI/PlainText.h"
#include "UI/Style/LanguageViews.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Shared/Foundation/QtText.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/OnDeviceName.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/LangHooks.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/Surfaces.h"
#include "UI/Style/Symbols.h"

namespace qv::style {

namespace {

std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

}  // namespace

LanguageCandidates languageCandidates(const LanguageModel& m, const std::string& query) {
  std::set<std::string> excluded;
  excluded.insert(langHooks().fromSpeechLocale(m.presenterLocale()));
  for (const auto& t : m.targetLangs()) excluded.insert(t);
  const std::string q = lower(std::string(trimmedOf(query, " \t")));
  LanguageCandidates out;
  for (const std::string& code : m.translationLangs()) {
    if (excluded.count(code)) continue;
    if (!q.empty()) {
      const bool byName = lower(langHooks().name(code)).find(q) != std::string::npos;
      const bool byCode = lower(code).rfind(q, 0) == 0;
      if (!byName && !byCode) continue;
    }
    LanguageReach reach = m.reach(code);
    switch (reach.kind) {
      case LanguageReach::Kind::onComputer: out.apple.push_back(code); break;
      case LanguageReach::Kind::extended: out.extended.push_back(code); break;
      case LanguageReach::Kind::provider:
        out.provider.push_back(code);
        out.providerName = reach.note;
        break;
      case LanguageReach::Kind::needsPacks: out.packs.emplace_back(code, std::move(reach.packages)); break;
      case LanguageReach::Kind::needsHelper:
        out.needsHelper.push_back(code);
        out.helperNote = reach.note;
        break;
      // Only a search shows them, to say why the language is not offered.
      case LanguageReach::Kind::unavailable:
        if (!q.empty()) out.unavailable.push_back(code);
        break;
    }
  }
  return out;
}

LanguageCounts languageCounts(const LanguageModel& m) {
  const std::string own = langHooks().fromSpeechLocale(m.presenterLocale());
  const std::vector<std::string> targets = m.targetLangs();
  LanguageCounts counts;
  std::set<std::string> reached;
  for (const std::string& code : m.translationLangs()) {
    if (code == own || m.readsUntranslated(code)) continue;
    const LanguageReach::Kind kind = m.reach(code).kind;
    if (kind == LanguageReach::Kind::onComputer) ++counts.onComputer;
    else if (kind == LanguageReach::Kind::extended) ++counts.extended;
    else if (kind == LanguageReach::Kind::provider) ++counts.provider;
    else continue;
    reached.insert(code);
  }
  // Each audience language once, however often the list names it.
  const std::set<std::string> audience(targets.begin(), targets.end());
  for (const std::string& code : audience) {
    if (code == own) continue;
    if (reached.count(code)) ++counts.chosen;
    else ++counts.unreached;
  }
  return counts;
}

bool extendedRowVisible(const LanguageModel& m) {
  const std::string own = langHooks().fromSpeechLocale(m.presenterLocale());
  for (const auto& t : m.targetLangs()) {
    if (t != own && m.reach(t).viaHelper) return true;
  }
  return false;
}

std::string languageFooter(const LanguageModel& m) {
  const LanguageCounts counts = languageCounts(m);
  const std::string onDevice = std::to_string(counts.onComputer) + " " + onDeviceName(OnDeviceEngine::translation) +
                               " languages + " + std::to_string(counts.extended) + " extended via NLLB";
  if (counts.provider == 0) return onDevice + ", all on-device.";
  return onDevice + " on-device, " + std::to_string(counts.provider) + " through your organisation's provider.";
}

void addTargetLanguage(LanguageModel& m, const std::string& code) {
  std::vector<std::string> t = m.targetLangs();
  t.push_back(code);
  m.setTargetLangs(std::move(t));
}

// ---- token ---------------------------------------------------------------------------------

Shape LangToken::tokenShape(const AppStyle& s) {
  return s.controlShape == ControlShape::capsule ? Shape::capsule() : Shape::rounded(s.radiusSmall + 1);
}

namespace {

// The small round remove button of a token.
class RemoveButton : public StyledButton {
 public:
  explicit RemoveButton(const QString& name, const bool* hover) : hover_(hover) {
    setFixedSize(15, 15);
    setToolTip("Remove " + name);
    setAccessibleName("Remove " + name);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    StyleEnv e = env();
    fillShape(p, Shape::capsule(), QRectF(rect()), e.color(e.appStyle->ink.opacity(*hover_ ? 0.14 : 0.06)));
    drawSymbol(p, "xmark", QRectF(rect()), FontSpec::system(8, FontWeight::bold), e.color(e.appStyle->ink));
  }

 private:
  const bool* hover_;
};

// The small mark after a token's name: "NLLB" for a language the helper translates, or the
// word that phones read it untranslated.
class TokenBadge : public StyledWidget {
 public:
  TokenBadge(const QString& text, const QString& tip) : text_(text) {
    setToolTip(tip);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  TextRun run() const {
    const AppStyle& s = st();
    return TextRun{text_, toQFont(FontSpec::system(8.5, FontWeight::heavy, s.monoData() ? FontDesign::monospaced : FontDesign::standard)),
                   false};
  }
  QSize sizeHint() const override {
    TextRun r = run();
    return QSize(static_cast<int>(std::ceil(r.width() + 6)), static_cast<int>(std::ceil(r.height() + 2)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    StyleEnv e = env();
    const AppStyle& s = *e.appStyle;
    const bool sig = s.id == AppStyleID::signal;
    fillShape(p, Shape::rounded(s.radiusSmall), QRectF(rect()), e.color(s.warning.opacity(sig ? 1.0 : 0.18)));
    TextRun r = run();
    r.draw(p, QPointF(3, 1 + r.ascent()), sig ? QColor(11, 11, 12) : e.color(s.warning));
  }

 private:
  QString text_;
};

}  // namespace

LangToken::LangToken(const QString& code, bool extended, std::function<void()> remove, QWidget* parent)
    : StyledBox(parent), code_(code), extended_(extended), onRemove_(std::move(remove)) {
  hbox(5);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
}

void LangToken::restyle() {
  const AppStyle& s = st();
  if (built_ != s.id) build();
  layout()->setContentsMargins(s.id == AppStyleID::signal ? 4 : 9, 0, 4, 0);
  setFixedHeight(s.id == AppStyleID::studio ? 22 : 26);
}

void LangToken::build() {
  const AppStyle& s = st();
  built_ = s.id;
  QLayout* l = layout();
  clearLayout(l);
  const std::string code = code_.toStdString();
  auto tokenFont = [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize - 0.5, FontWeight::medium); };
  if (s.id == AppStyleID::signal) {
    l->addWidget(new LangCode(code_, false));
  } else {
    auto* flag = new TextBlock(qs(langHooks().flag(code)));
    flag->setFont(tokenFont);
    l->addWidget(flag);
  }
  auto* name = new TextBlock(qs(langHooks().displayName(code)));
  name->setFont(tokenFont);
  name->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
  l->addWidget(name);
  if (!untranslated_.isEmpty()) {
    auto* badge = new TokenBadge(kUntranslatedMark, untranslated_);
    badge->setObjectName("untranslatedBadge");
    l->addWidget(badge);
  } else if (extended_) {
    l->addWidget(new TokenBadge("NLLB", "Translated by the extended NLLB model on this computer"));
  }
  remove_ = new RemoveButton(qs(langHooks().displayName(code)), &hover_);
  QObject::connect(remove_, &StyledButton::clicked, this, [this] {
    if (onRemove_) onRemove_();
  });
  l->addWidget(remove_);
}

void LangToken::setUntranslated(const QString& reason) {
  if (reason == untranslated_) return;
  untranslated_ = reason;
  // The reason may quote a translation program's own error output.
  setPlainToolTip(this, reason);
  if (built_) build();
}

void LangToken::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
  if (remove_) remove_->update();
}

void LangToken::leaveEvent(QEvent*) {
  hover_ = false;
  update();
  if (remove_) remove_->update();
}

void LangToken::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QRectF r(rect());
  Shape shape = tokenShape(s);
  const bool ruledLook = s.id == AppStyleID::signal || s.id == AppStyleID::editorial;
  fillShape(p, shape, r, ruledLook ? e.color(s.surface) : e.color(s.accent.opacity(0.12)));
  QColor border = ruledLook ? e.color(s.hairline)
                  : (s.id == AppStyleID::studio || s.id == AppStyleID::aurora) ? e.color(s.accent.opacity(0.35))
                                                                                 : QColor(Qt::transparent);
  strokeOn(p, shape, r.adjusted(0.5, 0.5, -0.5, -0.5), border, 1);
  paintChildEffects(p);
}

// ---- add-language button and popover --------------------------------------------------------

namespace {
// A page builds its tokens again when a language is added, and with them this button: the
// popover was open on the button it replaced, so the new one opens it again at once.
// It opens where the last one stood, so a page that moved the button does not move the list.
struct Reopen {
  const LanguageModel* model = nullptr;
  QElapsedTimer since;
  std::optional<QPoint> at;
  // Where the focus goes when the list closes: to the new button, as it was held on the old one.
  bool focusBack = false;
  bool byKeyboard = false;
};
Reopen& reopen() {
  static Reopen r;
  return r;
}
}  // namespace

AddLanguageButton::AddLanguageButton(LanguageModel* model, QWidget* parent) : StyledButton(parent), model_(model) {
  setAccessibleName("Add language");
  QObject::connect(this, &StyledButton::clicked, this, [this] { open(); });
}

AddLanguageButton::~AddLanguageButton() {
  if (!popover_) return;
  handOver();
  delete popover_.data();
}

void AddLanguageButton::handOver() {
  if (!popover_ || !popover_->isVisible() || !model_) return;
  reopen().model = model_;
  reopen().since.start();
  reopen().at = popover_->pos();
  reopen().focusBack = focusBack_;
  reopen().byKeyboard = focusBackByKeyboard_;
  handingOver_ = true;
  popover_->hide();
  handingOver_ = false;
}

bool AddLanguageButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popover_ && event->type() == QEvent::Hide && !handingOver_ && focusBack_) {
    focusBack_ = false;
    const bool byKeyboard = focusBackByKeyboard_;
    QPointer<AddLanguageButton> self(this);
    QPointer<QWidget> list(popover_.data());
    // Once the popup has closed and Qt has handed its window the focus again: the control that
    // had it before (a field typed into, then a click here) or that a click outside gave it
    // keeps it; where that is nothing, the focus is this button's, held as the keyboard had it
    // when the list opened, so Tab goes on from here.
    QTimer::singleShot(0, this, [self, list, byKeyboard] {
      if (!self || !self->isVisible() || !self->isEnabled()) return;
      QWidget* now = QApplication::focusWidget();
      const bool elsewhere = now && now != self && !(list && list->isAncestorOf(now));
      if (elsewhere) return;
      if (!self->window()->isActiveWindow()) self->activateWindow();
      refocus(self, byKeyboard);
    });
  }
  return StyledButton::eventFilter(watched, event);
}

// A rebuilt page hides the button it replaces at once and deletes it later, and may show the
// new one in between: the list is handed over as this one goes out of sight.
void AddLanguageButton::hideEvent(QHideEvent* e) {
  StyledButton::hideEvent(e);
  handOver();
}

void AddLanguageButton::showEvent(QShowEvent* e) {
  StyledButton::showEvent(e);
  Reopen& r = reopen();
  if (!model_ || r.model != model_) return;
  r.model = nullptr;
  const std::optional<QPoint> at = std::exchange(r.at, std::nullopt);
  if (!r.since.isValid() || r.since.elapsed() > 1000) return;
  QPointer<AddLanguageButton> self(this);
  QTimer::singleShot(0, this, [self, at, back = r.focusBack, byKeyboard = r.byKeyboard] {
    if (!self || !self->isVisible()) return;
    self->open(at);
    if (back && !self->focusBack_) {
      self->focusBack_ = true;
      self->focusBackByKeyboard_ = byKeyboard;
    }
  });
}

bool AddLanguageButton::isOpen() const { return popover_ && popover_->isVisible(); }

void AddLanguageButton::open(std::optional<QPoint> where) {
  if (!model_) return;
  if (!popover_) {
    popover_ = new LanguagePopover(model_);
    popover_->setWindowFlags(Qt::Popup);
    popover_->installEventFilter(this);
    StyleEnv e = env();
    setAppStyle(popover_, *e.appStyle);
    setColorScheme(popover_, e.scheme);
  }
  popover_->refresh();
  // The footer wraps at the popover's fixed width, so the height follows from that width.
  const int w = popover_->width();
  int h = popover_->hasHeightForWidth() ? popover_->heightForWidth(w) : popover_->sizeHint().height();
  QPoint at = mapToGlobal(QPoint(width() / 2 - w / 2, height() + 4));
  // Below the button when it fits on its screen, else above it, else on the side with more
  // room and no taller than that room (its list scrolls); never past the screen's edges.
  if (QScreen* s = screen()) {
    const QRect visible = s->availableGeometry();
    const int top = mapToGlobal(QPoint(0, 0)).y();
    const int below = visible.bottom() + 1 - at.y();
    const int above = top - 4 - visible.top();
    if (h > below) {
      if (h <= above || above > below) {
        h = std::min(h, std::max(above, 0));
        at.setY(top - 4 - h);
      } else {
        h = std::max(below, 0);
      }
    }
    h = std::min(h, visible.height());
    at.setY(std::clamp(at.y(), visible.top(), std::max(visible.top(), visible.bottom() + 1 - h)));
    at.setX(std::clamp(at.x(), visible.left(), std::max(visible.left(), visible.right() + 1 - w)));
    // Opened again for a rebuilt page: where it stood, while that still lies on the screen.
    if (where && visible.contains(QRect(*where, QSize(w, h)))) at = *where;
  }
  focusBack_ = true;
  focusBackByKeyboard_ = focusedByKeyboard(this);
  popover_->resize(w, h);
  popover_->move(at);
  popover_->show();
  popover_->focusSearch();
}

namespace {
FontSpec addFont(const AppStyle& s) { return FontSpec::system(s.bodySize - 0.5, FontWeight::semibold); }
}  // namespace

QSize AddLanguageButton::sizeHint() const {
  const AppStyle& s = st();
  TextRun run{"Add language", toQFont(addFont(s)), false};
  double w = 10 + symbolWidth(addFont(s)) + 6 + run.width() + 10;
  return QSize(static_cast<int>(std::ceil(w)), s.id == AppStyleID::studio ? 22 : 26);
}

void AddLanguageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  double radius = s.controlShape == ControlShape::capsule ? 13 : s.radiusSmall + 1;
  QPen pen(e.color(s.accent.opacity(0.6)), 1);
  pen.setDashPattern({3, 3});
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(Shape::rounded(radius).path(r));
  QColor fg = e.color(s.accent);
  double sw = symbolWidth(addFont(s));
  drawSymbol(p, "plus", QRectF(10, (height() - sw) / 2, sw, sw), addFont(s), fg);
  TextRun run{"Add language", toQFont(addFont(s)), false};
  run.draw(p, QPointF(10 + sw + 6, height() / 2.0 + (run.ascent() - run.descent()) / 2), fg);
}

namespace {

// A language of the popover; with a note under its name (the package it needs, or why it
// cannot be added) and, when it cannot be added, disabled and without the plus.
class LanguageRow : public StyledButton {
 public:
  explicit LanguageRow(const QString& code, const QString& note = {}, bool addable = true) : code_(code) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(10, 7, 10, 7);
    l->setSpacing(10);
    auto* flag = new TextBlock(qs(langHooks().flag(code.toStdString())));
    flag->setFont([](const StyleEnv&) { return FontSpec::system(16); });
    l->addWidget(flag);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    auto* name = new TextBlock(qs(langHooks().name(code.toStdString())));
    name->setFont([](const StyleEnv&) { return FontSpec::system(13, FontWeight::medium); });
    if (!addable) name->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
    texts->addWidget(name);
    if (!note.isEmpty()) {
      auto* line = new TextBlock(note);
      line->setFont([](const StyleEnv&) { return FontSpec::system(11); });
      line->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
      line->setMaxLines(0);
      texts->addWidget(line);
    }
    l->addLayout(texts, 1);
    if (addable) {
      l->addWidget(new SymbolView("plus.circle.fill", [](const StyleEnv&) { return FontSpec::system(13); },
                                  [](const StyleEnv& e) { return e.color(e.appStyle->accent); }));
    }
    setEnabled(addable);
    setAccessibleName(qs(langHooks().name(code.toStdString())) + (note.isEmpty() ? QString() : ", " + note));
    // A note wraps: its row is as tall as its lines at the width it gets (a fixed height would
    // hold it at one line). A row of one line is as tall as its line.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(layout()->hasHeightForWidth());
    setSizePolicy(policy);
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }
  bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
  // The layout answers -1 without a wrapping line, which a parent lays out as 0 px.
  int heightForWidth(int w) const override {
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : layout()->totalSizeHint().height();
  }
  QString code_;
};

TextBlock* sectionHeader(const QString& title) {
  auto* t = new TextBlock(title);
  t->setFont([](const StyleEnv&) { return FontSpec::system(10, FontWeight::heavy); });
  t->setUppercase([](const StyleEnv&) { return true; });
  t->setTracking([](const StyleEnv&) { return 0.6; });
  t->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  t->setContentsMargins(10, 8, 10, 2);
  t->setMaxLines(0);  // a long title wraps within the popover instead of being cut
  return t;
}

}  // namespace

LanguagePopover::LanguagePopover(LanguageModel* model, QWidget* parent) : StyledBox(parent), model_(model) {
  auto* l = vbox(8);
  l->setContentsMargins(14, 14, 14, 14);
  setFixedWidth(340);
  auto* searchBox = new StyledBox();
  auto* sl = searchBox->hbox(8);
  sl->setContentsMargins(10, 10, 10, 10);
  sl->addWidget(new SymbolView("magnifyingglass", [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
                               [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); }));
  search_ = new QLineEdit();
  search_->setPlaceholderText("Search languages");
  search_->setFrame(false);
  sl->addWidget(search_, 1);
  QObject::connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
  // Return adds the row shown first: the addable sections come before the ones that list
  // languages that cannot be added, so that is the first addable row, if any.
  QObject::connect(search_, &QLineEdit::returnPressed, this, [this] {
    if (!rows_.isEmpty()) addCode(rows_.first());
  });
  l->addWidget(searchBox);
  // 300 points whatever the search leaves, so typing never resizes the popover; shorter only
  // where its screen has less room.
  struct ListScroll : QScrollArea {
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), 300}; }
  };
  auto* scroll = new ListScroll();
  scroll->setMinimumHeight(120);
  scroll->setMaximumHeight(300);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  list_ = new StyledBox();
  list_->vbox(2);
  scroll->setWidget(list_);
  l->addWidget(scroll);
  footer_ = new TextBlock();
  footer_->setFont([](const StyleEnv&) { return FontSpec::system(11); });
  footer_->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
  footer_->setMaxLines(0);
  l->addWidget(footer_);
}

void LanguagePopover::setQuery(const QString& q) { search_->setText(q); }
void LanguagePopover::focusSearch() { search_->setFocus(Qt::PopupFocusReason); }
QString LanguagePopover::query() const { return search_->text(); }

void LanguagePopover::addCode(const QString& code) {
  addTargetLanguage(*model_, code.toStdString());
  search_->clear();
  refresh();
}

void LanguagePopover::refresh() {
  QLayout* l = list_->layout();
  clearLayout(l);
  rows_.clear();
  LanguageCandidates c = languageCandidates(*model_, search_->text().toStdString());
  auto addRows = [&](const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
      auto* row = new LanguageRow(qs(code));
      QObject::connect(row, &StyledButton::clicked, this, [this, code] { addCode(qs(code)); });
      l->addWidget(row);
      rows_ << qs(code);
    }
  };
  if (!c.apple.empty()) {
    l->addWidget(sectionHeader(qs(onDeviceName(OnDeviceEngine::translation, true))));
    addRows(c.apple);
  }
  if (!c.extended.empty()) {
    l->addWidget(sectionHeader("Extended · NLLB helper on this computer"));
    addRows(c.extended);
  }
  if (!c.provider.empty()) {
    l->addWidget(sectionHeader(qs("Through " + c.providerName + " · your organisation's provider")));
    addRows(c.provider);
  }
  // Addable: the talk page then offers to download the packs.
  if (!c.packs.empty()) {
    l->addWidget(sectionHeader("Not on this computer · needs a language pack"));
    for (const auto& [code, packages] : c.packs) {
      auto* row = new LanguageRow(qs(code), qs("Install " + joined(packages, ", ")));
      QObject::connect(row, &StyledButton::clicked, this, [this, code] { addCode(qs(code)); });
      l->addWidget(row);
      rows_ << qs(code);
    }
  }
  // Addable too, saying what they need: until the helper runs, the token says phones read them
  // untranslated. A language taken off the list comes back the way it went.
  if (!c.needsHelper.empty()) {
    l->addWidget(sectionHeader("Extended · needs the NLLB helper, not installed"));
    const QString note = qs("Needs the NLLB translation helper: " + c.helperNote);
    for (const std::string& code : c.needsHelper) {
      auto* row = new LanguageRow(qs(code), note);
      QObject::connect(row, &StyledButton::clicked, this, [this, code] { addCode(qs(code)); });
      l->addWidget(row);
      rows_ << qs(code);
    }
  }
  if (!c.unavailable.empty()) {
    l->addWidget(sectionHeader("Unavailable on this computer"));
    const std::string own = langHooks().displayName(langHooks().fromSpeechLocale(model_->presenterLocale()));
    for (const std::string& code : c.unavailable)
      l->addWidget(new LanguageRow(qs(code), qs("No translation between " + own + " and " + langHooks().displayName(code)),
                                   false));
  }
  nothingLeft_ = c.apple.empty() && c.extended.empty() && c.provider.empty() && c.packs.empty() &&
                 c.needsHelper.empty() && c.unavailable.empty();
  if (nothingLeft_) {
    auto* none = new TextBlock("No more languages");
    none->setFont([](const StyleEnv&) { return FontSpec::system(12); });
    none->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
    none->setContentsMargins(10, 10, 10, 10);
    l->addWidget(none);
  }
  static_cast<QVBoxLayout*>(l)->addStretch(1);
  footer_->setText(qs(languageFooter(*model_)));
}

// ---- extended status row ---------------------------------------------------------------------

ProgressSpinner::ProgressSpinner(QWidget* parent) : StyledWidget(parent), timer_(new QTimer(this)) {
  setFixedSize(14, 14);
  timer_->setInterval(80);
  QObject::connect(timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % 12;
    update();
  });
}

void ProgressSpinner::showEvent(QShowEvent*) {
  if (animationsEnabled() && !env().reduceMotion) timer_->start();
}

void ProgressSpinner::hideEvent(QHideEvent*) { timer_->stop(); }

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  StyleEnv e = env();
  QColor c = e.color(e.appStyle->inkSecondary);
  const QPointF centre(width() / 2.0, height() / 2.0);
  for (int i = 0; i < 12; ++i) {
    QColor spoke = c;
    spoke.setAlphaF(static_cast<float>(c.alphaF() * (0.15 + 0.85 * ((i - step_ + 12) % 12) / 11.0)));
    p.save();
    p.translate(centre);
    p.rotate(i * 30.0);
    p.setPen(QPen(spoke, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -3), QPointF(0, -6));
    p.restore();
  }
}

ExtendedStatusRow::ExtendedStatusRow(LanguageModel* model, QWidget* parent) : StyledBox(parent), model_(model) {
  hbox(10);
  refresh();
}

void ExtendedStatusRow::refresh() {
  QLayout* l = layout();
  clearLayout(l);
  retry_ = nullptr;
  if (!model_ || !extendedRowVisible(*model_)) {
    setVisible(false);
    return;
  }
  setVisible(true);
  ExtendedStatus st = model_->extendedStatus();
  auto* box = static_cast<QHBoxLayout*>(l);
  switch (st.kind) {
    case ExtendedStatus::Kind::starting: {
      box->addWidget(new ProgressSpinner());
      box->addWidget(new StatusLine(qs("Extended languages: " + st.message + "\u2026"), StatusLine::Tone::info), 1);
      break;
    }
    case ExtendedStatus::Kind::ready:
      box->addWidget(new StatusLine("Extended languages ready (NLLB, on-device)", StatusLine::Tone::ok), 1);
      break;
    case ExtendedStatus::Kind::failed: {
      box->addWidget(new StatusLine(qs("Extended languages unavailable: " + st.message), StatusLine::Tone::bad), 1);
      box->addStretch(0);
      auto* retry = new PillButton("Retry", PillButton::Kind::secondary, false);
      QObject::connect(retry, &StyledButton::clicked, this, [this] {
        model_->stopExtended();
        model_->ensureExtended();
        refresh();
      });
      retry_ = retry;
      box->addWidget(retry);
      break;
    }
    case ExtendedStatus::Kind::off:
      box->addWidget(new StatusLine("Extended languages start when needed", StatusLine::Tone::info, QString("moon.zzz")), 1);
      break;
  }
}

}  // namespace qv::style

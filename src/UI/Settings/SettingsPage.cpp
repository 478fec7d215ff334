/*
 * Lays out a settings page as one column, with a title block above the pane's content, and puts
 * that column either in a scroll area of its own or straight into the page. A property on the page
 * or its nearest ancestor that has one decides which. On a restyle the title block is rebuilt only
 * for a new style id, and the column moves only when the scrolling answer has changed. The content
 * widget is kept through both. The remaining helpers supply selectable text, note lines and the
 * swapping of a pane's body.
 */
#include "UI/Settings/SettingsPage.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "UI/Settings/SettingsRules.h"
#include "UI/PlainText.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Surfaces.h"

namespace qv::settings {

using namespace style;

namespace {
constexpr const char* kScrollsProperty = "qv.settingsScrolls";
}

void setSettingsScrolls(QWidget* w, bool scrolls) {
  if (!w) return;
  w->setProperty(kScrollsProperty, scrolls);
  notifyStyleChanged(w);
}

// The nearest widget with the property wins, even over a different value higher up: with false on
// a host and nothing set below it, a page inside gets false. With none set up to the top, the page
// scrolls.
bool settingsScrolls(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    const QVariant v = p->property(kScrollsProperty);
    if (v.isValid()) return v.toBool();
  }
  return true;
}

SelectableText::SelectableText(const QString& name, FontSpec font, bool elideMiddle, QWidget* parent)
    : StyledBox(parent), label_(new QLabel()), elide_(elideMiddle) {
  label_->setObjectName(name);
  label_->setTextFormat(Qt::PlainText);
  label_->setFont(toQFont(font));
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Ignoring the width hint lets the label become narrower than its text; otherwise a long path
  // would hold the row at its full width and there would be nothing to elide.
  if (elide_) label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* h = hbox(0);
  h->addWidget(label_, 1);
}

void SelectableText::setText(const QString& text) {
  // The full text is kept apart from the label, which may hold a shortened form. Eliding again
  // from full_ brings the hidden part back when the widget grows.
  full_ = text;
  setPlainToolTip(label_, elide_ ? text : QString());
  shorten();
}

void SelectableText::restyle() {
  QPalette pal = label_->palette();
  pal.setColor(QPalette::WindowText, env().color(st().ink));
  label_->setPalette(pal);
}

void SelectableText::resizeEvent(QResizeEvent* e) {
  StyledBox::resizeEvent(e);
  shorten();
}

void SelectableText::shorten() {
  // The floor of 10 keeps the width positive while the label has not been laid out yet.
  label_->setText(elide_ ? label_->fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(10, label_->width())) : full_);
}

TextBlock* noteText(const QString& text, QWidget* parent) {
  auto* t = new TextBlock(text, parent);
  t->setFont([](const StyleEnv& e) { return FontSpec::system(noteSize(e.appStyle->bodySize)); });
  t->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  t->setMaxLines(0);
  return t;
}

SettingsPage::SettingsPage(const QString& title, std::optional<QString> subtitle, QWidget* content, QWidget* parent)
    : CanvasBackground(std::nullopt, parent),
      titleText_(title),
      subtitleText_(std::move(subtitle)),
      content_(content),
      column_(new StyledBox()) {
  setObjectName("settingsPage");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* col = column_->vbox(0);

  if (content_) {
    col->addWidget(content_);
    content_->setParent(column_);
  }
  // Height the scroll area gives beyond the content's own (its estimate can exceed the wrapped
  // height) collects below the content, never between the title and the subtitle.
  col->addStretch(1);
  buildTitle();
  // The page may have no parent yet, so this answer can be provisional; restyle asks again.
  place(settingsScrolls(this));
}

void SettingsPage::buildTitle() {
  const AppStyle& s = st();
  // Remembered so that restyle can tell a new style from other changes and leave the title alone.
  built_ = s.id;
  if (titleBlock_) {
    column_->layout()->removeWidget(titleBlock_);
    retireWidget(titleBlock_);
  }
  titleBlock_ = new StyledBox(column_);
  titleBlock_->setObjectName("settingsTitleBlock");
  const PageMetrics m = pageMetrics(s.id);
  auto* v = titleBlock_->vbox(m.titleSpacing);
  switch (pageEyebrow(s.id)) {
    case PageEyebrow::plain: v->addWidget(new SectionLabel("Settings")); break;
    case PageEyebrow::accent: v->addWidget(new SectionLabel("Settings", s.accent)); break;
    case PageEyebrow::none: break;
  }
  title_ = new TextBlock(titleText_);
  title_->setObjectName("settingsTitle");
  const double size = m.headingSize;
  title_->setFont([size](const StyleEnv& e) { return e.appStyle->display(size); });
  title_->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
  const std::string titleUtf8 = titleText_.toStdString();
  title_->setTracking([titleUtf8](const StyleEnv& e) { return titleTracking(e.appStyle->id, titleUtf8); });
  title_->setMaxLines(0);
  v->addWidget(title_);
  // Cleared because the old pointer belongs to the block just replaced, and a page without a
  // subtitle would otherwise keep it.
  subtitle_ = nullptr;
  if (subtitleText_) {
    subtitle_ = noteText(*subtitleText_);
    subtitle_->setObjectName("settingsSubtitle");
    v->addWidget(subtitle_);
  }
  switch (pageRule(s.id)) {
    case PageRule::inkRule:
      v->addSpacing(8);
      v->addWidget(new RuleLine([](const StyleEnv& e) { return e.color(e.appStyle->ink); }, 1));
      break;
    case PageRule::horizon:
      v->addSpacing(10);
      v->addWidget(new HorizonLine(qcolor(s.accent, env().scheme)));
      break;
    case PageRule::none: break;
  }
  auto* col = static_cast<QVBoxLayout*>(column_->layout());
  // Index 0 puts the block above the content on a rebuild too, when the content and the stretch
  // are already there.
  col->insertWidget(0, titleBlock_);
  // The cast drops the fraction: a gap of 14 would give 11.2 and so 11.
  col->setSpacing(static_cast<int>(s.gap * 0.8));
  const int inset = static_cast<int>(m.inset);
  col->setContentsMargins(inset, inset, inset, inset);
}

void SettingsPage::place(bool scrolls) {
  // placed_ is empty until the first call, so that call goes through for either value.
  if (placed_ && *placed_ == scrolls) return;
  placed_ = scrolls;
  auto* outer = static_cast<QVBoxLayout*>(layout());
  if (scroll_) {
    // A scroll area deletes its widget along with itself, so the column has to be taken out before
    // the delete below.
    scroll_->takeWidget();
    outer->removeWidget(scroll_);
    delete scroll_.data();
  }
  while (outer->count() > 0) delete outer->takeAt(0);
  // takeWidget leaves the column without a parent, so the page takes it back before it is placed
  // again.
  column_->setParent(this);
  if (scrolls) {
    scroll_ = bareScrollArea(this);
    scroll_->setObjectName("settingsScroll");
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->setWidget(column_);
    outer->addWidget(scroll_);
  } else {
    // Natural height (wrapped text included), at the top of whatever height the host gives.
    outer->addWidget(column_, 0);
    outer->addStretch(1);
  }
  // Changing the parent hides a widget, so it has to be shown again.
  column_->show();
}

void SettingsPage::restyle() {
  CanvasBackground::restyle();
  if (built_ != st().id) buildTitle();
  place(settingsScrolls(this));
}

// Swaps the pane's body and returns the empty column and its layout for the caller to fill. body
// is a reference, so the caller's pointer follows to the new widget. The pane must already have a
// layout.
PaneColumn replacePaneBody(QWidget* pane, QWidget*& body, bool framed, const QString& title,
                         const QString& subtitle) {
  if (body) {
    pane->layout()->removeWidget(body);
    delete body;
  }
  auto* column = new style::StyledBox();
  QVBoxLayout* cards = column->vbox(16);
  // When framed, body is the scaffold around the column; otherwise body and column are the same
  // widget, and title and subtitle go unused.
  if (framed) {
    body = new style::PageScaffold("Settings", title, std::optional<QString>(subtitle), true, 760.0, nullptr, column,
                                   pane);
  } else {
    column->setParent(pane);
    body = column;
  }
  pane->layout()->addWidget(body);
  return {column, cards};
}

}  // namespace qv::settings

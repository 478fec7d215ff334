#include "UI/Settings/SettingsPage.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "UI/Settings/SettingsRules.h"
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

bool settingsScrolls(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    const QVariant v = p->property(kScrollsProperty);
    if (v.isValid()) return v.toBool();
  }
  return true;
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
  col->setAlignment(Qt::AlignTop);
  if (content_) {
    col->addWidget(content_);
    content_->setParent(column_);
  }
  buildTitle();
  place(settingsScrolls(this));
}

void SettingsPage::buildTitle() {
  const AppStyle& s = st();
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
  col->insertWidget(0, titleBlock_);
  col->setSpacing(static_cast<int>(s.gap * 0.8));
  const int inset = static_cast<int>(m.inset);
  col->setContentsMargins(inset, inset, inset, inset);
}

void SettingsPage::place(bool scrolls) {
  if (placed_ && *placed_ == scrolls) return;
  placed_ = scrolls;
  auto* outer = static_cast<QVBoxLayout*>(layout());
  if (scroll_) {
    scroll_->takeWidget();
    outer->removeWidget(scroll_);
    delete scroll_.data();
  }
  while (outer->count() > 0) delete outer->takeAt(0);
  column_->setParent(this);
  if (scrolls) {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("settingsScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->setWidget(column_);
    outer->addWidget(scroll_);
  } else {
    // Natural height, at the top of whatever height the host gives.
    outer->addWidget(column_, 0, Qt::AlignTop);
    outer->addStretch(1);
  }
  column_->show();
}

void SettingsPage::restyle() {
  CanvasBackground::restyle();
  if (built_ != st().id) buildTitle();
  place(settingsScrolls(this));
}

}  // namespace qv::settings

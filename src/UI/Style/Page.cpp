#include "UI/Style/Page.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <cmath>

#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/StyledText.h"
#include "UI/Style/Surfaces.h"

namespace qv::style {

namespace {

using FontFn = TextBlock::FontFn;
using ColorFn = TextBlock::ColorFn;

TextBlock* makeText(const QString& s, FontFn font, ColorFn color, int maxLines = 1, bool upperCase = false,
                    double tracking = 0) {
  TextBlock* t = styledText(s, std::move(font), std::move(color), maxLines);
  if (upperCase) t->setUppercase([](const StyleEnv&) { return true; });
  if (tracking != 0) t->setTracking([tracking](const StyleEnv&) { return tracking; });
  return t;
}

// A card subtitle set on the header's one row: cut at its end where the row has no room.
TextBlock* oneLineSubtitle(const QString& s, FontFn font, ColorFn color, bool upperCase = false) {
  TextBlock* t = makeText(s, std::move(font), std::move(color), 1, upperCase);
  t->setObjectName("cardSubtitle");
  return t;
}

ColorFn tok(ColorToken AppStyle::*member) {
  return [member](const StyleEnv& e) { return e.color(e.appStyle->*member); };
}

FontFn sys(double size, FontWeight w = FontWeight::regular, FontDesign d = FontDesign::standard) {
  return [=](const StyleEnv&) { return FontSpec::system(size, w, d); };
}

// The height a card is given beyond what it needs (a row of cards as tall as its tallest)
// collects below its content, never in its header or between the content's rows; content that
// grows takes that height itself.
class SpareHeight : public QSpacerItem {
 public:
  explicit SpareHeight(QWidget* content)
      : QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), content_(content) {}
  Qt::Orientations expandingDirections() const override {
    if (content_ && (QWidgetItem(content_).expandingDirections() & Qt::Vertical)) return {};
    return Qt::Vertical;
  }

 private:
  QPointer<QWidget> content_;
};

// Replaces the widget that holds a composite's style-specific children. The old holder goes
// away later, so nothing that still refers to it during this event sees it half destroyed.
StyledBox* replaceBody(QWidget* owner, StyledBox* old, const std::vector<QWidget*>& keep) {
  for (QWidget* k : keep) {
    if (k) k->setParent(nullptr);
  }
  if (old) {
    owner->layout()->removeWidget(old);
    retireWidget(old);
  }
  auto* body = new StyledBox();
  owner->layout()->addWidget(body);
  return body;
}

}  // namespace

double headerTitleTracking(const AppStyle& s, const QString& title) {
  if (!AppStyle::isTightSafe(title.toStdString())) return 0;
  if (s.id == AppStyleID::signal) return -0.035 * s.displaySize;
  if (s.id == AppStyleID::aurora) return -0.03 * s.displaySize;
  return 0;
}

namespace {

// A control that takes the focus is brought into view in every scroll area it sits in, however
// the focus came (Tab, a mnemonic, a screen reader): Qt does it only for a Tab that leaves from
// inside the innermost area, so a Tab out of the notes box left the page unscrolled. A click lands
// where the presenter sees, and a window activated again keeps the page where it was scrolled.
class FocusIntoView final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::MouseFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
    auto* w = static_cast<QWidget*>(watched);
    for (QWidget* a = w->parentWidget(); a && !a->isWindow(); a = a->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(a)) scroll->ensureWidgetVisible(w, 12, 12);
    }
    return false;
  }
};

}  // namespace

QScrollArea* bareScrollArea(QWidget* parent) {
  static const bool watching = [] {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(new FocusIntoView(app));
    return true;
  }();
  (void)watching;
  auto* scroll = new QScrollArea(parent);
  // The area itself is no stop of the Tab chain: it has no name and draws no mark, and the
  // controls in it are brought into view as they take the focus.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

QScrollArea* seeThroughScrollArea(QWidget* body) {
  auto* scroll = bareScrollArea();
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
  scroll->setWidget(body);
  body->setAutoFillBackground(false);
  return scroll;
}

std::optional<double> pageWidthLimit(const AppStyle& s, std::optional<double> maxWidth) {
  if (maxWidth) return *maxWidth + 2 * s.pagePadding;
  switch (s.id) {
    case AppStyleID::signal:
    case AppStyleID::aurora: return 1240.0;
    case AppStyleID::editorial: return 1080.0;
    default: return std::nullopt;
  }
}

// ---- header --------------------------------------------------------------------------------

PageHeader::PageHeader(const QString& eyebrow, const QString& title, std::optional<QString> subtitle, QWidget* trailing,
                       QWidget* parent)
    : StyledBox(parent), eyebrowText_(eyebrow), titleText_(title), subtitleText_(std::move(subtitle)), trailing_(trailing) {
  // Not Fixed: a fixed height is the one-line size hint, which clips a subtitle that wraps
  // beside the buttons even when the layout has room for its height at that width.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  vbox(0);
  build();
}

void PageHeader::restyle() {
  if (built_ != st().id) build();
}

void PageHeader::build() {
  const AppStyle& s = st();
  built_ = s.id;
  body_ = replaceBody(this, body_, {trailing_});
  eyebrow_ = title_ = subtitle_ = nullptr;
  const QString titleText = titleText_;

  auto titleFont = [](const StyleEnv& e) { return e.appStyle->display(); };
  auto trailingIdeal = [this](QBoxLayout* row) {
    if (trailing_) {
      trailing_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      row->addWidget(trailing_, 0, Qt::AlignBottom);
    }
  };

  if (s.id == AppStyleID::signal || s.id == AppStyleID::aurora) {
    const bool aurora = s.id == AppStyleID::aurora;
    auto* outer = body_->vbox(0);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->setContentsMargins(0, 0, 0, aurora ? 14 : 12);
    auto* block = new QVBoxLayout();
    block->setSpacing(6);
    eyebrow_ = makeText(eyebrowText_, [](const StyleEnv& e) { return e.appStyle->label(); },
                        aurora ? tok(&AppStyle::accent) : tok(&AppStyle::inkSecondary), 1, true);
    eyebrow_->setTracking([](const StyleEnv& e) { return e.appStyle->labelTracking; });
    block->addWidget(eyebrow_);
    title_ = makeText(titleText, titleFont, tok(&AppStyle::ink), 2);
    title_->setTracking([titleText](const StyleEnv& e) { return headerTitleTracking(*e.appStyle, titleText); });
    block->addWidget(title_);
    if (subtitleText_) {
      subtitle_ = makeText(*subtitleText_, [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
                           tok(&AppStyle::inkSecondary), 0);
      block->addSpacing(aurora ? 1 : 2);
      block->addWidget(subtitle_);
    }
    row->addLayout(block, 1);
    row->addSpacing(12);
    trailingIdeal(row);
    outer->addLayout(row);
    if (aurora) {
      outer->addWidget(new HorizonLine(toQColor(AppStyle::auroraAqua)));
    } else {
      outer->addWidget(new RuleLine(tok(&AppStyle::ink), 1));
    }
  } else if (s.id == AppStyleID::studio) {
    auto* outer = body_->vbox(10);
    // Asks for the eyebrow's and the title's width only: the subtitle gives way to the buttons.
    struct TitlesLine : QWidget {
      QSize sizeHint() const override { return {minimumSizeHint().width(), QWidget::sizeHint().height()}; }
    };
    auto* line = new TitlesLine();
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    eyebrow_ = makeText(eyebrowText_, sys(10, FontWeight::bold), tok(&AppStyle::accent), 1, true, 1.2);
    row->addWidget(eyebrow_);
    auto* bar = new Hairline(true);
    bar->setFixedHeight(12);
    row->addWidget(bar, 0, Qt::AlignVCenter);
    title_ = makeText(titleText, [](const StyleEnv& e) { return e.appStyle->display(17); }, tok(&AppStyle::ink), 1);
    row->addWidget(title_);
    // One row for all of it: where the column is narrow the subtitle gives way, never the
    // eyebrow or the page's title.
    for (TextBlock* whole : {eyebrow_, title_}) whole->setMinimumWidth(whole->sizeHint().width());
    row->addStretch(1);
    if (trailing_) {
      // The buttons keep their whole labels: beside the titles while the eyebrow and the title
      // leave them room, else below them.
      trailing_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      auto* both = new QWidget();
      new BesideOrBelow(line, trailing_, 10, Qt::AlignVCenter, both);
      outer->addWidget(both);
    } else {
      outer->addWidget(line);
    }
    // The page's explanation under the row, whole: on the row it was cut wherever the buttons
    // left it little room.
    if (subtitleText_) {
      subtitle_ = makeText(*subtitleText_, sys(11), tok(&AppStyle::inkTertiary), 0);
      subtitle_->setObjectName("pageSubtitle");
      outer->addWidget(subtitle_);
    }
    outer->addWidget(new Hairline(false));
  } else if (s.id == AppStyleID::native) {
    auto* row = body_->hbox(8);
    auto* block = new QVBoxLayout();
    block->setSpacing(3);
    eyebrow_ = makeText(eyebrowText_, sys(12, FontWeight::semibold), tok(&AppStyle::inkSecondary), 0);
    block->addWidget(eyebrow_);
    title_ = makeText(titleText, titleFont, tok(&AppStyle::ink), 0);
    block->addWidget(title_);
    if (subtitleText_) {
      subtitle_ = makeText(*subtitleText_, [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); },
                           tok(&AppStyle::inkSecondary), 0);
      block->addWidget(subtitle_);
    }
    row->addLayout(block, 1);
    trailingIdeal(row);
  } else {  // editorial
    auto* outer = body_->vbox(10);
    auto* row = new QHBoxLayout();
    auto* block = new QVBoxLayout();
    block->setSpacing(8);
    eyebrow_ = new SectionLabel(eyebrowText_);
    block->addWidget(eyebrow_);
    title_ = makeText(titleText, titleFont, tok(&AppStyle::ink), 0);
    block->addWidget(title_);
    if (subtitleText_) {
      subtitle_ = makeText(*subtitleText_, [](const StyleEnv&) { return FontSpec::system(15, FontWeight::regular, FontDesign::serif).withItalic(); },
                           tok(&AppStyle::inkSecondary), 0);
      block->addWidget(subtitle_);
    }
    row->addLayout(block, 1);
    if (trailing_) row->addWidget(trailing_, 0, Qt::AlignBottom);
    outer->addLayout(row);
    // Double rule: a 2-point bar, and a 0.5-point line whose bottom lies 4 points below it.
    class DoubleRule : public StyledWidget {
     public:
      DoubleRule() {
        setFixedHeight(2 + 6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      }

     protected:
      void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor ink = env().color(st().ink);
        p.fillRect(QRectF(0, 0, width(), 2), ink);
        p.fillRect(QRectF(0, 2 + 4 - 0.5, width(), 0.5), ink);
      }
    };
    outer->addWidget(new DoubleRule());
  }
  updateGeometry();
}

// ---- scaffold ------------------------------------------------------------------------------

PageScaffold::PageScaffold(const QString& eyebrow, const QString& title, std::optional<QString> subtitle, bool scrolls,
                           std::optional<double> maxWidth, QWidget* trailing, QWidget* content, QWidget* parent)
    : CanvasBackground(std::nullopt, parent), scrolls_(scrolls), maxWidth_(maxWidth), content_(content) {
  column_ = new StyledBox();
  auto* col = column_->vbox(0);
  header_ = new PageHeader(eyebrow, title, std::move(subtitle), trailing);
  col->addWidget(header_);
  col->addWidget(content);
  holder_ = new StyledBox();
  holder_->setParent(nullptr);
  column_->setParent(holder_);
  if (scrolls_) {
    scroll_ = bareScrollArea(this);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setStyleSheet(QString());
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    holder_->setAutoFillBackground(false);
    scroll_->setWidget(holder_);
  } else {
    holder_->setParent(this);
  }
  // The column is placed by hand: when its content grows or shrinks later (a card rebuilt, rows
  // added), its layout asks again and the column is placed anew at its new height.
  column_->installEventFilter(this);
  holder_->installEventFilter(this);
}

bool PageScaffold::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == column_ || watched == holder_) && event->type() == QEvent::LayoutRequest && !placing_) place();
  return CanvasBackground::eventFilter(watched, event);
}

QSize PageScaffold::sizeHint() const {
  QSize c = column_->sizeHint();
  return QSize(c.width(), c.height());
}

void PageScaffold::restyle() {
  CanvasBackground::restyle();
  const AppStyle& s = st();
  auto* col = static_cast<QVBoxLayout*>(column_->layout());
  col->setSpacing(static_cast<int>(s.gap));
  int pad = static_cast<int>(s.pagePadding);
  col->setContentsMargins(pad, pad, pad, pad);
  place();
}

void PageScaffold::resizeEvent(QResizeEvent*) { place(); }

void PageScaffold::place() {
  // Nothing to place before a page inside a window has a size of its own: placing it at a
  // widget's default size would lay out the whole column at a width it never shows at. Its first
  // size places it. A page standing alone (measured or grabbed) is placed at once, as before.
  if (!testAttribute(Qt::WA_Resized) && !isWindow()) return;
  placing_ = true;
  const AppStyle& s = st();
  std::optional<double> limit = pageWidthLimit(s, maxWidth_);
  QWidget* area = scroll_ ? static_cast<QWidget*>(scroll_) : holder_;
  area->setGeometry(rect());
  const int avail = scroll_ ? scroll_->viewport()->width() : width();
  int w = limit ? std::min(avail, static_cast<int>(*limit)) : avail;
  int x = s.id == AppStyleID::editorial ? (avail - w) / 2 : 0;
  int h = column_->heightForWidth(w);
  if (h < 0) h = column_->sizeHint().height();
  // Pinned pages keep their ideal height, never compressed; scrolling pages grow the holder.
  const bool grew = holder_->minimumHeight() != h;
  holder_->setMinimumHeight(h);
  if (!scroll_) holder_->setGeometry(0, 0, width(), std::max(h, height()));
  column_->setGeometry(x, 0, w, h);
  placing_ = false;
  // A pinned page's own ideal height follows its column, so the layout it sits in (the window's
  // image layout) gives it the new height instead of clipping what was added.
  if (!scroll_ && grew) updateGeometry();
}

// ---- card ----------------------------------------------------------------------------------

double StyledCard::spacingFor(AppStyleID id) {
  switch (id) {
    case AppStyleID::signal:
    case AppStyleID::studio: return 10;
    case AppStyleID::native:
    case AppStyleID::aurora: return 12;
    case AppStyleID::editorial: return 16;
  }
  return 12;
}

QString StyledCard::paneIndex(int n) { return QString::asprintf("%02d", n); }

StyledCard::StyledCard(const QString& title, std::optional<QString> icon, std::optional<QString> subtitle, QWidget* content,
                       QWidget* accessory, QWidget* parent)
    : SurfaceBackground(false, parent), titleText_(title), icon_(std::move(icon)), subtitleText_(std::move(subtitle)),
      content_(content), accessory_(accessory) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  vbox(0);
  build();
}

void StyledCard::restyle() {
  StyleEnv e = env();
  if (!built_ || built_->first != e.appStyle->id || built_->second != e.paneNumber) {
    build();
  } else {
    // Same style, but perhaps another scheme (a card made outside its window, or light turned
    // dark): the body's text colours follow it, or its fields keep the other scheme's ink.
    applyBodyDefaults();
  }
}

void StyledCard::applyBodyDefaults() {
  if (!content_) return;
  const StyleEnv e = env();
  content_->setFont(toQFont(FontSpec::system(e.appStyle->bodySize)));
  QPalette pal = content_->palette();
  pal.setColor(QPalette::WindowText, e.color(e.appStyle->ink));
  pal.setColor(QPalette::Text, e.color(e.appStyle->ink));
  content_->setPalette(pal);
}

void StyledCard::build() {
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  built_ = std::make_pair(s.id, e.paneNumber);
  body_ = replaceBody(this, body_, {content_, accessory_});
  title_ = subtitle_ = index_ = nullptr;

  auto* outer = body_->vbox(spacingFor(s.id));
  int pad = static_cast<int>(s.cardPadding);
  layout()->setContentsMargins(pad, s.id == AppStyleID::aurora ? 12 : pad, pad, pad);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto titleFont = [](const StyleEnv& en) { return en.appStyle->title(); };
  auto labelFont = [](const StyleEnv& en) { return en.appStyle->label(); };
  auto labelTrack = [](const StyleEnv& en) { return en.appStyle->labelTracking; };
  switch (s.id) {
    case AppStyleID::signal: {
      if (e.paneNumber) {
        index_ = makeText(paneIndex(*e.paneNumber), sys(10, FontWeight::medium, FontDesign::monospaced), tok(&AppStyle::inkTertiary));
        header->addWidget(index_);
      }
      title_ = makeText(titleText_, titleFont, tok(&AppStyle::ink), 1, false, -0.13);
      header->addWidget(title_);
      if (subtitleText_) {
        auto* sub = subtitle_ = oneLineSubtitle(*subtitleText_, labelFont, tok(&AppStyle::inkSecondary), true);
        sub->setTracking(labelTrack);
        header->addWidget(sub, 10);
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      }
      break;
    }
    case AppStyleID::native: {
      if (icon_) {
        auto* ic = new SymbolView(*icon_, sys(13, FontWeight::semibold), tok(&AppStyle::accent));
        ic->setFixedBoxWidth(18);
        header->addWidget(ic);
      }
      auto* block = new QVBoxLayout();
      block->setSpacing(1);
      // A long title wraps in the stacked headers rather than losing its end.
      title_ = makeText(titleText_, titleFont, tok(&AppStyle::ink), 0);
      block->addWidget(title_);
      if (subtitleText_) {
        subtitle_ = makeText(*subtitleText_,
                             [](const StyleEnv& en) { return FontSpec::system(std::max(en.appStyle->bodySize - 1.5, 10.0)); },
                             tok(&AppStyle::inkSecondary), 0);
        block->addWidget(subtitle_);
      }
      header->addLayout(block, 10);
      break;
    }
    case AppStyleID::studio:
    case AppStyleID::aurora: {
      // The label-style header; only the studio style leads with the pane's symbol.
      if (s.id == AppStyleID::studio && icon_) {
        header->addWidget(new SymbolView(*icon_, sys(10, FontWeight::bold), tok(&AppStyle::inkTertiary)));
      }
      title_ = makeText(titleText_, labelFont, tok(&AppStyle::inkSecondary), 1, true);
      title_->setTracking(labelTrack);
      header->addWidget(title_);
      if (subtitleText_) {
        auto* sub = subtitle_ = oneLineSubtitle(*subtitleText_, sys(10.5), tok(&AppStyle::inkTertiary));
        header->addWidget(sub, 10);
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      }
      break;
    }
    case AppStyleID::editorial: {
      auto* block = new QVBoxLayout();
      block->setSpacing(4);
      title_ = makeText(titleText_, titleFont, tok(&AppStyle::ink), 0);
      block->addWidget(title_);
      if (subtitleText_) {
        subtitle_ = makeText(*subtitleText_, [](const StyleEnv&) { return FontSpec::system(12.5).withItalic(); },
                             tok(&AppStyle::inkSecondary), 0);
        block->addWidget(subtitle_);
      }
      header->addLayout(block, 10);
      break;
    }
  }
  keepTitleWhole();
  header->addStretch(1);
  header->addSpacing(8);
  if (accessory_) header->addWidget(accessory_);
  outer->addLayout(header);
  if (s.id == AppStyleID::signal || s.id == AppStyleID::studio || s.id == AppStyleID::editorial) {
    outer->addWidget(new Hairline(false));
  }
  if (content_) {
    // The body's defaults: body text in ink.
    applyBodyDefaults();
    outer->addWidget(content_);
  }
  outer->addItem(new SpareHeight(content_));
  updateGeometry();
}

// The one-line titles beside a subtitle keep their whole width; the subtitle gives way.
void StyledCard::keepTitleWhole() {
  const AppStyleID id = env().appStyle->id;
  if (!title_ || (id != AppStyleID::signal && id != AppStyleID::aurora && id != AppStyleID::studio)) return;
  title_->setMinimumWidth(0);
  title_->setMinimumWidth(title_->sizeHint().width());
}

void StyledCard::setTitle(const QString& title) {
  if (title == titleText_) return;
  titleText_ = title;
  if (!title_) return;
  title_->setText(title);
  keepTitleWhole();
}

void StyledCard::setSubtitle(const QString& subtitle) {
  if (subtitleText_ == subtitle) return;
  const bool had = subtitleText_.has_value();
  subtitleText_ = subtitle;
  if (had && subtitle_) {
    subtitle_->setText(subtitle);
  } else {
    build();
  }
}

StyledCard* makeCard(const QString& title, const QString& icon, std::optional<QString> subtitle, QWidget* content,
                     QWidget* parent) {
  return new StyledCard(title, icon, std::move(subtitle), content, nullptr, parent);
}

}  // namespace qv::style

#include "Stage/StageEditorView/EditorWidgets.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>

#include "UI/Style/StyleEnv.h"
#include "UI/Style/Symbols.h"

namespace qv::editorui {

namespace {

// Text in the secondary colour: the design's secondary ink in the scheme of where it is shown
// (made to read on its windows and cards; the text colour thinned by hand falls short on light
// paper). Sections are built before they are placed in the window, so the colour is taken again
// whenever the label moves or its surroundings' colours change (a dark scheme would otherwise get
// dark text).
class SecondaryLabel final : public QLabel {
 public:
  SecondaryLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { follow(parent); }

 protected:
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange) follow();
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Polish) follow();
    return QLabel::event(event);
  }

 private:
  void follow() { follow(parentWidget()); }
  // A colour given by the label's owner is kept; only the one set here follows.
  void follow(const QWidget* from) {
    if (following_ || (set_.isValid() && palette().color(QPalette::WindowText) != set_)) return;
    following_ = true;
    const style::StyleEnv env = style::styleEnv(from ? from : this);
    const QColor c = env.color(env.appStyle->inkSecondary);
    set_ = c;
    if (palette().color(QPalette::WindowText) != c) {
      QPalette pal = palette();
      pal.setColor(QPalette::WindowText, c);
      setPalette(pal);
    }
    following_ = false;
  }
  bool following_ = false;
  QColor set_;
};

QLabel* secondaryLabel(const QString& text, QWidget* parent) { return new SecondaryLabel(text, parent); }

// Draws its widget's palette-dependent parts again on each change of palette or style.
class PaletteFollower final : public QObject {
 public:
  PaletteFollower(QWidget* w, std::function<void()> draw) : QObject(w), draw_(std::move(draw)) {
    w->installEventFilter(this);
    draw_();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent()) {
      const auto t = event->type();
      if (t == QEvent::PaletteChange || t == QEvent::StyleChange || t == QEvent::Polish) draw_();
    }
    return false;
  }

 private:
  std::function<void()> draw_;
};

// The item data role that keeps an entry's symbol name.
constexpr int symbolRole = Qt::UserRole + 71;

}  // namespace

QLabel* heading(const QString& text, QWidget* parent, double size) {
  auto* l = secondaryLabel(text, parent);
  QFont f = l->font();
  f.setPointSizeF(size);
  f.setWeight(QFont::DemiBold);
  l->setFont(f);
  return l;
}

QLabel* note(const QString& text, QWidget* parent, double size) {
  auto* l = secondaryLabel(text, parent);
  QFont f = l->font();
  f.setPointSizeF(size);
  l->setFont(f);
  l->setWordWrap(true);
  l->setTextFormat(Qt::PlainText);
  return l;
}

QPushButton* button(const QString& text, const QString& tip, std::function<void()> action, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  if (!tip.isEmpty()) b->setToolTip(tip);
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
  return b;
}

QIcon symbolIcon(std::string_view symbol, const QColor& colour, int size) {
  const qreal dpr = qApp ? qApp->devicePixelRatio() : 1;
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  style::drawSymbol(p, symbol, QRectF(0, 0, size, size), style::FontSpec::system(size), colour);
  return QIcon(pm);
}

void followPalette(QWidget* w, std::function<void()> draw) { new PaletteFollower(w, std::move(draw)); }

void setSymbolIcon(QAbstractButton* button, std::string_view symbol, SymbolInk ink, int size) {
  followPalette(button, [button, name = std::string(symbol), ink, size] {
    button->setIcon(symbolIcon(name, ink.of(button->palette()), size));
  });
}

void setSymbolPicture(QLabel* label, std::string_view symbol, SymbolInk ink, int size) {
  followPalette(label, [label, name = std::string(symbol), ink, size] {
    label->setPixmap(symbolIcon(name, ink.of(label->palette()), size).pixmap(size, size));
  });
}

void addSymbolItem(QComboBox* box, std::string_view symbol, const QString& text, const QVariant& data) {
  box->addItem(symbolIcon(symbol, box->palette().color(QPalette::ButtonText)), text, data);
  box->setItemData(box->count() - 1, QString::fromUtf8(symbol.data(), qsizetype(symbol.size())), symbolRole);
  if (box->property("qvFollowsSymbols").toBool()) return;
  box->setProperty("qvFollowsSymbols", true);
  followPalette(box, [box] {
    const QColor ink = box->palette().color(QPalette::ButtonText);
    for (int i = 0; i < box->count(); ++i)
      if (const QString name = box->itemData(i, symbolRole).toString(); !name.isEmpty())
        box->setItemIcon(i, symbolIcon(name.toStdString(), ink));
  });
}

QToolButton* symbolButton(std::string_view symbol, const QString& tip, std::function<void()> action, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  setSymbolIcon(b, symbol);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  QObject::connect(b, &QToolButton::clicked, b, [action = std::move(action)] { action(); });
  return b;
}

QCheckBox* check(const QString& text, bool on, const QString& tip, std::function<void(bool)> action, QWidget* parent) {
  auto* c = new QCheckBox(text, parent);
  c->setChecked(on);
  if (!tip.isEmpty()) c->setToolTip(tip);
  QObject::connect(c, &QCheckBox::toggled, c, [action = std::move(action)](bool v) { action(v); });
  return c;
}

QLineEdit* numberField(const QString& name, const QString& shown, std::function<void(double)> commit, QWidget* parent) {
  auto* f = new QLineEdit(shown, parent);
  f->setObjectName(name);
  f->setAccessibleName(name);
  f->setFixedWidth(74);
  f->setAlignment(Qt::AlignRight);
  auto take = [f, commit = std::move(commit)] {
    bool ok = false;
    const double v = numberLocale().toDouble(f->text().trimmed(), &ok);
    if (ok && std::isfinite(v)) commit(v);
  };
  QObject::connect(f, &QLineEdit::editingFinished, f, [f, take] {
    if (!f->isModified()) return;
    f->setModified(false);
    take();
  });
  // A whole number set at once (through the accessibility interface) is taken as it comes; typing
  // leaves the field modified and is taken when editing ends.
  QObject::connect(f, &QLineEdit::textChanged, f, [f, take] {
    if (!f->isModified()) take();
  });
  return f;
}

QFrame* separator(QFrame::Shape shape, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(shape);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, bool stretch) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* c : widgets) {
    if (c) l->addWidget(c);
    else l->addStretch(1);
  }
  if (stretch) l->addStretch(1);
  return w;
}

QVBoxLayout* groupColumn(QGroupBox* box, int spacing) {
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(6, 6, 6, 6);
  col->setSpacing(spacing);
  return col;
}

}  // namespace qv::editorui

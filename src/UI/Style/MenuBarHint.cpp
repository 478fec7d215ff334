/*
 * Builds a dismissible notice that is shown while the status icon is hidden and starts out
 * invisible. setIconHidden() is the one switch for its visibility after construction, and
 * setHotKeysAvailable() chooses between two body texts. The close button runs dismiss(), which
 * leaves the hiding to the owner's callback if there is one.
 */
#include "UI/Style/MenuBarHint.h"

#include <QPainter>

#include "UI/Style/Buttons.h"
#include "UI/Style/Painting.h"
#include "UI/Style/Symbols.h"

namespace qv::style {

namespace {

// Draws a bare symbol with no text, so the accessible name is what tells a screen reader its
// purpose.
class CloseButton : public StyledButton {
 public:
  CloseButton() {
    setFixedSize(18, 18);
    setAccessibleName("Dismiss");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    StyleEnv e = env();
    drawSymbol(p, "xmark", QRectF(rect()), FontSpec::system(11), e.color(e.appStyle->inkSecondary));
  }
};

}  // namespace

MenuBarHint::MenuBarHint(std::function<void()> onDismiss, QWidget* parent) : StyledBox(parent), onDismiss_(std::move(onDismiss)) {
  auto* l = hbox(12);
  l->setContentsMargins(12, 12, 12, 12);
  l->addWidget(new SymbolView("menubar.rectangle", [](const StyleEnv&) { return FontSpec::system(18); },
                              [](const StyleEnv& e) { return e.color(e.appStyle->accent); }),
               0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  auto* title = new TextBlock(QString::fromUtf8(kTitle));
  title->setFont([](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold); });
  title->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
  title->setMaxLines(0);
  texts->addWidget(title);
  auto* body = new TextBlock(QString::fromUtf8(kBody));
  body_ = body;
  // 1.5 under the body size, at least 10: 13 gives 11.5, and 11 gives 10 rather than 9.5.
  body->setFont([](const StyleEnv& e) { return FontSpec::system(bodySizeFor(*e.appStyle)); });
  body->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  body->setMaxLines(0);
  texts->addWidget(body);
  l->addLayout(texts, 1);
  auto* close = new CloseButton();
  QObject::connect(close, &StyledButton::clicked, this, [this] { dismiss(); });
  close_ = close;
  l->addWidget(close, 0, Qt::AlignTop);
  setVisible(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// True means the icon is hidden, and so the notice is shown.
void MenuBarHint::setIconHidden(bool hidden) {
  hidden_ = hidden;
  setVisible(hidden);
}

void MenuBarHint::setHotKeysAvailable(bool available) {
  body_->setText(QString::fromUtf8(available ? kBody : kBodyMenuOnly));
}

QString MenuBarHint::bodyText() const { return body_->text(); }

// Does nothing while the notice is down, so the callback isn't run for it. With a callback, the
// notice stays up until the owner calls setIconHidden(false); without one it hides itself.
void MenuBarHint::dismiss() {
  if (!hidden_) return;
  if (onDismiss_) {
    onDismiss_();
  } else {
    setIconHidden(false);
  }
}

void MenuBarHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  fillShape(p, Shape::rounded(e.appStyle->radiusControl), QRectF(rect()), e.color(e.appStyle->accent.opacity(0.08)));
  // Comes after the fill, which would otherwise cover what it paints.
  paintChildEffects(p);
}

}  // namespace qv::style

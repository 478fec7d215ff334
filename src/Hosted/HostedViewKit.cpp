/*
 * Builds the small widgets and strings that the Hosted views share, and turns event times and
 * language counts into what is shown. The widget helpers return plain heap objects that the caller
 * places in a layout or gives a parent. ElidedLabel keeps the whole text apart from the shortened
 * one on screen and works the latter out again on a resize or a font change. Colours travel as
 * functions of the style, so a symbol asks for its colour when it needs it.
 */
#include "Hosted/HostedViewKit.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QClipboard>
#include <QEvent>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "Hosted/HostedViews.h"
#include "Platform/FolderReveal.h"
#include "Shared/Foundation/LocalDates.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Panels/QR.h"
#include "UI/PlainText.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "UI/Style/WindowInk.h"

namespace qv::hostedview {

ElidedLabel::ElidedLabel(const QString& text) : full_(text) {
  setTextFormat(Qt::PlainText);
  setPlainToolTip(this, text);
  setText(text);
}

// Asks for 40 pixels at the most, so a layout may squeeze a long title; a text narrower than that
// keeps its own width.
QSize ElidedLabel::minimumSizeHint() const {
  return {std::min(40, QLabel::sizeHint().width()), QLabel::minimumSizeHint().height()};
}

// Measured from full_, not from the text on screen: a label once shortened would otherwise ask for
// the short width and not grow back when room returns.
QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, width());
  // Setting a label's text invalidates its layout, so an unchanged text is left alone to keep a
  // resize from starting another.
  if (shown != text()) setText(shown);
}

void ElidedLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  // A new font changes the text's width without a resize having to follow, so both the size hint
  // and the ellipsis are worked out again here.
  if (e->type() == QEvent::FontChange) {
    updateGeometry();
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
  }
}

QColor brandAqua() { return style::toQColor(style::brandAqua()); }
QColor brandWarm() { return style::toQColor(style::brandWarm()); }

QLabel* plainLabel(const QString& text, double pointSize, bool secondary, QWidget* parent) {
  auto* l = new QLabel(parent);
  // Portal texts (titles, names) are shown as written, never as markup.
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(true);
  // Qt refuses point sizes of zero or less, so 0 stands for the inherited font.
  if (pointSize > 0) {
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    l->setFont(f);
  }
  if (secondary) style::useSecondaryInk(l);
  return l;
}

QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(text);
  return b;
}

void openLink(const std::string& link) {
  const QUrl url(qs(link), QUrl::StrictMode);
  if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
    openWithDesktop(url.toString(QUrl::FullyEncoded).toStdString());
  }
}

void copyText(const std::string& text) { QApplication::clipboard()->setText(qs(text)); }

QLabel* qrLabel(const std::string& text, double size, int shown) {
  auto image = QR::image(text, size);
  // No code could be made from this text; callers have to test for null.
  if (!image) return nullptr;
  auto* l = new QLabel;
  // Nearest neighbour keeps the modules sharp.
  l->setPixmap(QPixmap::fromImage(image->scaled(shown, shown, Qt::KeepAspectRatio, Qt::FastTransformation)));
  l->setFixedSize(shown, shown);
  l->setObjectName("qr");
  return l;
}

style::SymbolView* symbolView(const QString& name, double size, std::function<QColor(const style::StyleEnv&)> color,
                              style::FontWeight weight) {
  auto* v = new style::SymbolView(
      name, [size, weight](const style::StyleEnv&) { return style::FontSpec::system(size, weight); }, std::move(color));
  v->setObjectName(name);
  return v;
}

std::function<QColor(const style::StyleEnv&)> fixed(QColor c) {
  return [c](const style::StyleEnv&) { return c; };
}

std::function<QColor(const style::StyleEnv&)> token(style::ColorToken style::AppStyle::*t) {
  // Holds the member pointer, not a colour, so each call reads the style it is given.
  return [t](const style::StyleEnv& e) { return e.color(e.appStyle->*t); };
}

QString joined(const std::vector<std::string>& items, const char* separator) {
  QStringList list;
  for (const auto& i : items) list << qs(i);
  return list.join(QLatin1String(separator));
}

}  // namespace qv::hostedview

namespace qv {

QString dateFmt(double msSince1970) {
  // Qt's locale has no medium date form: the locale's own, through ICU.
  const std::string text = localDateText(instantFromSecondsSince1970(msSince1970 / 1000.0), DateTextStyle::mediumStyle,
                                         DateTextStyle::shortStyle);
  if (!text.empty()) return qs(text);
  // Reached when localDateText returns nothing; this call takes milliseconds, where the one above
  // takes seconds.
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msSince1970), QTimeZone::systemTimeZone());
  return QLocale().toString(t, QLocale::ShortFormat);
}

QString pickerFormat(const QLocale& locale) {
  // The locale's short date and time, its year written out whole: a two-digit year in a date
  // picker leaves the century to guess.
  QString format = locale.dateTimeFormat(QLocale::ShortFormat);
  // The look-arounds match exactly two y's: "dd/MM/yy" becomes "dd/MM/yyyy", while "yyyy" stays as
  // it is instead of being doubled.
  static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
  format.replace(shortYear, QStringLiteral("yyyy"));
  return format;
}

LanguageBarShares languageBarShares(const PortalStats& stats, const std::string& code) {
  // Both shares are parts of all registrations, not of the language's own. With 40 registered, a
  // language with 10 registered and 4 checked in gives 0.25 and 0.1. The floor of 1 avoids a
  // division by zero.
  const double total = stats.registered < 1 ? 1.0 : static_cast<double>(stats.registered);
  auto it = stats.byLanguage.find(code);
  if (it == stats.byLanguage.end()) return {};
  return {static_cast<double>(it->second.registered) / total, static_cast<double>(it->second.checkedIn) / total};
}

}  // namespace qv

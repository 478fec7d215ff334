#include "UI/Style/Symbols.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QImage>
#include <QPaintDevice>

#include <map>
#include <mutex>
#include <string>

#include "Shared/Foundation/Log.h"

namespace qv::style {

namespace {

constexpr const char* kIconFontPath = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Symbol name to Material Icons code point.
const std::map<std::string, char32_t, std::less<>>& table() {
  static const std::map<std::string, char32_t, std::less<>> t = {
      {"checkmark.circle.fill", 0xe86c},          // check_circle
      {"exclamationmark.triangle.fill", 0xe002},  // warning
      {"xmark.octagon.fill", 0xe160},             // report
      {"info.circle", 0xe88f},                    // info_outline
      {"moon.zzz", 0xef44},                       // bedtime
      {"xmark", 0xe5cd},                          // close
      {"plus", 0xe145},                           // add
      {"magnifyingglass", 0xe8b6},                // search
      {"plus.circle.fill", 0xe147},               // add_circle
      {"cpu", 0xe322},                            // memory
      {"character.cursor.ibeam", 0xe262},         // text_fields
      {"menubar.rectangle", 0xe069},              // web_asset
      {"mic.fill", 0xe029},                       // mic
      {"gearshape", 0xe8b8},                      // settings
      {"globe", 0xe894},                          // language
      {"tray", 0xe1a1},                           // inventory_2
      {"questionmark.bubble", 0xe8af},            // question_answer
      {"chart.bar", 0xe801},                      // poll
      {"timer", 0xe425},                          // timer
      {"captions.bubble", 0xe01c},                // closed_caption
      {"qrcode", 0xef6b},                         // qr_code
      {"display", 0xe30c},                        // desktop_windows
      {"sparkles", 0xe65f},                       // auto_awesome
      {"person.2", 0xf233},                       // groups
      {"slider.horizontal.3", 0xe429},            // tune
      {"waveform.circle", 0xe1b8},                // graphic_eq, in a ring
      {"waveform.circle.fill", 0xe1b8},           // graphic_eq, cut out of a disc
      // The agents pane and its reveal sheet.
      {"desktopcomputer", 0xe30a},                        // computer
      {"network", 0xe335},                                // device_hub
      {"key", 0xe0da},                                    // vpn_key
      {"key.fill", 0xe0da},                               // vpn_key
      {"hand.raised", 0xe925},                            // pan_tool
      {"person.2.wave.2", 0xe7ef},                        // group
      {"list.bullet.rectangle", 0xe0ee},                  // list_alt
      {"list.bullet", 0xe896},                            // list
      {"doc.on.doc", 0xe14d},                             // content_copy
      {"dot.radiowaves.left.and.right", 0xe1e2},          // wifi_tethering
      {"checkmark.circle", 0xe92d},                       // check_circle_outline
      {"xmark.circle", 0xe888},                           // highlight_off
      {"circle.fill", 0xe3fa},                            // lens
      {"point.3.connected.trianglepath.dotted", 0xe80d},  // share
  };
  return t;
}

// Symbols the icon font has only without their circle: the glyph is drawn inside a ring, or cut
// out of a filled disc.
enum class Circled { no, ring, disc };
Circled circled(std::string_view name) {
  if (name.ends_with(".circle.fill") && name.starts_with("waveform")) return Circled::disc;
  if (name.ends_with(".circle") && name.starts_with("waveform")) return Circled::ring;
  return Circled::no;
}

QString& iconFamily() {
  static QString family;
  return family;
}

void loadIconFont() {
  static std::once_flag once;
  std::call_once(once, [] {
    int id = QFontDatabase::addApplicationFont(kIconFontPath);
    QStringList fams = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (fams.isEmpty()) {
      log("symbols: icon font not found at " + std::string(kIconFontPath) + "; symbols show placeholders");
      return;
    }
    iconFamily() = fams.first();
  });
}

}  // namespace

const std::vector<std::string_view>& usedSymbolNames() {
  // The names the design's views draw, the sample names of the gallery and the menu-bar icons.
  static const std::vector<std::string_view> names = {
      "checkmark.circle.fill", "exclamationmark.triangle.fill", "xmark.octagon.fill", "info.circle", "moon.zzz",
      "xmark", "plus", "magnifyingglass", "plus.circle.fill", "cpu", "character.cursor.ibeam", "menubar.rectangle",
      "mic.fill", "gearshape", "globe", "tray", "questionmark.bubble", "chart.bar", "timer", "captions.bubble",
      "qrcode", "display", "sparkles", "person.2", "slider.horizontal.3", "waveform.circle",
      "waveform.circle.fill"};
  return names;
}

std::optional<char32_t> symbolCodepoint(std::string_view name) {
  auto it = table().find(name);
  if (it == table().end()) return std::nullopt;
  return it->second;
}

QFont symbolFont(const FontSpec& spec) {
  loadIconFont();
  QFont f(iconFamily().isEmpty() ? QString("Material Icons") : iconFamily());
  f.setPointSizeF(std::max(1.0, spec.size * 1.2) * 72.0 / 96.0);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

bool symbolAvailable(std::string_view name) {
  auto cp = symbolCodepoint(name);
  if (!cp) return false;
  loadIconFont();
  if (iconFamily().isEmpty()) return false;
  QRawFont raw = QRawFont::fromFont(symbolFont(FontSpec::system(16)));
  return raw.isValid() && raw.supportsCharacter(static_cast<uint>(*cp));
}

double symbolWidth(const FontSpec& spec) { return std::ceil(spec.size * 1.2); }

void drawSymbol(QPainter& p, std::string_view name, const QRectF& r, const FontSpec& spec, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  if (symbolAvailable(name) && circled(name) != Circled::no) {
    // Composed on its own transparent layer, so the cut-out never clears what lies beneath.
    const double side = std::min(r.width(), r.height());
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int px = std::max(1, static_cast<int>(std::ceil(side * dpr)));
    QImage layer(px, px, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(0, 0, side, side);
    const double stroke = std::max(1.0, side * 0.08);
    const QRectF disc = box.adjusted(stroke / 2 + 0.5, stroke / 2 + 0.5, -stroke / 2 - 0.5, -stroke / 2 - 0.5);
    if (circled(name) == Circled::disc) {
      lp.setPen(Qt::NoPen);
      lp.setBrush(color);
      lp.drawEllipse(disc);
      lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    } else {
      lp.setPen(QPen(color, stroke));
      lp.setBrush(Qt::NoBrush);
      lp.drawEllipse(disc);
    }
    char32_t cp = *symbolCodepoint(name);
    FontSpec inner = spec;
    inner.size = spec.size * 0.58;
    lp.setFont(symbolFont(inner));
    lp.setPen(circled(name) == Circled::disc ? QColor(Qt::black) : color);
    lp.drawText(box, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    lp.end();
    p.drawImage(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), layer);
  } else if (symbolAvailable(name)) {
    char32_t cp = *symbolCodepoint(name);
    QFont f = symbolFont(spec);
    p.setFont(f);
    p.setPen(color);
    p.drawText(r, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    if (spec.weight >= FontWeight::semibold) {
      p.drawText(r.translated(0.35, 0), Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    }
  } else {
    // Placeholder: a crossed square, so a missing symbol is seen, not silently blank.
    double side = std::min(r.width(), r.height()) * 0.8;
    QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
  }
  p.restore();
}

}  // namespace qv::style

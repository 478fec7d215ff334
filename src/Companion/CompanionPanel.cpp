/*
 * Shows the pairing code, its QR invitation, the host's status and a list of paired phones, and
 * turns clicks into calls on CompanionHost. Data flows one way: the host's change signals lead to
 * refresh(), which reads the host again and fills the header, the status lines and the phone rows.
 * Control flows back through direct host calls such as forget, setCamera and setMusic, and the
 * widgets wait for the next refresh to show the result. The host is held by QPointer, so a panel
 * that outlives it keeps its last contents and its buttons do nothing. Rows are rebuilt only when
 * rowShape() changes; otherwise PhoneRow::update passes the new status down to the controls.
 */
#include "Companion/CompanionPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Companion/CompanionHost.h"
#include "UI/Panels/QR.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/StyledText.h"
#include "UI/Style/Symbols.h"

namespace qv {

using companion::CompanionRole;
using companion::MusicControl;
using style::FontSpec;
using style::FontWeight;
using style::StyleEnv;
using style::styledText;
using style::TextBlock;

namespace {

// The text sizes of the panel, from the style's body size.
double headline(const StyleEnv& e) { return e.appStyle->bodySize + 1; }
double callout(const StyleEnv& e) { return e.appStyle->bodySize - 0.5; }
// The floor takes over for small body sizes: 11 would give 9.5, so the result is 10, while 13
// gives 11.5.
double caption(const StyleEnv& e) { return std::max(e.appStyle->bodySize - 1.5, 10.0); }
// One step below caption, with its own floor: a body size of 11 gives 9 rather than 8.5.
double caption2(const StyleEnv& e) { return std::max(e.appStyle->bodySize - 2.5, 9.0); }

// This and ink() are also passed by name as colour functions, so the colour comes from the
// environment given at the call and is not fixed when a widget is built.
QColor secondary(const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); }
QColor ink(const StyleEnv& e) { return e.color(e.appStyle->ink); }

// A status line with a leading symbol: the last error, the last command.
class SymbolLine : public style::StyledBox {
 public:
  // Symbol and text share one colour function. The text starts empty, and the owner fills it later
  // through label().
  SymbolLine(const QString& symbol, TextBlock::ColorFn color, int lines) {
    auto* h = hbox(6);
    h->setContentsMargins(0, 0, 0, 0);
    auto* icon = new style::SymbolView(symbol, [](const StyleEnv& e) { return FontSpec::system(caption(e)); }, color);
    h->addWidget(icon, 0, Qt::AlignTop);
    label_ = styledText({}, [](const StyleEnv& e) { return FontSpec::system(caption(e)); }, color, lines);
    h->addWidget(label_, 1);
  }
  TextBlock* label() const { return label_; }

 private:
  TextBlock* label_;
};

// The invitation's QR code, drawn pixel-sharp on a white tile.
class QRTile : public style::StyledWidget {
 public:
  // 132 is the 120 pixel code plus the 6 pixel margin on each side that paintEvent leaves; change
  // them together.
  QRTile() { setFixedSize(132, 132); }
  // Without an image nothing is painted, not even the white tile.
  void setImage(std::optional<QImage> image) {
    image_ = std::move(image);
    update();
  }
  bool hasImage() const { return image_.has_value(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!image_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    // The image is scaled into the 120 pixel square whatever its own size, and smoothing would
    // blur the edges between the black and white cells.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(6, 6, 120, 120), *image_);
  }

 private:
  std::optional<QImage> image_;
};

// The small light beside the status text: the style's positive colour while the host runs, the
// secondary ink otherwise.
class Dot : public style::StyledWidget {
 public:
  Dot() { setFixedSize(7, 7); }
  void setOn(bool on) {
    on_ = on;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const StyleEnv e = env();
    p.setBrush(on_ ? e.color(e.appStyle->positive) : secondary(e));
    p.drawEllipse(QRectF(rect()));
  }

 private:
  bool on_ = false;
};

// A borderless button showing one symbol.
class IconButton : public style::StyledButton {
 public:
  IconButton(const QString& symbol, const QString& help) : symbol_(symbol) {
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
  }
  // Changes only the picture; a caller that gives the button another meaning sets the tooltip
  // itself, as MusicControls::update does.
  void setSymbol(const QString& s) {
    symbol_ = s;
    update();
  }
  const QString& symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const StyleEnv e = env();
    QColor c = isEnabled() ? ink(e) : secondary(e);
    if (!isEnabled()) c.setAlphaF(0.5);
    // The press multiplies the alpha already set instead of replacing it, so an enabled button
    // drops from 1.0 to 0.6.
    if (isDown()) c.setAlphaF(c.alphaF() * 0.6);
    const double side = 16;
    // Centres the symbol: in the 24 pixel button, (24 - 16) / 2 leaves 4 pixels on each side.
    style::drawSymbol(p, style::stdstr(symbol_), QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                      FontSpec::system(side), c);
  }
  // paintEvent dims the symbol from isDown(), so a change of the pressed state needs a repaint to
  // show.
  void pressedChanged() override { update(); }

 private:
  QString symbol_;
};

// Both pointers refer to string literals, so a copy stays valid for the whole run and nothing is
// owned.
struct RoleLook {
  const char* title;
  const char* symbol;
};

// The switch has no default, which lets a compiler warn when a new role is added without a look
// here.
RoleLook lookOf(CompanionRole r) {
  switch (r) {
    case CompanionRole::timer: return {"Timer", "timer"};
    case CompanionRole::remote: return {"Remote", "av.remote"};
    case CompanionRole::qna: return {"Q&A", "bubble.left.and.bubble.right"};
    case CompanionRole::alerts: return {"Alerts", "bell.badge"};
    case CompanionRole::display: return {"Confidence monitor", "rectangle.on.rectangle"};
    case CompanionRole::mic: return {"Wireless mic", "mic"};
    case CompanionRole::camera: return {"Camera", "video"};
    case CompanionRole::music: return {"Music bed", "music.note"};
    case CompanionRole::door: return {"Door check-in", "qrcode.viewfinder"};
  }
  // Reached only by a value that matches no case; the chip then has an empty title and an empty
  // symbol name.
  return {"", ""};
}

// One role: symbol and title on a light brand-aqua capsule.
class RoleChip : public style::StyledWidget {
 public:
  // The fixed size policy holds the chip at its sizeHint, so spare room in the row goes to the
  // stretch behind the chips.
  explicit RoleChip(CompanionRole role) : look_(lookOf(role)) {
    setAccessibleName(QString::fromUtf8(look_.title));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QString title() const { return QString::fromUtf8(look_.title); }
  QSize sizeHint() const override {
    const FontSpec f = font();
    const QFontMetricsF m(style::toQFont(f));
    // Left margin, symbol, gap, title, right margin; paintEvent uses the same offsets. With a body
    // size of 13 the font is 10.5, so a title 40 wide gives 6 + 10.5 + 4 + 40 + 6 = 66.5, rounded
    // up to 67 so the text is not cut.
    const double w = 6 + f.size + 4 + m.horizontalAdvance(title()) + 6;
    return QSize(int(std::ceil(w)), int(std::ceil(m.height() + 6)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StyleEnv e = env();
    QColor fill = style::toQColor(style::brandAqua());
    fill.setAlphaF(0.18);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r(rect());
    // A corner radius of half the height turns the rectangle into a capsule.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const FontSpec f = font();
    style::drawSymbol(p, look_.symbol, QRectF(6, (r.height() - f.size) / 2, f.size, f.size), f, ink(e));
    p.setFont(style::toQFont(f));
    p.setPen(ink(e));
    p.drawText(r.adjusted(6 + f.size + 4, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, title());
  }

 private:
  // Measuring and painting both take the font from here, so the width in sizeHint fits the text
  // that is drawn.
  FontSpec font() const { return FontSpec::system(caption2(env()), FontWeight::semibold); }
  RoleLook look_;
};

// The chips stand in one horizontal line that does not wrap; a phone without roles yet gets a
// short text in their place.
class FlowRoles : public style::StyledBox {
 public:
  explicit FlowRoles(const std::vector<CompanionRole>& roles) {
    auto* h = hbox(4);
    h->setContentsMargins(0, 0, 0, 0);
    if (roles.empty()) h->addWidget(styledText(QStringLiteral("Choosing roles\u2026"), [](const StyleEnv& e) {
      return FontSpec::system(caption(e));
    }, secondary));
    for (CompanionRole r : roles) h->addWidget(new RoleChip(r), 0, Qt::AlignVCenter);
    h->addStretch(1);
  }
};

// The music bed of one phone: play or pause, stop, a track from the phone's library, volume.
class MusicControls : public style::StyledBox {
 public:
  // The id is copied, not the phone, because the host's list can change while the row lives; later
  // states arrive through update().
  MusicControls(CompanionHost& host, const CompanionHost::Phone& phone) : host_(&host), id_(phone.id) {
    setObjectName(QStringLiteral("musicControls"));
    auto* v = vbox(4);
    v->setContentsMargins(0, 0, 0, 0);
    auto* line = new style::StyledBox;
    auto* h = line->hbox(6);
    h->setContentsMargins(0, 0, 0, 0);
    play_ = new IconButton(QStringLiteral("play.fill"), QStringLiteral("Play"));
    connect(play_, &style::StyledButton::clicked, this, [this] {
      // The choice is made at the click from the last status the phone reported. Nothing is
      // flipped here, so the symbol changes only when a newer status comes in.
      send(playing() ? MusicControl::pause() : MusicControl::play());
    });
    h->addWidget(play_);
    auto* stop = new IconButton(QStringLiteral("stop.fill"), QStringLiteral("Stop"));
    connect(stop, &style::StyledButton::clicked, this, [this] { send(MusicControl::stop()); });
    h->addWidget(stop);
    track_ = new style::PillButton(QStringLiteral("Track"), style::PillButton::Kind::ghost, false);
    track_->setMaximumWidth(160);
    connect(track_, &style::StyledButton::clicked, this, [this] { showTracks(); });
    h->addWidget(track_);
    h->addStretch(1);
    v->addWidget(line);
    auto* vol = new style::StyledBox;
    auto* vh = vol->hbox(8);
    vh->setContentsMargins(0, 0, 0, 0);
    vh->addWidget(styledText(QStringLiteral("Volume"), [](const StyleEnv& e) { return FontSpec::system(caption(e)); }, secondary));
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("volume"));
    slider_->setRange(0, 1000);
    // The same 0.6 that showEvent falls back to, so without a reported status the first show moves
    // nothing and sends nothing.
    slider_->setValue(600);
    slider_->setMaximumWidth(220);
    vh->addWidget(slider_, 1);
    v->addWidget(vol);
    update(phone);
    // From when the controls come on screen, each move is sent; until then the value is only set.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
      if (shown_) send(MusicControl::setVolume(value / 1000.0));
    });
  }

  // Leaves the slider alone on purpose of the drag: a status arriving meanwhile would otherwise
  // pull the handle from under the pointer.
  void update(const CompanionHost::Phone& phone) {
    status_ = phone.music;
    // Disabling this box disables its child buttons and the slider too, so an offline phone gets
    // no commands from here.
    setEnabled(phone.connected);
    play_->setSymbol(playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    play_->setToolTip(playing() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    track_->setText(status_ && status_->track ? QString::fromStdString(*status_->track) : QStringLiteral("Track"));
  }

  QSlider* slider() const { return slider_; }

 protected:
  void showEvent(QShowEvent* e) override {
    StyledBox::showEvent(e);
    // Only the first show takes the phone's volume; hiding and showing the panel again keeps the
    // slider where the user left it.
    if (shown_) return;
    // Must be set before setValue below, because the valueChanged handler sends only when it is
    // true. A reported volume of 0.45 moves the slider from 600 to 450 and so sends 0.45 back.
    shown_ = true;
    // The phone's own volume on coming on screen (sent when it differs from where the slider was).
    slider_->setValue(int(std::lround(std::clamp(status_ ? status_->volume : 0.6, 0.0, 1.0) * 1000)));
  }

 private:
  // A phone that has not reported a music status counts as not playing.
  bool playing() const { return status_ && status_->playing; }
  void send(const MusicControl& c) {
    if (host_) host_->setMusic(id_, c);
  }
  void showTracks() {
    // exec() runs its own event loop, in which update() may replace status_. Each action therefore
    // keeps its own copy of the track name.
    QMenu menu;
    if (status_)
      for (const std::string& t : status_->tracks)
        menu.addAction(QString::fromStdString(t), this, [this, t] { send(MusicControl::play(t)); });
    // With no status or no tracks the click does nothing, instead of opening an empty menu.
    if (menu.isEmpty()) return;
    menu.exec(track_->mapToGlobal(QPoint(0, track_->height())));
  }

  QPointer<CompanionHost> host_;
  std::string id_;
  std::optional<companion::MusicStatus> status_;
  IconButton* play_;
  style::PillButton* track_;
  QSlider* slider_;
  bool shown_ = false;
};

bool hasCompanionPanel(const std::vector<CompanionRole>& roles, CompanionRole r) {
  return std::find(roles.begin(), roles.end(), r) != roles.end();
}

// One phone: its state, forget button, roles, and the camera and music controls its roles ask for.
class PhoneRow : public style::StyledBox {
 public:
  // Name, link, roles and connection are read once here and never refreshed in place, so each of
  // them has to be part of rowShape().
  PhoneRow(CompanionHost& host, const CompanionHost::Phone& phone) : host_(&host), id_(phone.id) {
    setObjectName(QString::fromStdString("phone." + phone.id));
    auto* v = vbox(8);
    v->setContentsMargins(10, 10, 10, 10);
    auto* head = new style::StyledBox;
    auto* h = head->hbox(8);
    h->setContentsMargins(0, 0, 0, 0);
    // Copied into the colour function below; a phone that connects or drops gets a new row, so the
    // copy does not go stale.
    const bool connected = phone.connected;
    h->addWidget(new style::SymbolView(
                     QStringLiteral("iphone"), [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize + 3); },
                     [connected](const StyleEnv& e) {
                       return connected ? style::toQColor(style::brandAqua()) : secondary(e);
                     }),
                 0, Qt::AlignVCenter);
    auto* names = new style::StyledBox;
    auto* nv = names->vbox(1);
    nv->setContentsMargins(0, 0, 0, 0);
    nv->addWidget(styledText(QString::fromStdString(phone.name),
                             [](const StyleEnv& e) { return FontSpec::system(callout(e), FontWeight::semibold); }, ink));
    nv->addWidget(styledText(connected ? QStringLiteral("Connected \u00B7 ") + QString::fromStdString(phone.link)
                                 : QStringLiteral("Offline \u00B7 reconnects keep its roles"),
                             [](const StyleEnv& e) { return FontSpec::system(caption2(e)); }, secondary));
    h->addWidget(names, 1);
    auto* forget = new IconButton(QStringLiteral("xmark.circle"), QStringLiteral("Forget"));
    connect(forget, &style::StyledButton::clicked, this, [this] {
      if (host_) host_->forget(id_);
    });
    h->addWidget(forget, 0, Qt::AlignVCenter);
    v->addWidget(head);
    v->addWidget(new FlowRoles(phone.roles));
    // The camera and music controls exist only for phones with that role. Their pointers stay null
    // otherwise, which update() checks.
    if (hasCompanionPanel(phone.roles, CompanionRole::camera)) {
      camera_ = new QCheckBox(QStringLiteral("Camera preview"));
      camera_->setObjectName(QStringLiteral("cameraPreview"));
      connect(camera_, &QCheckBox::toggled, this, [this](bool on) {
        if (host_) host_->setCamera(id_, on);
      });
      v->addWidget(camera_);
    }
    if (hasCompanionPanel(phone.roles, CompanionRole::music)) {
      music_ = new MusicControls(host, phone);
      v->addWidget(music_);
    }
    update(phone);
  }

  // What changes without a new row: the camera switch and the music status.
  void update(const CompanionHost::Phone& phone) {
    if (camera_) {
      // Without the blocker, setChecked would fire toggled and send the host a setCamera for a
      // state it already reports.
      QSignalBlocker block(camera_);
      camera_->setChecked(phone.cameraOn);
      camera_->setEnabled(phone.connected);
    }
    if (music_) music_->update(phone);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = ink(env());
    fill.setAlphaF(0.05);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  }

 private:
  QPointer<CompanionHost> host_;
  std::string id_;
  QCheckBox* camera_ = nullptr;
  MusicControls* music_ = nullptr;
};

// What a row is built from; anything else is updated in place.
std::string rowShape(const std::vector<CompanionHost::Phone>& phones) {
  // Each field carries its length so that neighbours cannot run together: id "ab" with name "c"
  // gives "2:ab1:c", while "a" with "bc" gives "1:a2:bc". A field shown by PhoneRow's constructor
  // but left out here would stay outdated on screen.
  std::string out;
  for (const auto& p : phones) {
    for (const std::string* f : {&p.id, &p.name, &p.link}) out += std::to_string(f->size()) + ":" + *f;
    out += CompanionHost::rolesText(p.roles) + (p.connected ? "|1|" : "|0|");
  }
  return out;
}

}  // namespace

// Splits a six character code for reading, "123456" into "123 456"; a code of another length, the
// empty one included, is returned unchanged.
QString CompanionPanelView::spacedCode(const std::string& code) {
  if (code.size() != 6) return QString::fromStdString(code);
  return QString::fromStdString(code.substr(0, 3) + " " + code.substr(3));
}

// The port is optional even while the host runs, and shows as 0 until there is one.
QString CompanionPanelView::statusText(const CompanionHost& h) {
  if (!h.running()) return QStringLiteral("Starts when you go live");
  return QString::fromStdString(h.hostName()) + QStringLiteral(" \u00B7 port ") + QString::number(h.port().value_or(0));
}

CompanionPanelView::CompanionPanelView(CompanionHost& host, QWidget* parent) : StyledBox(parent), host_(&host) {
  setObjectName(QStringLiteral("companionPanelView"));
  setMinimumSize(340, 360);
  auto* v = vbox(14);
  v->setContentsMargins(16, 16, 16, 16);

  // Pairing header: QR tile, then the texts, the code, the status and "New code".
  auto* header = new style::StyledBox;
  auto* hh = header->hbox(14);
  hh->setContentsMargins(0, 0, 0, 0);
  auto* tile = new QRTile;
  // refresh() casts this pointer and dot_ back with static_cast, so they must keep pointing to a
  // QRTile and a Dot.
  qrTile_ = tile;
  hh->addWidget(tile, 0, Qt::AlignTop);
  auto* col = new style::StyledBox;
  auto* cv = col->vbox(6);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->addWidget(styledText(QStringLiteral("Pair a phone"),
                           [](const StyleEnv& e) { return FontSpec::system(headline(e), FontWeight::semibold); }, ink));
  cv->addWidget(styledText(QStringLiteral("Open Quorvella on the phone \u2192 Companion, then scan this code or type:"),
                           [](const StyleEnv& e) { return FontSpec::system(caption(e)); }, secondary, 0));
  code_ = new QLabel;
  code_->setObjectName(QStringLiteral("pairingCode"));
  code_->setTextFormat(Qt::PlainText);
  code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  code_->setFont(style::toQFont(FontSpec::system(30, FontWeight::heavy, style::FontDesign::monospaced)));
  cv->addWidget(code_);
  auto* statusRow = new style::StyledBox;
  auto* sh = statusRow->hbox(6);
  sh->setContentsMargins(0, 0, 0, 0);
  dot_ = new Dot;
  sh->addWidget(dot_, 0, Qt::AlignVCenter);
  status_ = styledText({}, [](const StyleEnv& e) { return FontSpec::system(caption2(e)); }, secondary);
  sh->addWidget(status_, 1);
  cv->addWidget(statusRow);
  rotate_ = new style::PillButton(QStringLiteral("New code"), style::PillButton::Kind::ghost, false);
  connect(rotate_, &style::StyledButton::clicked, this, [this] {
    // The returned task is dropped; a QCoro task starts at once and runs on without being awaited.
    // The panel shows the new code when a host signal next runs refresh().
    if (host_) host_->rotateCode();
  });
  cv->addWidget(rotate_, 0, Qt::AlignLeft);
  hh->addWidget(col, 1);
  v->addWidget(header);

  auto* error = new SymbolLine(QStringLiteral("exclamationmark.triangle.fill"),
                               [](const StyleEnv& e) { return e.color(e.appStyle->warning); }, 0);
  error_ = error;
  errorText_ = error->label();
  v->addWidget(error);
  v->addWidget(new style::Hairline);
  empty_ = styledText(QStringLiteral("No phones yet. Each phone picks its own roles: timer, remote, alerts, "
                                     "confidence monitor, mic, camera or music bed."),
                      [](const StyleEnv& e) { return FontSpec::system(callout(e)); }, secondary, 0);
  v->addWidget(empty_);

  auto* scroll = style::bareScrollArea();
  scroll->setObjectName(QStringLiteral("phoneList"));
  auto* list = new style::StyledBox;
  rows_ = list->vbox(10);
  rows_->setContentsMargins(0, 0, 0, 0);
  // The stretch stays the last item and holds the rows at the top; refresh() inserts rows in front
  // of it.
  rows_->addStretch(1);
  scroll->setWidget(list);
  // Has to follow setWidget, which switches the background fill of its widget on.
  list->setAutoFillBackground(false);
  v->addWidget(scroll, 1);

  auto* last = new SymbolLine(QStringLiteral("av.remote"), secondary, 2);
  last_ = last;
  lastText_ = last->label();
  v->addWidget(last);

  // One slot serves all these signals and reads everything again, so their order does not matter.
  // The relay and audio frame signals are not connected, as the panel shows neither.
  for (auto signal : {&CompanionHost::phonesChanged, &CompanionHost::codeChanged, &CompanionHost::portChanged,
                      &CompanionHost::runningChanged, &CompanionHost::lastErrorChanged,
                      &CompanionHost::lastCommandChanged})
    connect(&host, signal, this, &CompanionPanelView::refresh);
  // The signals report only later changes, so the present state is filled in here.
  refresh();
}

// The code is a plain QLabel, unlike the styled texts around it, so its ink colour is put into the
// palette by hand.
void CompanionPanelView::restyle() {
  QPalette pal = code_->palette();
  pal.setColor(QPalette::WindowText, ink(env()));
  code_->setPalette(pal);
}

void CompanionPanelView::refresh() {
  if (!host_) return;
  const CompanionHost& h = *host_;
  std::optional<QImage> qr;
  // Without an invitation qr stays empty and the tile is hidden, leaving its room to the text
  // column.
  if (auto invite = h.invite()) qr = QR::image(invite->url(), 240);
  static_cast<QRTile*>(qrTile_)->setImage(qr);
  qrTile_->setVisible(qr.has_value());
  code_->setText(spacedCode(h.code()));
  restyle();
  static_cast<Dot*>(dot_)->setOn(h.running());
  status_->setText(statusText(h));
  error_->setVisible(h.lastError().has_value());
  errorText_->setText(h.lastError() ? QString::fromStdString(*h.lastError()) : QString());
  empty_->setVisible(h.phones().empty());
  last_->setVisible(h.lastCommand().has_value());
  lastText_->setText(h.lastCommand() ? QString::fromStdString(*h.lastCommand()) : QString());

  // Rows are rebuilt only when what they are built from changes, so a slider being dragged or a
  // camera picture arriving never replaces them.
  const std::string shape = rowShape(h.phones());
  std::vector<PhoneRow*> rows;
  // The trailing stretch has no widget, and dynamic_cast of null gives null, so it is skipped.
  // Rows come out in the order of the phones they were built from.
  for (int i = 0; i < rows_->count(); ++i)
    if (auto* r = dynamic_cast<PhoneRow*>(rows_->itemAt(i)->widget())) rows.push_back(r);
  // Equal shapes mean the same phones in the same order, so row i belongs to phone i; the size
  // check keeps the indexing below in range. With no phones at the first call both shapes are
  // empty and nothing is built.
  if (shape == rowShape_ && rows.size() == h.phones().size()) {
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i]->update(h.phones()[i]);
    return;
  }
  for (PhoneRow* r : rows) {
    // Taken out of the layout at once, so a refresh that runs before the deferred deletion does
    // not count the old row.
    rows_->removeWidget(r);
    // Deletion waits for the event loop because a refresh can come from a click inside this very
    // row, such as Forget, whose signal is still being delivered.
    r->deleteLater();
  }
  // Inserting at 0, 1, 2 and so on keeps the host's order and leaves the stretch behind the last
  // row.
  int at = 0;
  for (const CompanionHost::Phone& p : h.phones()) rows_->insertWidget(at++, new PhoneRow(*host_, p));
  rowShape_ = shape;
}

}  // namespace qv

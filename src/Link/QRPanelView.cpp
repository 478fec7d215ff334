#include "Link/QRPanelView.h"

#include <QPainter>
#include <QPointer>
#include <QPainterPath>

#include "App/AppModel.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Language/Lang.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelRules.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/QR.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/LogoMarkView.h"

namespace qv::panels {

using style::FontWeight;

namespace {

void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) delete w;
    if (QLayout* l = item->layout()) clear(l);
    delete item;
  }
}

}  // namespace

QRCard::QRCard(QImage image, double padding, double radius, QWidget* parent)
    : StyledWidget(parent), image_(std::move(image)), padding_(padding), radius_(radius) {
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Expanding);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  setMinimumSize(60, 60);
}

void QRCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  const QRectF card((width() - side) / 2, (height() - side) / 2, side, side);
  QPainterPath path;
  path.addRoundedRect(card, radius_, radius_);
  p.fillPath(path, Qt::white);
  // Modules stay sharp at any scale.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawImage(card.adjusted(padding_, padding_, -padding_, -padding_), image_);
}

QRPanelView::QRPanelView(QWidget* parent) : StyledBox(parent) {
  body_ = new style::StyledBox;
  chrome_ = new PanelChrome("Scan to join", nullptr, body_);
  vbox()->addWidget(chrome_);
  binding_ = new control::ModelBinding(
      this,
      [this](AppModel& m, QObject* r) {
        std::vector<QMetaObject::Connection> cs;
        cs.push_back(connect(&m, &AppModel::configChanged, r, [this] {
          readPayload(false);
          rebuild();
        }));
        cs.push_back(connect(&m, &AppModel::joinURLChanged, r, [this] { rebuild(); }));
        for (auto sig : {&AppModel::roomChanged, &AppModel::attendeesChanged})
          cs.push_back(connect(&m, sig, r, [this] { refreshTexts(); }));
        return cs;
      },
      [this] {
        readPayload(isVisible());
        rebuild();
      });
}

void QRPanelView::showEvent(QShowEvent* e) {
  StyledBox::showEvent(e);
  // Opening the panel takes the stored password as the keychain last answered.
  readPayload(true);
  rebuild();
}

void QRPanelView::readPayload(bool mayRead) {
  AppModel* m = binding_->model();
  payload_ = m ? m->joinWifiPayload() : std::nullopt;
  if (mayRead && !fetching_ && m && !m->joinWifiPasswordKnown()) fetchPayload();
}

QCoro::Task<> QRPanelView::fetchPayload() {
  QPointer<QRPanelView> self(this);
  QPointer<AppModel> model(binding_->model());
  fetching_ = true;
  (void)co_await model->fetchJoinWifiPayload();
  if (!self) co_return;
  fetching_ = false;
  // What the keyring answered is known now: the code follows the settings as they are now.
  readPayload(false);
  rebuild();
}

void QRPanelView::rebuild() {
  AppModel* m = binding_->model();
  const std::optional<std::string> url = m ? m->joinURL() : std::nullopt;
  if (body_->layout() && url == builtFor_ && payload_ == builtPayload_ && body_->layout()->count() > 0) {
    refreshTexts();
    return;
  }
  builtFor_ = url;
  builtPayload_ = payload_;
  auto* col = static_cast<QVBoxLayout*>(body_->layout() ? body_->layout() : body_->vbox(12));
  clear(col);
  col->setContentsMargins(18, 18, 18, 18);
  col->setSpacing(12);
  room_ = audience_ = wifiLabel_ = nullptr;
  wifi_ = false;
  const std::optional<QImage> join = url ? QR::image(*url, 480) : std::nullopt;
  spinner_ = !join;
  if (spinner_) {
    auto* spin = new style::ProgressSpinner;
    col->addStretch(1);
    col->addWidget(spin, 0, Qt::AlignCenter);
    col->addStretch(1);
    return;
  }
  const std::optional<QImage> wifi = payload_ ? QR::image(*payload_, 480) : std::nullopt;
  if (wifi) {
    wifi_ = true;
    auto* row = new style::StyledBox;
    auto* h = row->hbox(12);
    auto step = [&](int n, const QString& label, const QImage& img, PanelText** keep) {
      auto* box = new style::StyledBox;
      auto* v = box->vbox(8);
      auto* text = new PanelText((n == 1 ? QStringLiteral("\u2460 ") : QStringLiteral("\u2461 ")) + label, 13,
                                 FontWeight::heavy, true, Qt::AlignHCenter);
      text->setMaxLines(2);
      if (keep) *keep = text;
      v->addWidget(text);
      v->addWidget(new QRCard(img, 10, 14), 1);
      h->addWidget(box, 1, Qt::AlignTop);
    };
    step(1, "Join Wi-Fi " + qs(m->config().joinWifiSSID), *wifi, &wifiLabel_);
    step(2, "Open Quorvella", *join, nullptr);
    col->addWidget(row, 1);
  } else {
    col->addWidget(new PanelText("Scan to join", 15, FontWeight::heavy, true, Qt::AlignHCenter), 0, Qt::AlignHCenter);
    col->addWidget(new QRCard(*join, 12, 16), 1);
  }
  auto* roomRow = new style::StyledBox;
  auto* rh = roomRow->hbox(8);
  rh->addStretch(1);
  auto* mark = new style::LogoMarkView;
  mark->setFixedSize(30, 24);
  rh->addWidget(mark);
  // The join code is typed by hand: set smaller in a narrow panel, and never cut.
  room_ = new PanelText({}, 18, FontWeight::heavy);
  room_->setShrinkToFit(0.7);
  rh->addWidget(room_);
  rh->addStretch(1);
  col->addWidget(roomRow);
  audience_ = new PanelText({}, 13, FontWeight::semibold, true, Qt::AlignHCenter);
  audience_->setMaxLines(1);
  col->addWidget(audience_, 0, Qt::AlignHCenter);
  refreshTexts();
}

void QRPanelView::refreshTexts() {
  AppModel* m = binding_->model();
  if (!m || !room_ || !audience_) return;
  room_->setText(qs(m->room() ? m->room()->slug : std::string()));
  std::vector<std::string> flags;
  for (const std::string& code : m->roomLangs()) flags.push_back(Lang::flag(code));
  audience_->setText(qs(rules::audienceLine(flags, m->attendees())));
}

QString QRPanelView::roomText() const { return room_ ? room_->text() : QString(); }
QString QRPanelView::audienceText() const { return audience_ ? audience_->text() : QString(); }
QString QRPanelView::wifiLabel() const { return wifiLabel_ ? wifiLabel_->text() : QString(); }

}  // namespace qv::panels

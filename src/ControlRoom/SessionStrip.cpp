#include "ControlRoom/SessionStrip.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <qcoro/qcorotask.h>

#include "App/AppModel.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/ControlRoomText.h"
#include "UI/Panels/QR.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/WidestText.h"

namespace qv::control {

namespace {

// The white tile behind the join code, edged in the hairline colour.
class QRTile : public QLabel {
 public:
  QRTile() {
    setFixedSize(74, 74);
    setAlignment(Qt::AlignCenter);
  }
  double radius = 6;
  QColor edge = Qt::lightGray;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(Qt::white);
    p.setPen(QPen(edge, 1));
    p.drawRoundedRect(r, radius, radius);
    // Sharp modules: no smoothing when the code is scaled into its 64-point square.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!pixmap().isNull()) p.drawPixmap(QRectF(5, 5, 64, 64), pixmap(), pixmap().rect());
  }
};

QCoro::Task<> toggleMic(QPointer<AppModel> model) {
  if (!model) co_return;
  if (model->isTranscribing())
    co_await model->stopTranscription();
  else
    co_await model->startTranscription();
}

// Between the details and the button beside them, or between the two lines.
constexpr int kButtonGap = 16;

}  // namespace

SessionStrip::SessionStrip(QWidget* parent) : SurfaceBackground(true, parent) {
  auto* row = vbox(0);
  // The code and the details, with the least flexible space before the button kept at their end:
  // the button moves below them where the strip is too narrow for all three.
  auto* main = new style::StyledBox;
  auto* mainRow = main->hbox(16);
  mainRow->setContentsMargins(0, 0, 16 + 12 + 16 - kButtonGap, 0);
  auto* tile = new QRTile;
  qr_ = tile;
  mainRow->addWidget(qr_, 0, Qt::AlignVCenter);

  auto* details = new style::StyledBox;
  auto* col = details->vbox(4);
  tag_ = styledText(
      {},
      [](const StyleEnv& e) {
        switch (e.appStyle->id) {
          case AppStyleID::editorial: return e.appStyle->display(24);
          case AppStyleID::studio: return FontSpec::system(16, FontWeight::medium, FontDesign::monospaced);
          default: return FontSpec::system(18, FontWeight::medium, FontDesign::monospaced);
        }
      },
      [](const StyleEnv& e) { return e.color(e.appStyle->ink); });
  conn_ = styledText(
      {},
      [](const StyleEnv& e) {
        return e.appStyle->id == AppStyleID::signal ? e.appStyle->label() : FontSpec::system(smallSize(*e.appStyle));
      },
      [this](const StyleEnv& e) {
        const AppModel* m = binding_ ? binding_->model() : nullptr;
        if (m && m->relayState() == RelayClient::State::connected) return e.color(e.appStyle->positive);
        return warningText(e);
      });
  conn_->setTracking([](const StyleEnv& e) { return e.appStyle->id == AppStyleID::signal ? e.appStyle->labelTracking : 0.0; });
  // The room tag and the connection label go on two lines rather than cut either.
  auto* status = new style::StyledBox;
  new style::BesideOrBelow(tag_, conn_, 8, Qt::AlignVCenter, status);
  col->addWidget(status, 0, Qt::AlignLeft);
  link_ = new IconButton(
      "link", "Copy join link", [](const StyleEnv& e) { return FontSpec::system(smallSize(*e.appStyle)); },
      [](const StyleEnv& e) {
        return e.color(e.appStyle->id == AppStyleID::signal ? e.appStyle->ink : e.appStyle->accent);
      });
  // The link is cut in its middle and the caption at its end: neither widens the strip nor
  // decides whether the button stands beside the details, so a new link or every caption line
  // leaves the strip's layout as it was.
  link_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  col->addWidget(link_);
  caption_ = styledText(
      {}, [](const StyleEnv& e) { return FontSpec::system(smallSize(*e.appStyle)); },
      [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Before the first line its place is kept, so the strip keeps its height when captions start.
  style::keepRoomWhenHidden(caption_);
  col->addWidget(caption_);
  mainRow->addWidget(details, 1);
  mic_ = new style::PillButton("Pause mic", style::PillButton::Kind::secondary, false);
  auto* line = new style::StyledBox;
  new style::BesideOrBelow(main, mic_, kButtonGap, Qt::AlignVCenter, line);
  row->addWidget(line);

  connect(link_, &style::StyledButton::clicked, this, [this] {
    const AppModel* m = binding_->model();
    if (!m || !m->joinURL()) return;
    QClipboard* cb = QGuiApplication::clipboard();
    cb->clear();
    cb->setText(QString::fromStdString(*m->joinURL()));
  });
  connect(mic_, &style::StyledButton::clicked, this, [this] {
    // Decided when the task runs, so two quick clicks stop and start again.
    QMetaObject::invokeMethod(
        this, [m = QPointer<AppModel>(binding_->model())] { toggleMic(m); }, Qt::QueuedConnection);
  });

  binding_ = new ModelBinding(
      this,
      {&AppModel::joinURLChanged, &AppModel::roomChanged, &AppModel::configChanged, &AppModel::relayStateChanged,
       &AppModel::isTranscribingChanged},
      [this] { refresh(); },
      [this](AppModel& m, QObject* r) {
        return connectEach(&m, {&AppModel::linesChanged}, r, [this] { refreshCaption(); });
      });
  restyle();
  refresh();
}

void SessionStrip::restyle() {
  const auto& s = st();
  const int pad = int(std::lround(s.cardPadding));
  layout()->setContentsMargins(pad, pad, pad, pad);
  // The connection label and the button are as wide as the wider of their two texts: a relay
  // that reconnects or a mic that stops never moves the button or the line beside the tag.
  style::holdWidthFor(
      conn_, {QString::fromStdString(connectionLabel(true, s.id)), QString::fromStdString(connectionLabel(false, s.id))});
  const AppModel* m = binding_ ? binding_->model() : nullptr;
  style::holdWidthFor(mic_, {true, false}, !m || m->isTranscribing(), [this](bool on) { showMic(on); });
  auto* tile = static_cast<QRTile*>(qr_);
  tile->radius = s.radiusSmall + 2;
  tile->edge = env().color(s.hairline);
  tile->update();
  refresh();
}

void SessionStrip::refresh() {
  const AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m) return;
  const auto& join = m->joinURL();
  // The code only changes with the link; encode it once per link.
  if (!join) {
    qrFor_.clear();
    qr_->setPixmap({});
    qr_->hide();
  } else if (*join != qrFor_) {
    qrFor_ = *join;
    // A new page (each switch to the Control room makes one) shows the same link's code again.
    static std::string lastJoin;
    static std::optional<QImage> lastCode;
    if (!lastCode || lastJoin != *join) {
      lastJoin = *join;
      lastCode = QR::image(*join, 240).value_or(QImage());
    }
    qr_->setPixmap(lastCode->isNull() ? QPixmap() : QPixmap::fromImage(*lastCode));
    qr_->setVisible(!lastCode->isNull());
  }
  const std::string slug = m->room() ? m->room()->slug : m->config().slug;
  tag_->setText(QString::fromStdString("#" + slug));
  conn_->setText(QString::fromStdString(connectionLabel(m->relayState() == RelayClient::State::connected, st().id)));
  conn_->update();
  link_->setVisible(bool(join));
  if (join) link_->setLabel(QString::fromStdString(*join), Qt::ElideMiddle);
  showMic(m->isTranscribing());
  refreshCaption();
}

void SessionStrip::showMic(bool on) {
  mic_->setText(on ? "Pause mic" : "Resume mic");
  mic_->setSymbol(on ? "pause.fill" : "mic.fill");
  mic_->setToolTip(on ? chordIn("Pause the mic ({} from any app)", "\u2303\u2325\u2318M")
                      : chordIn("Resume the mic ({} from any app)", "\u2303\u2325\u2318M"));
}

void SessionStrip::refreshCaption() {
  const AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m) return;
  const auto& lines = m->lines();
  caption_->setVisible(!lines.empty());
  if (!lines.empty()) caption_->setText(QString::fromStdString(lines.back().text));
}

}  // namespace qv::control

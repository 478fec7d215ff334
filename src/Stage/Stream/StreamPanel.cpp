/*
 * Builds the form once and from then on rewrites it from the stream model. content() creates the
 * widgets and fills the member pointers, so it has to run before the first refresh(). A click
 * changes the model, the model's signals call refresh(), and refresh() reads the settings, status
 * lines and URL back into the labels and buttons. The model is held weakly, so each handler that
 * uses it first checks that it still exists.
 */
#include "Stage/Stream/StreamPanel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Shared/Foundation/QtText.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/Stream/StreamGuide.h"
#include "Stage/Stream/StreamModel.h"
#include "Stage/Stream/StreamPreview.h"
#include "UI/Style/Fields.h"
#include "UI/Style/Page.h"

namespace qv {

namespace {

// Dimmed, wrapping help text, sized relative to the label's own font and never below 6 points: a
// 10 point font with delta -2 gives 8, a 7 point one stays at 6 instead of 5. Plain text format
// keeps characters such as < in a status or layout name from being read as markup.
QLabel* caption(const QString& text, QWidget* parent = nullptr, int delta = -1) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(true);
  l->setForegroundRole(QPalette::PlaceholderText);
  QFont f = l->font();
  f.setPointSizeF(std::max(6.0, f.pointSizeF() + delta));
  l->setFont(f);
  return l;
}

}  // namespace

StreamPanel::StreamPanel(StreamModel& stream, AppModel& model, bool scrolls, QWidget* parent)
    : QWidget(parent), stream_(&stream) {
  setObjectName("streamPanel");
  setMinimumSize(560, 640);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QWidget* column = content(model);
  if (scrolls) {
    auto* scroll = style::bareScrollArea(this);
    scroll->viewport()->setAutoFillBackground(true);
    scroll->setWidget(column);
    outer->addWidget(scroll);
  } else {
    outer->addWidget(column);
  }
  // One slot serves all of these signals because refresh() rewrites everything; it needs no record
  // of which part changed.
  for (auto signal : {&StreamModel::settingsChanged, &StreamModel::keyChanged, &StreamModel::browserChanged,
                      &StreamModel::vcamChanged, &StreamModel::ndiChanged, &StreamModel::audioChanged,
                      &StreamModel::installChanged}) {
    connect(&stream, signal, this, &StreamPanel::refresh);
  }
  connect(&model, &AppModel::joinURLChanged, this, &StreamPanel::refresh);
  refresh();
}

// toggle and status are out-parameters: the box creates the widgets and the caller's members point
// at them afterwards. The status text starts empty and the check box is not connected to anything
// here; refresh() and the bindings at the end of content() do that.
QWidget* StreamPanel::outputBox(const QString& title, const QString& help, QCheckBox*& toggle, StatusRow& status,
                                QWidget* after) {
  auto* box = new QGroupBox;
  auto* col = editorui::groupColumn(box, 8);
  toggle = new QCheckBox(title);
  QFont f = toggle->font();
  f.setBold(true);
  toggle->setFont(f);
  col->addWidget(toggle);
  col->addWidget(caption(help));
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  status.dot = new QLabel;
  status.dot->setFixedSize(8, 8);
  status.text = caption({});
  row->addWidget(status.dot, 0, Qt::AlignTop);
  row->addWidget(status.text, 1);
  col->addLayout(row);
  if (after) col->addWidget(after);
  return box;
}

QWidget* StreamPanel::content(AppModel& model) {
  auto* column = new QWidget;
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(22, 22, 22, 22);
  col->setSpacing(18);

  auto* header = new QVBoxLayout;
  header->setSpacing(4);
  auto* title = new QLabel("Stream output");
  QFont tf = title->font();
  tf.setPointSizeF(tf.pointSizeF() + 5);
  tf.setBold(true);
  title->setFont(tf);
  header->addWidget(title);
  header->addWidget(
      caption("Quorvella is a source for OBS (or any streaming app): OBS does the encoding and streaming.", nullptr, 0));
  col->addLayout(header);

  auto* mode = new QVBoxLayout;
  mode->setSpacing(6);
  auto* segments = new QHBoxLayout;
  segments->setSpacing(0);
  auto* group = new QButtonGroup(this);
  auto segment = [&](const QString& text) {
    auto* b = new QPushButton(text);
    b->setCheckable(true);
    b->setAccessibleDescription("Stream layout");
    group->addButton(b);
    segments->addWidget(b);
    return b;
  };
  fullButton_ = segment("Full canvas");
  overlayButton_ = segment("Transparent overlay");
  segments->addStretch(1);
  // buttonClicked comes from user clicks only, not from setChecked(), so refresh() can set the
  // buttons without writing the settings again.
  connect(group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* b) {
    if (!stream_) return;
    // The settings are copied, changed in one field and handed back whole, which leaves the four
    // output switches as they were.
    auto s = stream_->settings();
    s.mode = b == overlayButton_ ? StreamMode::overlay : StreamMode::full;
    stream_->setSettings(s);
  });
  mode->addLayout(segments);
  modeHelp_ = caption({});
  layoutName_ = caption({});
  mode->addWidget(modeHelp_);
  mode->addWidget(layoutName_);
  col->addLayout(mode);

  col->addWidget(new StreamPreview(*stream_, model, column));

  // Browser source, with its URL row.
  urlBlock_ = new QWidget;
  auto* urlCol = new QVBoxLayout(urlBlock_);
  urlCol->setContentsMargins(0, 0, 0, 0);
  auto* urlRow = new QHBoxLayout;
  url_ = new QLabel;
  url_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  url_->setFont(QFont("monospace", std::max(6, font().pointSize() - 1)));
  url_->setMinimumWidth(120);
  // With the Ignored policy the URL's length doesn't count towards the width, so a long link is
  // cut off at the label's edge instead of widening the window. Copy URL still takes the full link
  // from the model.
  url_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  copy_ = new QPushButton("Copy URL");
  auto* newKey = new QPushButton("New key");
  newKey->setToolTip("Makes a new private URL. Browser sources using the old one stop updating.");
  urlRow->addWidget(url_, 1);
  urlRow->addWidget(copy_);
  urlRow->addWidget(newKey);
  urlCol->addLayout(urlRow);
  privacy_ = caption({}, nullptr, -2);
  urlCol->addWidget(privacy_);
  connect(copy_, &QPushButton::clicked, this, &StreamPanel::copyURL);
  connect(newKey, &QPushButton::clicked, this, [this] {
    if (stream_) stream_->newKey();
  });
  col->addWidget(outputBox("Browser source",
                           "A web page OBS renders itself (Sources \u2192 Browser). Sharpest text, true transparency, "
                           "works with OBS on any machine that can reach the relay.",
                           browser_, browserStatus_, urlBlock_));

  auto* installBlock = new QWidget;
  auto* installCol = new QVBoxLayout(installBlock);
  installCol->setContentsMargins(0, 0, 0, 0);
  installSummary_ = caption({}, nullptr, -2);
  install_ = new QPushButton("Install virtual camera");
  installCol->addWidget(installSummary_);
  installCol->addWidget(install_, 0, Qt::AlignLeft);
  connect(install_, &QPushButton::clicked, this, [this] {
    if (stream_) stream_->installCamera();
  });
  col->addWidget(outputBox("Virtual camera",
                           "Shows up as the camera \u201CQuorvella Stage\u201D in OBS, Zoom, Meet and Teams. Cameras are "
                           "opaque, so overlay mode arrives on black.",
                           vcam_, vcamStatus_, installBlock));
  col->addWidget(outputBox("NDI\u00AE",
                           "For OBS on another machine on the same network (DistroAV plugin) and pro video gear. Needs "
                           "the free NDI Tools on this computer.",
                           ndi_, ndiStatus_, caption("NDI\u00AE is a registered trademark of Vizrt NDI AB.", nullptr, -2)));
  col->addWidget(outputBox("Program audio",
                           "Adds your mic to stage recordings and NDI. In OBS, a browser source has no sound: add your "
                           "mic in OBS directly.",
                           audio_, audioStatus_));
  // These have to follow the outputBox() calls, which assign the four pointers. refresh() doesn't
  // touch the check boxes, so this is their only tie to the settings.
  style::bindSettingsFlag(browser_, *stream_, &StreamModel::Settings::browser);
  style::bindSettingsFlag(vcam_, *stream_, &StreamModel::Settings::virtualCamera);
  style::bindSettingsFlag(ndi_, *stream_, &StreamModel::Settings::ndi);
  style::bindSettingsFlag(audio_, *stream_, &StreamModel::Settings::programAudio);

  auto* guide = new QPushButton("Open OBS setup guide");
  guide->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
  connect(guide, &QPushButton::clicked, this, [this] {
    if (!stream_) return;
    // window() is asked at the click, when the panel already sits in its final window. open()
    // returns at once, so the dialog must outlive this handler; it deletes itself on close, and
    // guide_, a QPointer, then turns null by itself.
    auto* dialog = new StreamGuide(*stream_, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    guide_ = dialog;
    dialog->open();
  });
  col->addWidget(guide, 0, Qt::AlignLeft);
  col->addStretch(1);
  return column;
}

// The camera device can appear or vanish outside the application, so its install state is looked
// up again each time the panel is shown.
void StreamPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stream_) stream_->refreshInstall();
}

// Can be called at any time and any number of times after content(): it only reads the model and
// writes widgets.
void StreamPanel::refresh() {
  if (!stream_) return;
  const auto& s = stream_->settings();
  const bool overlay = s.mode == StreamMode::overlay;
  // The buttons form an exclusive group, in which the checked button can't be unchecked directly.
  // Switching to overlay, the first call is ignored and the second one checks overlay and thereby
  // releases full; switching back, the first call does both and the second changes nothing.
  fullButton_->setChecked(!overlay);
  overlayButton_->setChecked(overlay);
  modeHelp_->setText(overlay ? "Only captions, questions and polls, on a transparent background. Put it above your own "
                               "scene in OBS."
                             : "The whole stage picture: background, slide, captions, questions, camera. Use it as "
                               "your scene.");
  const auto layout = stream_->currentLayout();
  // Without a stream layout the line is hidden, so its old text can stay.
  layoutName_->setVisible(layout.has_value());
  if (layout) layoutName_->setText("Layout: " + qs(layout->name));

  // Green for working, grey for off or failing; the text beside the dot tells those two apart.
  auto status = [](StatusRow& row, bool ok, const std::string& text) {
    row.dot->setStyleSheet(ok ? "background:#34c759;border-radius:4px;" : "background:rgba(128,128,128,0.5);border-radius:4px;");
    row.text->setText(qs(text));
  };
  status(browserStatus_, stream_->browserOK(), stream_->browserStatus());
  status(vcamStatus_, stream_->vcamOK(), stream_->vcamStatus());
  status(ndiStatus_, stream_->ndiOK(), stream_->ndiStatus());
  // The model keeps no health flag for the audio, so it is derived: the switch is on and a mixer
  // exists.
  status(audioStatus_, s.programAudio && stream_->mixer(), stream_->audioStatus());

  const auto link = stream_->browserURL();
  // Without a link the whole block goes, including the Copy URL and New key buttons and the
  // privacy note.
  urlBlock_->setVisible(link.has_value());
  if (link) url_->setText(qs(*link));
  privacy_->setText(stream_->hasFixedKey()
                        ? "Keep this URL private: anyone with it can show your stage overlay."
                        : "Keep this URL private: anyone with it can show your stage overlay. The key changes every "
                          "session.");
  copy_->setText(copied_ ? "Copied" : "Copy URL");
  installSummary_->setText(qs(stream_->installSummary()));
  install_->setEnabled(stream_->canInstallCamera());
}

void StreamPanel::copyURL() {
  if (!stream_) return;
  const auto link = stream_->browserURL();
  // The link can be gone between the last refresh and the click; the clipboard then keeps its
  // content.
  if (!link) return;
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(qs(*link));
  copied_ = true;
  refresh();
  // The panel is the timer's context object, so the callback is dropped if the panel is destroyed
  // within the 1.5 seconds.
  QTimer::singleShot(1500, this, [this] {
    copied_ = false;
    refresh();
  });
}

}  // namespace qv

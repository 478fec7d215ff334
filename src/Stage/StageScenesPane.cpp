/*
 * Builds the scene settings widgets once, then keeps them in step with the open show. A user's
 * change runs a handler that hands the designer a small function editing the show; the
 * controller's showChanged then brings ScenesPane::refresh, which writes the show's values back
 * into the widgets and passes on to the end-screen editor. The widgets therefore hold no settings
 * of their own. Because refresh writes into widgets that also report changes, it goes through the
 * small setters below, which skip equal values and, for buttons and spin boxes, silence signals.
 * Thumbnails pull a new preview frame from the pane each time they paint.
 */
#include "Stage/StageScenesPane.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Recap/Email/RecapEmailSettings.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Stage/StagePresets.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/StageImages.h"
#include "Stage/StageSceneRules.h"
#include "Stage/StageSceneViews.h"
#include "UI/Style/StyleQt.h"

namespace qv {

namespace S = SceneRules;
using style::stdstr;

namespace {

// Plain text keeps Qt from reading a cue's detail or other passed text as markup. The label has no
// parent until the caller puts it in a layout, which must happen for it to be owned.
QLabel* note(const QString& text) {
  auto* l = new QLabel;
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(true);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

// Button text treats a single & as the mark of a shortcut letter, so "Q&A" must become "Q&&A" to
// show its ampersand.
QString literalStageScenesPane(const std::string& text) { return qs(text).replace(QLatin1Char('&'), QLatin1String("&&")); }

// The comparison is what lets someone type: setText moves the cursor to the end, so writing back
// the text just typed would make it jump on every key. Signals stay on, so a real change also runs
// the field's textChanged handler, which then writes the value the show already has.
void setField(QLineEdit* field, const std::string& value) {
  const QString v = qs(value);
  if (field->text() != v) field->setText(v);
}

// Handlers in this pane listen to clicked, which setChecked does not emit; the blocker also
// silences toggled.
void setChecked(QAbstractButton* b, bool on) {
  if (b->isChecked() == on) return;
  QSignalBlocker block(b);
  b->setChecked(on);
}

// Unlike clicked, valueChanged fires for values set by code too. Without the blocker a refresh
// would write an edit: a stored count of 12, shown clamped as 10, would be changed to 10 merely by
// being displayed.
void setValue(QSpinBox* box, int v) {
  if (box->value() == v) return;
  QSignalBlocker block(box);
  box->setValue(v);
}

// Auto-exclusive buttons act as one choice among the buttons sharing a parent, so each set needs a
// parent without other auto-exclusive buttons.
QPushButton* segment(const QString& text) {
  auto* b = new QPushButton(text);
  b->setCheckable(true);
  b->setAutoExclusive(true);
  return b;
}

// The title follows the same ampersand rule as button text. Callers cast the box's layout to
// QVBoxLayout, so groupColumn has to install exactly that kind.
QGroupBox* group(const QString& title) {
  auto* g = new QGroupBox(title);
  editorui::groupColumn(g, 10);
  return g;
}

// The settings in effect: the open show's, else the defaults.
StageScenesConfig scenesOf(const StageController& stage) {
  // Returned by value, since without an open show there is no stored object to refer to.
  return stage.show() ? stage.show()->scenes : StageScenesConfig{};
}

// Gives copies, in the show's order, of the rules that came from the preset; changing one needs an
// edit by its id. An empty result means the cue isn't installed or no show is open. A preset may
// own several rules.
std::vector<StageRule> installed(const StageController& stage, const std::string& preset) {
  std::vector<StageRule> out;
  if (!stage.show()) return out;
  for (const auto& r : stage.show()->rules) {
    if (r.preset == preset) out.push_back(r);
  }
  return out;
}

}  // namespace

// ---- End-screen editor ----

EndScreenEditor::EndScreenEditor(ShowDesigner& designer, QWidget* parent) : QWidget(parent), designer_(designer) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* box = group("End screen");
  outer->addWidget(box);
  auto* col = static_cast<QVBoxLayout*>(box->layout());

  auto* modeRow = new QHBoxLayout;
  modeRow->addWidget(new QLabel("Screen"));
  designed_ = segment("Designed");
  image_ = segment("My image");
  modeRow->addWidget(designed_);
  modeRow->addWidget(image_);
  modeRow->addStretch(1);
  col->addLayout(modeRow);
  // Using clicked means that only a user's press, or a call to click(), edits the show; refresh
  // can set the checked state without causing an edit.
  connect(designed_, &QPushButton::clicked, this, [this] {
    editEnd("Edit End Screen", [](EndScreen& e) { e.mode = EndScreen::Mode::designed; });
  });
  connect(image_, &QPushButton::clicked, this, [this] {
    editEnd("Edit End Screen", [](EndScreen& e) { e.mode = EndScreen::Mode::image; });
  });

  imageBox_ = new QWidget;
  auto* ib = new QVBoxLayout(imageBox_);
  ib->setContentsMargins(0, 0, 0, 0);
  ib->setSpacing(10);
  auto* fileRow = new QHBoxLayout;
  imageName_ = note({});
  choose_ = new QPushButton("Choose…");
  removeImage_ = new QPushButton("Remove");
  fit_ = segment("Fit");
  fill_ = segment("Fill");
  // Gives Fit and Fill a parent of their own, so their exclusive choice stays between the two.
  auto* fitGroup = new QWidget;
  auto* fg = new QHBoxLayout(fitGroup);
  fg->setContentsMargins(0, 0, 0, 0);
  fg->addWidget(fit_);
  fg->addWidget(fill_);
  fileRow->addWidget(imageName_);
  fileRow->addWidget(choose_);
  fileRow->addWidget(removeImage_);
  fileRow->addStretch(1);
  fileRow->addWidget(fitGroup);
  ib->addLayout(fileRow);
  overImage_ = new QCheckBox("Show the links' QR codes over the image");
  ib->addWidget(overImage_);
  ib->addWidget(note("A 16:9 image (1920×1080 or larger) fills the program. Without an image, the designed screen shows."));
  col->addWidget(imageBox_);
  connect(choose_, &QPushButton::clicked, this, [this] { designer_.chooseEndImage(); });
  // Clears only the path. The mode stays on image, so the image controls remain visible and the
  // name turns to "No image yet".
  connect(removeImage_, &QPushButton::clicked, this, [this] {
    designer_.edit("Edit Scene", [](StageShow& s) { s.scenes.end.imagePath.reset(); });
  });
  connect(fit_, &QPushButton::clicked, this, [this] {
    editEnd("Edit End Screen", [](EndScreen& e) { e.imageFit = ElementStyle::Fit::fit; });
  });
  connect(fill_, &QPushButton::clicked, this, [this] {
    editEnd("Edit End Screen", [](EndScreen& e) { e.imageFit = ElementStyle::Fit::fill; });
  });
  connect(overImage_, &QCheckBox::clicked, this, [this](bool on) {
    editEnd("Edit End Screen", [on](EndScreen& e) { e.linksOverImage = on; });
  });

  designedBox_ = new QWidget;
  auto* form = new QFormLayout(designedBox_);
  form->setContentsMargins(0, 0, 0, 0);
  title_ = new QLineEdit;
  title_->setPlaceholderText("Thank you!");
  subtitle_ = new QLineEdit;
  subtitle_->setPlaceholderText("Talk title · presenter");
  form->addRow("Title", title_);
  form->addRow("Subtitle", subtitle_);
  col->addWidget(designedBox_);
  // Every change a field shows is kept, typed or set through the accessibility interface; the
  // show's own text shown again is no edit (the designer writes nothing for an unchanged show).
  connect(title_, &QLineEdit::textChanged, this, [this](const QString& t) {
    editEnd("Edit End Screen", [v = stdstr(t)](EndScreen& e) { e.title = v; });
  });
  connect(subtitle_, &QLineEdit::textChanged, this, [this](const QString& t) {
    editEnd("Edit End Screen", [v = stdstr(t)](EndScreen& e) { e.subtitle = v; });
  });

  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  col->addWidget(rule);
  auto* linksRow = new QHBoxLayout;
  auto* links = new QLabel("Links");
  QFont f = links->font();
  f.setWeight(QFont::DemiBold);
  links->setFont(f);
  linksRow->addWidget(links);
  linksRow->addWidget(note("Up to 4 show on stage, each with its QR code."), 1);
  add_ = new QToolButton;
  add_->setText("Add link");
  add_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(add_);
  for (const auto& k : S::linkKinds()) {
    QAction* a = menu->addAction(qs(k.label));
    a->setObjectName(qs("add." + k.label));
    // The handler runs long after the loop has ended, so it captures its own copy of the kind
    // instead of the loop's reference.
    const EndLink::Kind kind = k.kind;
    connect(a, &QAction::triggered, this, [this, kind] { addLink(kind); });
  }
  add_->setMenu(menu);
  linksRow->addWidget(add_);
  col->addLayout(linksRow);
  noLinks_ = note("No links yet. Add your WhatsApp group, newsletter signup, website or socials.");
  col->addWidget(noLinks_);
  rowsBox_ = new QVBoxLayout;
  rowsBox_->setSpacing(6);
  col->addLayout(rowsBox_);
  inRecap_ = new QCheckBox("Also list the links in the attendee recap");
  col->addWidget(inRecap_);
  connect(inRecap_, &QCheckBox::clicked, this, [this](bool on) {
    editEnd("Edit End Screen", [on](EndScreen& e) { e.inRecap = on; });
  });
  // Has to come last: it touches the widgets made above, whose pointers have no value until then.
  refresh();
}

// The inner function holds `change` by reference, so this relies on the designer running it before
// edit returns. The same goes for editLink and editScenes.
void EndScreenEditor::editEnd(const std::string& action, const std::function<void(EndScreen&)>& change) {
  designer_.edit(action, [&](StageShow& s) { change(s.scenes.end); });
}

// Looks the link up by id when the edit runs, not by row position, so a row older than the list
// can't change its neighbour. If the link is gone, the show is left as it was.
void EndScreenEditor::editLink(const Uuid& id, const std::function<void(EndLink&)>& change) {
  designer_.edit("Edit Link", [&](StageShow& s) {
    auto& links = s.scenes.end.links;
    auto it = std::find_if(links.begin(), links.end(), [&](const EndLink& l) { return l.id == id; });
    if (it != links.end()) change(*it);
  });
}

// The link is complete before the edit starts, so the edit only appends it. Its new id makes the
// next refresh see a different id list and build a row for it.
void EndScreenEditor::addLink(EndLink::Kind kind) {
  std::optional<std::string> listmonk;
  const auto settings = RecapEmailSettings::load();
  // The listmonk address is offered for the suggestion only while listmonk is the chosen
  // newsletter channel; otherwise the optional stays empty.
  if (settings.newsletter == NewsletterChannel::listmonk) listmonk = settings.listmonkURL;
  EndLink link;
  link.id = Uuid::random();
  link.kind = kind;
  link.url = S::suggestedURL(kind, listmonk);
  link.qr = true;
  designer_.edit("Add Link", [&](StageShow& s) { s.scenes.end.links.push_back(link); });
}

// Makes rows with their handlers but without the links' values; refresh fills them straight
// afterwards.
void EndScreenEditor::rebuildRows(const EndScreen& end) {
  while (QLayoutItem* item = rowsBox_->takeAt(0)) {
    // Deletion is put off because a row's own Remove click can lead here through the refresh, and
    // destroying a button while it is still emitting its signal would crash. takeAt hands over the
    // layout item, which is separate from the widget and is deleted at once.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The rows hold plain pointers to the widgets just given up, so both lists are emptied together
  // and refilled in step.
  rows_.clear();
  rowIDs_.clear();
  for (const auto& l : end.links) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    // The order follows LinkRow's fields; of the two line edits the first is the label, the second
    // the address. Adding them to the row's layout makes them children of `w`, so deleting `w`
    // takes them all.
    LinkRow row{l.id, new QComboBox, new QLineEdit, new QLineEdit, new QLabel("⚠"), new QCheckBox("QR"), new QToolButton};
    // The kind travels as item data, so the order in the list need not match the enum's values.
    for (const auto& k : S::linkKinds()) row.kind->addItem(qs(k.label), static_cast<int>(k.kind));
    row.label->setFixedWidth(200);
    row.url->setPlaceholderText("https://…");
    row.label->setAccessibleName("Link label");
    row.url->setAccessibleName("Link address");
    row.warning->setToolTip("Use a full https:// link.");
    QPalette p = row.warning->palette();
    p.setColor(QPalette::WindowText, QColor(255, 149, 0));
    row.warning->setPalette(p);
    row.remove->setText("Remove");
    row.remove->setToolTip("Remove the link");
    row.remove->setAutoRaise(true);
    h->addWidget(row.kind);
    h->addWidget(row.label);
    h->addWidget(row.url, 1);
    h->addWidget(row.warning);
    h->addWidget(row.qr);
    h->addWidget(row.remove);
    // Copied for the handlers: `l` belongs to the caller's EndScreen, which is gone by the time a
    // signal arrives.
    const Uuid id = l.id;
    // activated comes only from a user's choice, so refresh setting the index causes no edit.
    connect(row.kind, &QComboBox::activated, this, [this, id, box = row.kind](int index) {
      const auto kind = static_cast<EndLink::Kind>(box->itemData(index).toInt());
      editLink(id, [kind](EndLink& e) { e.kind = kind; });
    });
    connect(row.label, &QLineEdit::textChanged, this, [this, id](const QString& t) {
      editLink(id, [v = stdstr(t)](EndLink& e) { e.label = v; });
    });
    connect(row.url, &QLineEdit::textChanged, this, [this, id](const QString& t) {
      editLink(id, [v = stdstr(t)](EndLink& e) { e.url = v; });
    });
    connect(row.qr, &QCheckBox::clicked, this, [this, id](bool on) { editLink(id, [on](EndLink& e) { e.qr = on; }); });
    connect(row.remove, &QToolButton::clicked, this, [this, id] {
      designer_.edit("Remove Link", [&](StageShow& s) {
        auto& links = s.scenes.end.links;
        links.erase(std::remove_if(links.begin(), links.end(), [&](const EndLink& e) { return e.id == id; }), links.end());
      });
    });
    rowsBox_->addWidget(w);
    rows_.push_back(row);
    rowIDs_.push_back(l.id);
  }
}

void EndScreenEditor::refresh() {
  const auto& stage = designer_.stage();
  // A copy, not a reference into the show, because setField below can run edit handlers while this
  // function is still reading the values.
  const EndScreen end = scenesOf(stage).end;
  const bool image = end.mode == EndScreen::Mode::image;
  // Qt refuses to uncheck the checked button of an exclusive set. Going from designed to image,
  // the first call changes nothing and the second, by checking the image button, releases the
  // other.
  setChecked(designed_, !image);
  setChecked(image_, image);
  imageBox_->setVisible(image);
  designedBox_->setVisible(!image);
  imageName_->setText(end.imagePath ? qs(std::filesystem::path(*end.imagePath).filename().string())
                                    : QStringLiteral("No image yet"));
  removeImage_->setVisible(end.imagePath.has_value());
  // Any fit other than fill shows as Fit, so one of the two is always checked.
  setChecked(fit_, end.imageFit != ElementStyle::Fit::fill);
  setChecked(fill_, end.imageFit == ElementStyle::Fit::fill);
  setChecked(overImage_, end.linksOverImage);
  setField(title_, end.title);
  setField(subtitle_, end.subtitle);
  setChecked(inRecap_, end.inRecap);
  noLinks_->setVisible(end.links.empty());

  // Rows are rebuilt only when the ids or their order differ. With links A and B, typing in A's
  // label leaves the ids equal and keeps the widgets, focus and cursor; adding C, removing A or
  // swapping the two builds new rows.
  std::vector<Uuid> ids;
  for (const auto& l : end.links) ids.push_back(l.id);
  if (ids != rowIDs_) rebuildRows(end);
  for (std::size_t i = 0; i < rows_.size() && i < end.links.size(); ++i) {
    const EndLink& l = end.links[i];
    auto& row = rows_[i];
    // findData gives -1 for a kind that isn't in the list, and the box then shows no selection.
    const int at = row.kind->findData(static_cast<int>(l.kind));
    if (row.kind->currentIndex() != at) {
      QSignalBlocker block(row.kind);
      row.kind->setCurrentIndex(at);
    }
    row.label->setPlaceholderText(qs(S::linkKind(l.kind).placeholder));
    setField(row.label, l.label);
    setField(row.url, l.url);
    row.warning->setVisible(S::warnsLink(l));
    setChecked(row.qr, l.qr);
  }
}

// ---- Scene thumbnails ----

class ScenesPane::Thumbnail : public QWidget {
 public:
  // Holds no frame itself, only the pane it asks at paint time, so a call to update() is enough to
  // show new settings. The pane has to outlive it, which it does as its ancestor.
  Thumbnail(const ScenesPane& pane, StageScene scene) : pane_(pane), scene_(scene) {
    setMinimumSize(160, 90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return w * 9 / 16; }
  QSize sizeHint() const override { return {320, 180}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The largest 16:9 box that fits, from the top left corner. A 320×200 widget gives 320×180; a
    // 320×90 one is limited by height and gives 160×90.
    const double w = std::min<double>(width(), height() * 16.0 / 9.0);
    const QRectF box(0, 0, w, w * 9 / 16);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    // Set before the scaling, so the corner radius is 6 widget units and not 6 canvas units.
    p.setClipPath(shape);
    // The scene is laid out on a 1920×1080 canvas whatever the thumbnail's size, so its
    // proportions match at any width; a box 320 wide scales by 1/6.
    p.scale(w / 1920.0, w / 1920.0);
    StageScenes::sceneView(p, scene_, pane_.previewFrame(), {1920, 1080}, SafeArea::uniform(0.05));
    // Back to widget units for the border, or its pen would shrink with the scene. The half-unit
    // inset centres the one-unit line inside the box's edge.
    p.resetTransform();
    p.setClipping(false);
    QColor edge = palette().color(QPalette::PlaceholderText);
    edge.setAlphaF(0.3);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }

 private:
  const ScenesPane& pane_;
  StageScene scene_;
};

// ---- Scenes tab ----

ScenesPane::ScenesPane(StageController& stage, QWidget* parent)
    : QWidget(parent), own_(std::make_unique<ShowDesigner>(stage)), designer_(*own_) {
  // own_ is declared before designer_ and so is built first; swapping the two members would bind
  // the reference before the designer exists.
  build();
}

// own_ stays null here, so the caller's designer must outlive the pane.
ScenesPane::ScenesPane(ShowDesigner& designer, QWidget* parent) : QWidget(parent), designer_(designer) { build(); }

// Defined here because destroying own_ needs the full ShowDesigner type, which the header only
// declares.
ScenesPane::~ScenesPane() = default;

void ScenesPane::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  // 860 for the content plus the 24 margin on each side.
  content->setMaximumWidth(860 + 48);
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->addStretch(1);
  // The large stretch gives the content nearly all the width until it reaches its maximum; beyond
  // that the two side stretches share the rest and keep it centred.
  centre->addWidget(content, 100);
  centre->addStretch(1);
  scroll->setWidget(holder);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(18);

  auto* title = new QLabel("Scenes");
  QFont tf = title->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.5);
  tf.setWeight(QFont::DemiBold);
  title->setFont(tf);
  col->addWidget(title);
  col->addWidget(note("Full-screen pictures the program switches to: a big join QR, the Q&A wall and the end screen. "
                      "Switch them from the control desk (1 Slides · 2 QR · 3 Q&A · 4 End) or let cues do it. Back (←) "
                      "always returns to the slides."));

  auto* thumbs = new QHBoxLayout;
  thumbs->setSpacing(14);
  struct Scene {
    StageScene scene;
    const char* name;
    const char* key;
  };
  for (const Scene& s : {Scene{StageScene::join, "Join QR", "2"}, Scene{StageScene::qa, "Q&A", "3"},
                         Scene{StageScene::end, "End", "4"}}) {
    auto* c = new QVBoxLayout;
    c->setSpacing(6);
    auto* t = new Thumbnail(*this, s.scene);
    t->setAccessibleName(QString::fromUtf8(s.name) + " scene preview");
    thumbs_.push_back(t);
    c->addWidget(t);
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(QString::fromUtf8(s.name) + " · " + s.key);
    c->addWidget(l);
    thumbs->addLayout(c, 1);
  }
  col->addLayout(thumbs);

  // Cues.
  auto* cues = group("Cues");
  auto* cc = static_cast<QVBoxLayout*>(cues->layout());
  cc->setSpacing(0);
  // Rows follow the preset list's order; sceneCues only decides which presets appear.
  for (const auto& p : StagePresets::all()) {
    if (std::find(S::sceneCues().begin(), S::sceneCues().end(), p.id) == S::sceneCues().end()) continue;
    if (!cues_.empty()) {
      auto* line = new QFrame;
      line->setFrameShape(QFrame::HLine);
      cc->addWidget(line);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    CueRow cue{p.id, new QCheckBox(literalStageScenesPane(p.title)), note(qs(p.detail)), nullptr};
    cue.toggle->setObjectName(qs("cue." + p.id));
    texts->addWidget(cue.toggle);
    texts->addWidget(cue.detail);
    row->addLayout(texts, 1);
    const std::string id = p.id;
    connect(cue.toggle, &QCheckBox::clicked, this, [this, id](bool on) { switchCue(id, on); });
    if (p.id == "qr-10min") {
      cue.minutes = new QSpinBox;
      // The range is set before the handler is connected: it lifts the box's initial 0 to 1, which
      // would otherwise count as a change. The question count below is set up in the same order.
      cue.minutes->setRange(1, 120);
      cue.minutes->setSuffix(" min");
      connect(cue.minutes, &QSpinBox::valueChanged, this, [this](int m) {
        // Edits the first installed rule only, and does nothing when the cue has none. The box
        // counts minutes and the trigger seconds, so 15 is stored as 900.
        const auto rules = installed(designer_.stage(), "qr-10min");
        if (rules.empty()) return;
        designer_.editRule(rules.front().id, [m](StageRule& r) {
          r.trigger.value = RuleTrigger::LiveElapsedAtLeast{static_cast<std::int64_t>(m) * 60};
        });
      });
      row->addWidget(cue.minutes);
    }
    cc->addLayout(row);
    cues_.push_back(cue);
  }
  auto* more = note("More cues (time since going live, time into a segment, Next on a scene, show a scene) are in Rules.");
  more->setContentsMargins(0, 6, 0, 6);
  cc->addWidget(more);
  col->addWidget(cues);

  // Join QR.
  auto* join = group("Join QR");
  auto* jf = new QFormLayout;
  headline_ = new QLineEdit;
  headline_->setObjectName("headline");
  headline_->setPlaceholderText("Join for live translation");
  jf->addRow("Headline", headline_);
  static_cast<QVBoxLayout*>(join->layout())->addLayout(jf);
  join->layout()->addWidget(note("Under it: the link and the languages the room can read (from Live › Languages)."));
  col->addWidget(join);
  connect(headline_, &QLineEdit::textChanged, this, [this](const QString& t) {
    editScenes([v = stdstr(t)](StageScenesConfig& s) { s.joinHeadline = v; });
  });

  // Q&A wall.
  auto* wall = group("Q&&A wall");
  auto* wf = new QFormLayout;
  wallTitle_ = new QLineEdit;
  wallTitle_->setPlaceholderText("Questions");
  wf->addRow("Title", wallTitle_);
  static_cast<QVBoxLayout*>(wall->layout())->addLayout(wf);
  auto* countRow = new QHBoxLayout;
  countLabel_ = new QLabel;
  count_ = new QSpinBox;
  count_->setRange(1, 10);
  countRow->addWidget(countLabel_);
  countRow->addWidget(count_);
  countRow->addStretch(1);
  static_cast<QVBoxLayout*>(wall->layout())->addLayout(countRow);
  showsJoin_ = new QCheckBox("Show the join QR in the corner (“Ask from your phone”)");
  wall->layout()->addWidget(showsJoin_);
  wall->layout()->addWidget(note("Questions show in the stage language once they're translated; answered ones leave the wall."));
  col->addWidget(wall);
  connect(wallTitle_, &QLineEdit::textChanged, this, [this](const QString& t) {
    editScenes([v = stdstr(t)](StageScenesConfig& s) { s.qaTitle = v; });
  });
  connect(count_, &QSpinBox::valueChanged, this, [this](int n) {
    editScenes([n](StageScenesConfig& s) { s.qaCount = n; });
  });
  connect(showsJoin_, &QCheckBox::clicked, this, [this](bool on) {
    editScenes([on](StageScenesConfig& s) { s.qaShowsJoin = on; });
  });

  end_ = new EndScreenEditor(designer_);
  col->addWidget(end_);
  col->addStretch(1);

  // Connected only once the widgets exist, so no signal can refresh a half-built pane. The direct
  // call after it shows the state the show already has, for which no signal will come.
  connect(&designer_.stage(), &StageController::showChanged, this, &ScenesPane::refresh);
  refresh();
}

void ScenesPane::editScenes(const std::function<void(StageScenesConfig&)>& change) {
  designer_.edit("Edit Scene", [&](StageShow& s) { change(s.scenes); });
}

// An installed cue is only switched, so unticking keeps its rules, disabled, along with their
// minutes. A cue that isn't installed has its rules added in one edit, set to the asked state. An
// id that matches no preset changes nothing.
void ScenesPane::switchCue(const std::string& id, bool on) {
  StageController& stage = designer_.stage();
  if (!installed(stage, id).empty()) {
    stage.setPreset(id, on);
    return;
  }
  for (const auto& p : StagePresets::all()) {
    if (p.id != id) continue;
    designer_.edit("Edit", [&](StageShow& s) {
      // Each rule is taken by value, so enabling it alters the show's copy and not the preset. Its
      // preset field must hold the cue's id, as installed() finds it by that from then on.
      for (StageRule r : p.rules) {
        r.enabled = on;
        s.rules.push_back(r);
      }
    });
  }
}

void ScenesPane::refresh() {
  const StageController& stage = designer_.stage();
  const StageScenesConfig scenes = scenesOf(stage);
  for (auto* t : thumbs_) t->update();
  for (auto& cue : cues_) {
    const auto rules = installed(stage, cue.id);
    // Only the QR cue has a time that varies; the others pass 10 to the title and detail
    // functions.
    const std::int64_t n = cue.id == "qr-10min" ? S::qrMinutes(rules) : 10;
    for (const auto& p : StagePresets::all()) {
      if (p.id != cue.id) continue;
      cue.toggle->setText(literalStageScenesPane(S::cueTitle(p.id, p.title, n)));
      cue.detail->setText(qs(S::cueDetail(p.detail, n)));
    }
    // A cue shows as on if at least one of its rules is enabled, even when another is off. With no
    // rules installed the test is false and the box is unticked.
    setChecked(cue.toggle, std::any_of(rules.begin(), rules.end(), [](const StageRule& r) { return r.enabled; }));
    if (cue.minutes) {
      // Without an installed rule there is nowhere to store the minutes, so the box is hidden.
      cue.minutes->setVisible(!rules.empty());
      setValue(cue.minutes, static_cast<int>(n));
    }
  }
  setField(headline_, scenes.joinHeadline);
  setField(wallTitle_, scenes.qaTitle);
  // Clamped to the spin box's range while still 64-bit, before the narrowing to int. The label
  // under it takes the stored number unclamped: for 12 the box shows 10 and the label 12.
  setValue(count_, static_cast<int>(std::clamp<std::int64_t>(scenes.qaCount, 1, 10)));
  countLabel_->setText("Questions after the pinned one: " + QString::number(scenes.qaCount));
  setChecked(showsJoin_, scenes.qaShowsJoin);
  end_->refresh();
}

// Starts from the designer's preview frame and fills gaps so that the thumbnails have something to
// show. Called on each thumbnail paint, it changes only its own copy of the frame.
StageFrame ScenesPane::previewFrame() const {
  StageFrame f = designer_.previewFrame();
  f.runtime.blurb.reset();
  // Sample languages stand in when the room has none, so the join scene's language list isn't
  // empty in the preview.
  if (f.inputs.roomLanguages.empty()) f.inputs.roomLanguages = {"en", "es", "de", "th"};
  // An existing code is kept. Without a join address none is made, and the scene draws its
  // placeholder symbol.
  if (!f.qr && f.inputs.joinURL) f.qr = StageImages::qr(*f.inputs.joinURL, 1024);
  const StageController& stage = designer_.stage();
  // The path is resolved against the show's folder, so without a folder the frame keeps whatever
  // end image the designer gave it.
  if (const auto& path = f.show->scenes.end.imagePath; path && stage.showFolder()) {
    f.endImage = StageImages::load(stage.resolveShowPath(*path), 1600);
  }
  return f;
}

}  // namespace qv

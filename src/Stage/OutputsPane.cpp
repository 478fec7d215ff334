/*
 * Turns the show's outputs into cards of controls, and each control's change into an edit of the
 * show through the ShowDesigner. buildBody() reads the current show and has card() build one group
 * box per output. The handlers keep the output's id rather than a reference, and set() looks that
 * id up again inside the edit, so a card still works after the list has been reordered. Removing
 * an output and choosing its layout call the designer directly.
 */
#include "Stage/OutputsPane.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "Stage/StageEditorView/EditorTexts.h"
#include "Stage/SegmentedButtons.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/StageOutputs.h"
#include "Stage/StagePaneTexts.h"

namespace qv {

using namespace editorui;

namespace {

using Kind = StageOutputConfig::Kind;

}  // namespace

OutputsPane::OutputsPane(ShowDesigner& designer, QWidget* parent) : ShowPane(designer, "outputsPane", parent) {
  // A card's status is a fixed note made while building, so a new status shows up only through a
  // rebuild.
  connect(&designer.stage(), &StageController::outputStatusChanged, this, [this] { scheduleRebuild(); });
  // Done here because virtual calls made during the base constructor wouldn't reach this class's
  // buildBody().
  rebuild();
}

void OutputsPane::add(Kind kind) {
  if (!designer_) return;
  designer_->edit("Edit", [kind](StageShow& s) { s.outputs.push_back(PaneTexts::newOutput(kind, s.outputs)); });
}

// Applies the change to the output with this id. If it has been removed in the meantime, the loop
// finds nothing and the show's data stays as it was.
void OutputsPane::set(const Uuid& id, const std::function<void(StageOutputConfig&)>& change) {
  if (!designer_) return;
  // Borrows id and change by reference, which relies on edit() running the function before it
  // returns.
  designer_->edit("Edit", [&](StageShow& s) {
    for (auto& o : s.outputs) {
      if (o.id == id) {
        change(o);
        return;
      }
    }
  });
}

QWidget* OutputsPane::buildBody() {
  auto* addMenu = new QToolButton;
  addMenu->setObjectName(QStringLiteral("addOutput"));
  addMenu->setText(QStringLiteral("Add output"));
  setSymbolIcon(addMenu, "plus");
  addMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  addMenu->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(addMenu);
  for (const auto& [label, kind] : {std::pair{"Projector / screen", Kind::projector}, std::pair{"Stream feed", Kind::stream},
                                    std::pair{"Recording", Kind::recording}}) {
    // A plain copy for the lambda, since C++ before C++20 doesn't allow capturing a structured
    // binding.
    const Kind k = kind;
    connect(menu->addAction(QString::fromUtf8(label)), &QAction::triggered, this, [this, k] { add(k); });
  }
  addMenu->setMenu(menu);
  QVBoxLayout* col = nullptr;
  QWidget* body = paneBody("Outputs",
                           "Every output renders the same frame. Each screen can have its own layout, including "
                           "ultra-wide LED walls; stream layouts may add a camera.",
                           addMenu, 820, 18, &col);
  if (designer_) {
    if (const auto& show = designer_->stage().show()) {
      for (const auto& o : show->outputs) col->addWidget(card(o));
    }
  }
  col->addStretch(1);
  return body;
}

// Needs designer_ to be set, which buildBody() checks first. The output is read only while
// building: whatever a handler needs later is copied. The box starts without a parent and gets one
// through the column it is added to; the handlers connected with it as context end when it is
// deleted.
QWidget* OutputsPane::card(const StageOutputConfig& output) {
  auto* box = new QGroupBox;
  const QString key = qs(output.id.string());
  box->setObjectName("output." + key);
  auto* col = groupColumn(box, 10);
  const Uuid id = output.id;
  QPointer<OutputsPane> self(this);
  auto change = [self, id](std::function<void(StageOutputConfig&)> f) { if (self) self->set(id, f); };
  QPointer<ShowDesigner> d(designer_);

  // Header: kind, name, status, on/off, delete.
  auto* pic = new QLabel(box);
  // Anything that is neither projector nor stream falls through to the recording symbol, so a new
  // kind needs its own branch here.
  const char* symbol = output.kind == Kind::projector ? "rectangle.on.rectangle"
                       : output.kind == Kind::stream  ? "dot.radiowaves.left.and.right"
                                                      : "record.circle";
  setSymbolPicture(pic, symbol, output.kind == Kind::recording ? SymbolInk(QColor(Qt::red)) : SymbolInk(QPalette::Highlight));
  // The text is passed to the constructor, before textChanged is connected, so building a card
  // doesn't write the name back into the show.
  auto* name = new QLineEdit(qs(output.name), box);
  name->setObjectName("outputName." + key);
  name->setPlaceholderText(QStringLiteral("Name"));
  name->setFrame(false);
  name->setAccessibleName(QStringLiteral("Output name"));
  // Typed or set through the accessibility interface; an unchanged name writes nothing.
  connect(name, &QLineEdit::textChanged, box, [change](const QString& text) {
    const std::string v = text.toStdString();
    change([v](StageOutputConfig& o) { o.name = v; });
  });
  // Stays null for an output with no status, and row() is handed the null.
  QLabel* status = nullptr;
  const auto& statuses = designer_->stage().outputStatus();
  if (auto it = statuses.find(id); it != statuses.end()) status = note(qs(it->second.state), box, 11);
  auto* enabled = check({}, output.enabled, {}, [change](bool on) { change([on](StageOutputConfig& o) { o.enabled = on; }); }, box);
  enabled->setObjectName("outputEnabled." + key);
  enabled->setAccessibleName(QStringLiteral("On"));
  auto* trash = symbolButton("trash", "Remove this output", [d, id] {
    if (!d) return;
    d->edit("Edit", [id](StageShow& s) {
      std::erase_if(s.outputs, [id](const StageOutputConfig& o) { return o.id == id; });
    });
  }, box);
  col->addWidget(row({pic, name, nullptr, status, enabled, trash}, 8, false));

  // Layout and following.
  auto* layout = new QComboBox(box);
  layout->setObjectName("outputLayout." + key);
  layout->setAccessibleName(QStringLiteral("Layout"));
  layout->setMaximumWidth(300);
  layout->addItem(qs(PaneTexts::ownLayoutEntry(output.kind)), QString());
  if (const auto& show = designer_->stage().show()) {
    for (const auto& l : show->layouts) {
      if (PaneTexts::offersLayout(output.kind, l)) layout->addItem(qs(l.name), qs(l.id.string()));
    }
  }
  // findData() gives -1 for a layout that has been deleted or isn't offered for this kind; max()
  // turns that into 0, the entry without a layout id, instead of a blank box.
  layout->setCurrentIndex(std::max(0, layout->findData(output.layoutID ? qs(output.layoutID->string()) : QString())));
  // activated is sent for the user's choice only, so the setCurrentIndex() above causes no edit.
  // The same holds for the display and size boxes.
  connect(layout, &QComboBox::activated, box, [layout, d, id](int i) {
    if (!d) return;
    const auto choice = Uuid::parse(layout->itemData(i).toString().toStdString());
    d->edit("Edit", [&](StageShow& s) { s.assign(choice, id); });
  });
  auto* follow = check("Follows slides && rules", output.follow, {},
                       [change](bool on) { change([on](StageOutputConfig& o) { o.follow = on; }); }, box);
  col->addWidget(row({new QLabel(QStringLiteral("Layout"), box), layout, follow}, 14));

  // Display, for projectors.
  if (output.kind == Kind::projector) {
    auto* display = new QComboBox(box);
    display->setObjectName("outputDisplay." + key);
    display->setAccessibleName(QStringLiteral("Display"));
    display->setMaximumWidth(460);
    display->addItem(QStringLiteral("Any external display"), QString());
    for (QScreen* screen : QGuiApplication::screens()) {
      const std::string screenName = screenDisplayName(screen);
      const QSize size = screen->geometry().size();
      // The name alone is the stored value; the size is just for reading, so a display whose
      // resolution changes still matches.
      display->addItem(qs(PaneTexts::screenEntry(screenName, size.width(), size.height())), qs(screenName));
    }
    display->setCurrentIndex(display->findData(qs(output.screenName.value_or(""))));
    connect(display, &QComboBox::activated, box, [display, change](int i) {
      const std::string v = display->itemData(i).toString().toStdString();
      change([v](StageOutputConfig& o) {
        // The "Any external display" entry carries empty data, which is stored as no screen name
        // at all.
        if (v.empty()) o.screenName.reset();
        else o.screenName = v;
      });
    });
    col->addWidget(row({new QLabel(QStringLiteral("Display"), box), display}, 14));
  }

  // Size, frame rate, codec.
  const bool projector = output.kind == Kind::projector;
  auto* size = new QComboBox(box);
  size->setObjectName("outputSize." + key);
  size->setAccessibleName(projector ? QStringLiteral("Design size") : QStringLiteral("Size"));
  size->setToolTip(projector ? QStringLiteral("The shape you design this screen's layout on. The projector itself always "
                                              "renders at its display's native resolution.")
                             : QStringLiteral("Pixel size of the feed"));
  size->setMaximumWidth(330);
  // Relies on the presets being numbered from 0 without gaps and on hd720 being the last; one
  // added after it wouldn't be listed.
  for (int i = 0; i <= static_cast<int>(StageCanvasPreset::hd720); ++i) {
    const auto preset = static_cast<StageCanvasPreset>(i);
    size->addItem(qs(qv::label(preset)), qs(PaneTexts::sizeValue(qv::width(preset), qv::height(preset))));
  }
  // Gives a size outside the presets an entry of its own, so the findData() below has something to
  // select. If 3000 by 500 is no preset, the box reads "Custom · 3000×500".
  if (!matchCanvasPreset(output.width, output.height)) {
    size->addItem("Custom \u00B7 " + QString::number(output.width) + "\u00D7" + QString::number(output.height),
                  qs(PaneTexts::sizeValue(output.width, output.height)));
  }
  size->setCurrentIndex(size->findData(qs(PaneTexts::sizeValue(output.width, output.height))));
  connect(size, &QComboBox::activated, box, [size, change](int i) {
    if (auto wh = PaneTexts::parseSize(size->itemData(i).toString().toStdString())) {
      // Both sides change in a single edit, so the show never holds the new width with the old
      // height.
      change([wh](StageOutputConfig& o) {
        o.width = wh->first;
        o.height = wh->second;
      });
    }
  });
  const QLocale locale = numberLocale();
  // Makes the W and H fields from one body; the member pointer decides which side of the output is
  // written.
  auto side = [&](const char* label, std::int64_t value, std::int64_t StageOutputConfig::*field) {
    auto* f = numberField(QString(label) + "." + key, locale.toString(static_cast<qlonglong>(value)),
                          [change, field](double v) {
                            // Rounds to whole pixels, then bounds the number before clampSide()
                            // applies its own limits: 1920.6 becomes 1921, and 5000000000 reaches
                            // it as 100000000.
                            const std::int64_t n = EditorTexts::clampSide(
                                static_cast<std::int64_t>(std::clamp(std::llround(v), -100000000LL, 100000000LL)));
                            change([n, field](StageOutputConfig& o) { o.*field = n; });
                          },
                          box);
    f->setAccessibleName(QString::fromUtf8(label));
    f->setFixedWidth(64);
    return f;
  };
  // Null where a control doesn't apply: a projector gets neither, a stream gets the frame rate, a
  // recording gets both. row() below receives the nulls as they are.
  QWidget* fps = nullptr;
  QWidget* codec = nullptr;
  if (!projector) {
    fps = segmentedButtons<std::int64_t>("fps." + key, {{"25", 25}, {"30", 30}, {"60", 60}}, output.fps,
                                 [change](std::int64_t v) { change([v](StageOutputConfig& o) { o.fps = v; }); }, box);
  }
  if (output.kind == Kind::recording) {
    codec = segmentedButtons<std::string>("codec." + key, {{"H.264", "h264"}, {"HEVC", "hevc"}}, output.codec,
                                  [change](std::string v) { change([v](StageOutputConfig& o) { o.codec = v; }); }, box);
  }
  auto* times = note("\u00D7", box, 12);
  col->addWidget(row({size, side("W", output.width, &StageOutputConfig::width), times,
                      side("H", output.height, &StageOutputConfig::height), fps, codec},
                     14));
  // Offered for every kind of output. The values are fractions, so 0.035 stands for the 3.5% in
  // the label.
  col->addWidget(segmentedButtons<SafeArea>("safeArea." + key,
                                    {{"Title safe (5%)", SafeArea::uniform(0.05)},
                                     {"Action safe (3.5%)", SafeArea::uniform(0.035)},
                                     {"None (LED wall)", SafeArea::uniform(0)}},
                                    output.safeArea,
                                    [change](SafeArea v) { change([v](StageOutputConfig& o) { o.safeArea = v; }); }, box));
  return box;
}

}  // namespace qv

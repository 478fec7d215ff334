/*
 * Shows the selected layout and, below it, the selected element, as a body of controls built from
 * the model's present state. The controls write through the designer's edit methods, and its
 * change signals schedule a rebuild. refreshInPlace decides whether the standing body still fits,
 * and buildBody makes a fresh one. built_ holds the values the body was made from, which the next
 * state is compared with. The handlers here hold the designer weakly, because a control may fire
 * after the model or the selection has changed.
 */
#include "Stage/ShowDesigner/ZoneInspector.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "Shared/Language/Lang.h"
#include "Stage/ColourWell.h"
#include "Stage/ShowDesigner/InspectorTexts.h"
#include "Stage/SegmentedButtons.h"
#include "Stage/StageController.h"
#include "Stage/StageEditorView/AddElementMenu.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/StageEditorView/SelectionSections.h"

namespace qv {

using namespace editorui;

namespace {

QFrame* hline(QWidget* parent) { return separator(QFrame::HLine, parent); }

QLabel* warning(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
  l->setPalette(pal);
  return l;
}

// A colour well over a stored hex text: the swatch shows the parsed colour or the fallback. A pick
// is applied once the picker is closed with OK.
QWidget* colourRow(const QString& label, const std::optional<std::string>& stored, const QColor& fallback,
                   std::function<void(std::string)> set, QWidget* parent) {
  // A pick that hexOf can't express is dropped, and the stored text stays as it was.
  auto apply = [set](const QColor& picked) {
    if (auto hex = ZoneInspector::hexOf(picked)) set(*hex);
  };
  auto* well =
      new ColourWell(ColourWell::storedColour(stored, fallback), ColourWell::Apply::onceChosen, apply, parent);
  well->setObjectName(label);
  well->setAccessibleName(label);
  return row({new QLabel(label, parent), nullptr, well}, 6, false);
}

// A count in the zone's style, shown as "<prefix><n>" and held to lo..hi whatever is stored.
QWidget* countRow(const QString& name, const QString& prefix, int lo, int hi, std::int64_t stored,
                  std::function<void(int)> set, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  spin->setPrefix(prefix);
  spin->setRange(lo, hi);
  // Clamped as a 64-bit number before the cast. A stored 4294967296 held to 1..4 gives 4; cast to
  // a 32-bit int first it would be 0 and give 1.
  spin->setValue(static_cast<int>(std::clamp<std::int64_t>(stored, lo, hi)));
  // Connected after setValue, so showing the stored count makes no edit, even where it had to be
  // clamped: a stored 9 shown as 4 stays 9 in the show until the user changes the field.
  QObject::connect(spin, &QSpinBox::valueChanged, parent, std::move(set));
  return row({spin});
}

}  // namespace

// The languages the designer window offers for a zone, in the order of the menu. The list is made
// once and lives as long as the program, so a reference to it can be kept.
const std::vector<std::string>& ZoneInspector::windowLanguages() {
  static const std::vector<std::string> langs{"en", "es", "de", "fr", "pt", "it", "nl",
                                              "th", "vi", "id", "ja", "ko", "zh"};
  return langs;
}

// Goes through sRGB first, so a colour given in another colour space is stored by its sRGB values.
// Where srgb gives none, the result is empty and the caller has nothing to store.
std::optional<std::string> ZoneInspector::hexOf(const QColor& colour) {
  const auto c = ShowDesigner::srgb(colour);
  if (!c) return std::nullopt;
  return InspectorTexts::styleColour(*c);
}

ZoneInspector::ZoneInspector(ShowDesigner& designer, std::vector<std::string> langs, QWidget* parent)
    : RebuiltArea(parent), designer_(&designer), langs_(std::move(langs)) {
  setObjectName(QStringLiteral("zoneInspector"));
  // Each of these can change what shown() collects. The rebuild is scheduled and not run on the
  // spot, because the signal may come from an edit made by a control of the very body that would
  // be replaced.
  for (auto signal : {&ShowDesigner::selectionChanged, &ShowDesigner::primaryChanged,
                      &ShowDesigner::selectedLayoutChanged, &ShowDesigner::targetOutputChanged,
                      &ShowDesigner::previewChanged}) {
    connect(&designer, signal, this, [this] { scheduleRebuild(); });
  }
  connect(&designer.stage(), &StageController::showChanged, this, [this] { scheduleRebuild(); });
  // The stage ticks its frame often; only a change of the deck or slide matters here.
  connect(&designer.stage(), &StageController::frameChanged, this, [this] {
    if (frameKey() != frameKey_) scheduleRebuild();
  });
  // The first body is built directly, so the inspector has content before a signal arrives.
  rebuild();
}

// Puts into one text what the body takes from the frame: the slide position and each slide's id
// and title. Position 2 with slides Intro and Plan reads "2|id1Intro|id2Plan", and no frame counts
// as position 0. The live deck goes before the preview's, as in layoutSection; the two must choose
// alike, or the slide menu could miss a change of deck.
std::string ZoneInspector::frameKey() const {
  if (!designer_) return {};
  const auto& frame = designer_->stage().frame();
  const SlideDeck* deck = frame && frame->inputs.deck ? &*frame->inputs.deck : nullptr;
  if (!deck && designer_->preview().inputs.deck) deck = &*designer_->preview().inputs.deck;
  std::string key = std::to_string(frame ? frame->inputs.position.slide : 0);
  if (deck) {
    for (const auto& s : deck->slides) key += "|" + s.id.string() + s.title;
  }
  return key;
}

// Collects the values the body is built from, so that two states can be compared as a whole. A new
// control that reads something else of the show needs that value here too; otherwise a change of
// it passes for no change and the old body stays.
ZoneInspector::Shown ZoneInspector::shown() const {
  Shown out;
  if (!designer_) return out;
  const ShowDesigner& d = *designer_;
  out.layout = d.layout();
  if (const auto& show = d.stage().show()) {
    out.defaultLayout = show->defaultLayoutID;
    out.defaultStreamLayout = show->defaultStreamLayoutID;
    // The count is enough for the delete button, which needs at least two layouts. What the other
    // layouts contain isn't shown here.
    out.layoutCount = show->layouts.size();
    out.slideLayouts = show->slideLayouts;
    out.sources = show->sources;
    out.overlays = show->overlays;
  }
  out.frameKey = frameKey();
  out.selection = d.selection();
  out.primary = d.primary();
  const auto canvas = d.canvas();
  out.canvas = canvas.size;
  out.safeArea = canvas.safeArea;
  return out;
}

// A keystroke in the Name field changes only the name it already shows: the body stays (and is
// brought in line within the keystroke's own turn), so the field keeps its focus, caret and undo
// history. Any other change builds it afresh.
bool ZoneInspector::refreshInPlace() {
  if (!built_) return false;
  const Shown now = shown();
  if (now == *built_) return true;
  // Both cases below compare two layouts. When one appears or goes, whole sections change and the
  // body has to be made again.
  if (!built_->layout || !now.layout) return false;
  // A keystroke's change, looked at first: the kept values take the new name, and then they are
  // the new values or the body must go.
  if (QLineEdit* name = nameField_.data(); name && built_->layout->name != now.layout->name) {
    // Gives the kept state the new name. If the two are equal then, the name was the sole
    // difference and the body may stay: "Mai" becoming "Main" passes, but a new name together with
    // a moved zone doesn't.
    std::string keptName = std::exchange(built_->layout->name, now.layout->name);
    if (*built_ == now) {
      const QString text = qs(now.layout->name);
      // After a keystroke the field already has this text and isn't touched. After a rename from
      // elsewhere it is rewritten with the caret held inside the new length: a caret at 8 goes to
      // 5 when the name is now five long.
      if (name->text() != text) {
        const int caret = name->cursorPosition();
        name->setText(text);
        name->setCursorPosition(std::min(caret, static_cast<int>(text.size())));
      }
      return true;
    }
    // The old name goes back, so that the test below and later ones again see the values the body
    // was built from.
    built_->layout->name = std::move(keptName);
  }
  // The same for the Translation lines field: rewriting it while the presenter types (a comma, a
  // space) would move the caret and put the next letter on the wrong code.
  if (QLineEdit* lines = linesField_.data(); lines && now.primary && built_->primary == now.primary) {
    // Tried on a copy, so a test that fails leaves built_ as it was.
    auto kept = *built_;
    // The zone is looked up by id in each layout, since its place in the list may differ between
    // the two.
    auto zoneIn = [&](const StageLayout& layout) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < layout.zones.size(); ++i) {
        if (layout.zones[i].id == *now.primary) return i;
      }
      return std::nullopt;
    };
    const auto nowAt = zoneIn(*now.layout);
    if (const auto keptAt = zoneIn(*kept.layout); keptAt && nowAt) {
      const StageZone& nowZone = now.layout->zones[*nowAt];
      // Written only when it differs, so the kept zones stay shared with the show's.
      if (kept.layout->zones.get()[*keptAt].style.alsoLanguages != nowZone.style.alsoLanguages)
        kept.layout->zones[*keptAt].style.alsoLanguages = nowZone.style.alsoLanguages;
      // The field's own text must read as the stored codes too. When the codes were changed
      // elsewhere, by an undo for example, the field still shows the old ones and the body has to
      // be built again.
      if (kept == now && InspectorTexts::translationLines(lines->text().toStdString()) == nowZone.style.alsoLanguages) {
        built_ = std::move(kept);
        return true;
      }
    }
  }
  return false;
}

QWidget* ZoneInspector::buildBody() {
  // With the designer gone there is nothing to show, but the caller still gets a widget.
  if (!designer_) return new QWidget;
  // Taken at the start of the build, so it describes the state the sections are made from.
  // frameKey_ comes from the same values, and the frame handler then compares new frames with what
  // this body shows.
  built_ = shown();
  frameKey_ = built_->frameKey;
  // These point into the body being replaced. The sections below set them again if they make such
  // a field; left as they were, refreshInPlace could take a field of the old body for one of the
  // new.
  nameField_.clear();
  linesField_.clear();
  ShowDesigner& d = *designer_;
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(14);
  if (const auto layout = d.layout()) col->addWidget(layoutSection(*layout));
  col->addWidget(hline(body));
  const auto& selection = d.selection();
  const auto& primary = d.primary();
  std::optional<ShowDesigner::Item> item;
  // item stays empty when the primary element isn't in the selection or makeItems doesn't list it,
  // and the hint is shown instead.
  if (primary && selection.count(*primary)) {
    for (const auto& i : d.makeItems({})) {
      if (i.id == *primary) {
        item = i;
        break;
      }
    }
  }
  // From two elements on the shared section is used, whichever of them is primary; the sections
  // below are for a single one.
  if (selection.size() >= 2) {
    col->addWidget(new MultiSelectionSection(d, body));
  } else if (item) {
    col->addWidget(new ElementGeometrySection(d, *item, body));
    // An element for which zone() gives nothing has its geometry to edit but no style section.
    if (const auto zone = d.zone()) {
      col->addWidget(hline(body));
      col->addWidget(zoneSection(*zone));
    }
  } else {
    auto* hint = note("Select an element to edit it (click, Shift-click or drag a box), or add one.", body, 12);
    hint->setObjectName(QStringLiteral("inspectorHint"));
    col->addWidget(hint);
  }
  col->addStretch(1);
  return body;
}

// The layout passed in is read only while the section is built. The handlers copy its id and
// purpose or ask the model again, so they don't depend on a reference that an edit may have made
// stale.
QWidget* ZoneInspector::layoutSection(const StageLayout& layout) {
  ShowDesigner& d = *designer_;
  QPointer<ShowDesigner> model(designer_);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("layoutSection"));
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(heading("LAYOUT", box));

  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  auto* name = new QLineEdit(qs(layout.name), box);
  name->setObjectName(QStringLiteral("layoutName"));
  // Remembered for refreshInPlace, which keeps the field when its name is all that changed.
  nameField_ = name;
  name->setAccessibleName(QStringLiteral("Name"));
  QPointer<ZoneInspector> self(this);
  // Every change the field shows is kept, typed or set through the accessibility interface; the
  // layout's own name shown again writes nothing (in a slide's live scope it would copy the layout).
  connect(name, &QLineEdit::textChanged, box, [self, model](const QString& text) {
    if (!model || !self) return;
    const std::string value = text.toStdString();
    if (const auto shown = model->layout(); !shown || shown->name == value) return;
    self->followOwnEdit([&] {
      model->typed("layoutName", [&] { model->editLayout("Edit Layout", [&](StageLayout& l) { l.name = value; }); });
    });
  });
  form->addRow(QStringLiteral("Name"), name);
  auto* purpose = new QComboBox(box);
  purpose->setObjectName(QStringLiteral("layoutPurpose"));
  purpose->addItem(QStringLiteral("Projector"), 0);
  purpose->addItem(QStringLiteral("Stream"), 1);
  purpose->setCurrentIndex(layout.purpose == StagePurpose::stream ? 1 : 0);
  // The activated signal comes from a choice by the user and not from setCurrentIndex, so showing
  // the stored purpose makes no edit.
  connect(purpose, &QComboBox::activated, box, [model](int index) {
    if (!model) return;
    const auto p = index == 1 ? StagePurpose::stream : StagePurpose::projector;
    model->editLayout("Edit Layout", [p](StageLayout& l) { l.purpose = p; });
  });
  form->addRow(QStringLiteral("For"), purpose);
  col->addLayout(form);
  // The box is there for stream layouts. Turning the layout into a projector one takes the box
  // away but leaves the stored flag alone, so it is back as it was when the purpose is changed
  // again.
  if (layout.purpose == StagePurpose::stream) {
    col->addWidget(check("Transparent overlay (OBS)", layout.transparent, {}, [model](bool on) {
      if (model) model->editLayout("Edit Layout", [on](StageLayout& l) { l.transparent = on; });
    }, box));
  }

  // Make default, duplicate, delete.
  const auto& show = d.stage().show();
  const bool isDefault = show && (show->defaultLayoutID == layout.id || show->defaultStreamLayoutID == layout.id);
  const Uuid id = layout.id;
  const bool stream = layout.purpose == StagePurpose::stream;
  // The layout's purpose picks which of the two defaults is written and the other is left alone,
  // so making a stream layout the default doesn't change what the projector starts with.
  auto* makeDefault = button(isDefault ? "Default" : "Make default", {}, [model, id, stream] {
    if (!model) return;
    model->edit("Edit", [&](StageShow& s) {
      if (stream) s.defaultStreamLayoutID = id;
      else s.defaultLayoutID = id;
    });
  }, box);
  makeDefault->setObjectName(QStringLiteral("makeDefault"));
  makeDefault->setEnabled(!isDefault);
  auto* duplicate = button("Duplicate", {}, [model] { if (model) model->duplicateLayout(); }, box);
  auto* trash = symbolButton("trash", "Delete layout", [model] { if (model) model->deleteLayout(); }, box);
  trash->setObjectName(QStringLiteral("deleteLayout"));
  // A show's last layout can't be deleted from here: with one layout the button is off, with two
  // or more it is on.
  trash->setEnabled(show && show->layouts.size() >= 2);
  col->addWidget(row({makeDefault, duplicate, trash}));

  // The slide menu and the usage line, for projector layouts with a deck.
  const auto& frame = d.stage().frame();
  // The deck of the running frame goes first and the preview's is used when the frame has none.
  // With neither, the slide menu and the usage line are left out.
  const SlideDeck* deck = frame && frame->inputs.deck ? &*frame->inputs.deck : nullptr;
  if (!deck && d.preview().inputs.deck) deck = &*d.preview().inputs.deck;
  if (deck && layout.purpose == StagePurpose::projector) {
    // Without a frame the first slide counts as the current one.
    const std::int64_t current = frame ? frame->inputs.position.slide : 0;
    auto* slides = new QToolButton(box);
    slides->setObjectName(QStringLiteral("useForSlide"));
    slides->setText(QStringLiteral("Use for a slide\u2026"));
    slides->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(slides);
    for (std::size_t i = 0; i < deck->slides.size(); ++i) {
      const auto& slide = deck->slides[i];
      // Counts from 0, like the frame's slide position it is compared with. The handler gets its
      // own copies of the index and the id, as it runs after the loop has ended.
      const auto index = static_cast<std::int64_t>(i);
      const Uuid slideID = slide.id;
      QAction* a = menu->addAction(actionText(InspectorTexts::slideEntry(index, slide.title, index == current)));
      connect(a, &QAction::triggered, box, [model, index, slideID] {
        if (model && model->layout()) model->useForSlide(index, slideID);
      });
    }
    slides->setMenu(menu);
    col->addWidget(row({slides}));
    if (show) {
      if (auto usage = InspectorTexts::usageLine(show->slideLayouts, layout.id)) {
        auto* l = note(qs(*usage), box);
        l->setObjectName(QStringLiteral("usageLine"));
        col->addWidget(l);
      }
    }
  }

  // The template row.
  if (auto templateName = InspectorTexts::templateName(layout.templateKey)) {
    auto* text = note(qs(InspectorTexts::templateText(*templateName, layout.customized)), box);
    text->setObjectName(QStringLiteral("templateText"));
    auto* pic = new QLabel(box);
    setSymbolPicture(pic, layout.customized ? "pencil.and.outline" : "square.grid.2x2", QPalette::WindowText, 14);
    QWidget* reset = nullptr;
    // A layout with a tally or a lower third can be reset as well, even while it isn't marked as
    // customized. With none of the three no button is made.
    if (layout.customized || layout.tally || layout.lowerThird) {
      reset = button("Reset to template", "Put every element back where the template had it (undoable)",
                     [model] { if (model) model->resetLayoutToTemplate(); }, box);
    }
    col->addWidget(row({pic, text, nullptr, reset}, 6, false));
  }

  // Zones outside the safe area.
  if (auto w = InspectorTexts::outsideWarning(StageGeometry::outsideSafeArea(layout).size())) {
    auto* l = warning(qs(*w), box);
    l->setObjectName(QStringLiteral("safeAreaWarning"));
    col->addWidget(l);
  }
  return box;
}

// Builds the controls that each zone has, then the language menu for elements that show text, then
// those of the zone's own kind. The zone passed in is read only while building; later changes look
// up the primary zone again.
QWidget* ZoneInspector::zoneSection(const StageZone& zone) {
  ShowDesigner& d = *designer_;
  QPointer<ShowDesigner> model(designer_);
  // Every change goes to the primary zone as it is at the time of the change.
  auto edit = [model](std::function<void(StageZone&)> change) {
    // A change that arrives after the layout or zone has been deselected is dropped here.
    if (model && model->layout() && model->zone()) model->editZone(change);
  };
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("zoneSection"));
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  auto* visible = check("Visible at start", zone.visible,
                        "Rules and the Stage control window can show or hide it while presenting",
                        [edit](bool on) { edit([on](StageZone& z) { z.visible = on; }); }, box);
  visible->setObjectName(QStringLiteral("visibleAtStart"));
  col->addWidget(visible);
  auto* bleed = check("Edge to edge (ignore safe area)", zone.bleed, {},
                      [model](bool on) { if (model) model->setBleed(on); }, box);
  bleed->setObjectName(QStringLiteral("bleed"));
  col->addWidget(bleed);
  col->addWidget(hline(box));
  col->addWidget(heading("STYLE", box));

  // Text size: one edit per value while dragging.
  auto* size = new QSlider(Qt::Horizontal, box);
  size->setObjectName(QStringLiteral("textSize"));
  size->setAccessibleName(QStringLiteral("Text size"));
  // The slider counts whole per cent, so 60..200 covers scales from 0.6 to 2.0. A stored 1.15
  // times 100 comes out just under 115 and is rounded, where cutting it off would show 114. Moving
  // to 125 writes 1.25. A stored 2.5 shows as 200 and stays 2.5 until the slider is moved, because
  // the handler is connected after the value is set.
  size->setRange(60, 200);
  size->setValue(static_cast<int>(std::lround(zone.style.fontScale * 100)));
  connect(size, &QSlider::valueChanged, box, [edit](int v) {
    const double scale = v / 100.0;
    edit([scale](StageZone& z) { z.style.fontScale = scale; });
  });
  col->addWidget(row({new QLabel(QStringLiteral("Text size"), box), size}, 8, false));

  // White here, and the half-clear black below, are what the well shows for a zone without a
  // colour of its own; neither is stored until the user picks a colour.
  col->addWidget(colourRow("Text colour", zone.style.textColor, Qt::white,
                           [edit](std::string hex) { edit([hex](StageZone& z) { z.style.textColor = hex; }); }, box));
  col->addWidget(colourRow("Panel colour", zone.style.background, QColor::fromRgbF(0, 0, 0, 0.55f),
                           [edit](std::string hex) { edit([hex](StageZone& z) { z.style.background = hex; }); }, box));
  // Offered once the zone has at least one colour of its own. Both are cleared in a single edit,
  // so the zone doesn't pass through a state with just one of them gone.
  if (zone.style.textColor || zone.style.background) {
    auto* theme = button("Use theme colours", {}, [edit] {
      edit([](StageZone& z) {
        z.style.textColor.reset();
        z.style.background.reset();
      });
    }, box);
    theme->setObjectName(QStringLiteral("useThemeColours"));
    col->addWidget(row({theme}));
  }
  const auto el = zone.element;
  if (el == StageElement::captions || el == StageElement::qaBlurb || el == StageElement::qaRail ||
      el == StageElement::poll) {
    auto* lang = new QComboBox(box);
    lang->setObjectName(QStringLiteral("language"));
    lang->addItem(QStringLiteral("Stage language"), QString());
    for (const auto& code : langs_) lang->addItem(qs(Lang::displayName(code)), qs(code));
    // The first entry carries an empty code, which is also what a zone without a language looks
    // for. A stored code that isn't in the list gives -1 and shows the first entry too, while the
    // show keeps that code until the user makes a choice.
    const int at = lang->findData(qs(zone.style.language.value_or("")));
    lang->setCurrentIndex(at < 0 ? 0 : at);
    connect(lang, &QComboBox::activated, box, [lang, edit](int index) {
      const std::string code = lang->itemData(index).toString().toStdString();
      edit([code](StageZone& z) {
        // The first entry removes the language instead of storing an empty code, so a zone that
        // follows the stage has no value at all.
        if (code.empty()) z.style.language.reset();
        else z.style.language = code;
      });
    });
    col->addWidget(row({new QLabel(QStringLiteral("Language"), box), lang}, 8, false));
  }

  using S = ElementStyle;
  switch (el) {
    case StageElement::captions: {
      col->addWidget(segmentedButtons<S::CaptionMode>("captionMode", {{"Live", S::CaptionMode::live}, {"Additive", S::CaptionMode::additive}},
                                               zone.style.captionMode,
                                               [edit](S::CaptionMode m) { edit([m](StageZone& z) { z.style.captionMode = m; }); },
                                               box));
      col->addWidget(countRow(QStringLiteral("lines"), QStringLiteral("Lines: "), 1, 4, zone.style.lines,
                              [edit](int v) { edit([v](StageZone& z) { z.style.lines = v; }); }, box));
      auto* also = new QLineEdit(qs(InspectorTexts::joinLanguages(zone.style.alsoLanguages)), box);
      also->setObjectName(QStringLiteral("translationLines"));
      linesField_ = also;
      also->setPlaceholderText(QStringLiteral("Translation lines (e.g. th, es)"));
      also->setAccessibleName(QStringLiteral("Translation lines (e.g. th, es)"));
      QPointer<ZoneInspector> self(this);
      connect(also, &QLineEdit::textChanged, box, [self, model, edit](const QString& text) {
        if (!model || !self) return;
        // Compared as parsed codes and not as text, so a keystroke that leaves the codes as they
        // were makes no edit.
        const auto codes = InspectorTexts::translationLines(text.toStdString());
        if (const auto shown = model->zone(); !shown || shown->style.alsoLanguages == codes) return;
        self->followOwnEdit([&] {
          model->typed("translationLines", [&] { edit([codes](StageZone& z) { z.style.alsoLanguages = codes; }); });
        });
      });
      col->addWidget(also);
      col->addWidget(segmentedButtons<S::Align>("align", {{"text.alignleft", S::Align::leading}, {"text.aligncenter", S::Align::center},
                                                   {"text.alignright", S::Align::trailing}},
                                         zone.style.align,
                                         [edit](S::Align a) { edit([a](StageZone& z) { z.style.align = a; }); }, box, true));
      break;
    }
    case StageElement::qaRail: {
      // Unlike the captions' lines, which start at 1, this count may be 0.
      col->addWidget(countRow(QStringLiteral("railCount"), QStringLiteral("Top questions: "), 0, 8, zone.style.railCount,
                              [edit](int v) { edit([v](StageZone& z) { z.style.railCount = v; }); }, box));
      break;
    }
    case StageElement::poll:
      // Ticked stands for bars and unticked for autoDisplay. A stored display other than bars
      // shows as unticked.
      col->addWidget(check("Live bars while voting", zone.style.pollDisplay == S::PollDisplay::bars, {}, [edit](bool on) {
        edit([on](StageZone& z) { z.style.pollDisplay = on ? S::PollDisplay::bars : S::PollDisplay::autoDisplay; });
      }, box));
      break;
    case StageElement::slide:
    case StageElement::camera: {
      col->addWidget(segmentedButtons<S::Fit>("fit", {{"Fit", S::Fit::fit}, {"Fill", S::Fit::fill}}, zone.style.fit,
                                       [edit](S::Fit f) { edit([f](StageZone& z) { z.style.fit = f; }); }, box));
      const bool camera = el == StageElement::camera;
      auto* content = new QComboBox(box);
      content->setObjectName(QStringLiteral("content"));
      content->addItem(camera ? QStringLiteral("No camera") : QStringLiteral("Presentation"), QString());
      if (const auto& show = d.stage().show()) {
        for (const auto& s : show->sources) {
          // Skips a source when just one of the two is a camera: a camera zone lists cameras
          // alone, and a slide zone lists the sources that aren't cameras.
          if ((s.kind == SourceRecord::Kind::camera) != camera) continue;
          addSymbolItem(content, AddElementMenu::sourceSymbol(s.kind), qs(s.name), qs(s.id.string()));
        }
      }
      // The first entry is shown for a zone without a source, and also when the zone's source
      // isn't in the list, where findData gives -1. Showing it changes nothing in the zone.
      const int at = zone.sourceID ? content->findData(qs(zone.sourceID->string())) : 0;
      content->setCurrentIndex(at < 0 ? 0 : at);
      connect(content, &QComboBox::activated, box, [content, edit](int index) {
        // The first entry has no id to parse, so choosing it clears the zone's source and doesn't
        // store one.
        const auto id = Uuid::parse(content->itemData(index).toString().toStdString());
        edit([id](StageZone& z) { z.sourceID = id; });
      });
      col->addWidget(row({new QLabel(QStringLiteral("Content"), box), content}, 8, false));
      if (camera) col->addWidget(note("Cameras appear on stream layouts only, never on the projector.", box));
      break;
    }
    // Other elements have nothing beyond the common controls above.
    default: break;
  }
  return box;
}

}  // namespace qv

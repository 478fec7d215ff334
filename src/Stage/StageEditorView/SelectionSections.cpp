/*
 * Builds the inspector's controls for one selected element or for several. Each section reads the
 * designer once, in its constructor, and nothing here refreshes it afterwards, so a new state
 * needs a new section. Edits go the other way: every control calls the designer through a guarded
 * pointer. Most of those calls act on whatever is selected at the time of the click, while the
 * geometry fields and the single element's reset button are tied to the id of the item the section
 * was built for.
 */
#include "Stage/StageEditorView/SelectionSections.h"

#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "Stage/AlignButtons.h"
#include "Stage/StageEditorView/EditorTexts.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Style/FlowLayout.h"

namespace qv {

using namespace editorui;

QString chord(std::string_view glyphs) { return qs(mainwin::chordText(glyphs)); }

namespace {

// Everything that is not a zone counts as an overlay, including any kind added later.
bool isOverlay(const ShowDesigner::Item& item) { return item.kind != ShowDesigner::Item::Kind::zone; }

// The section's title: a symbol and a headline text; the text label is returned, inside its row.
QLabel* title(const QString& text, std::string_view symbol, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  auto* pic = new QLabel(box);
  setSymbolPicture(pic, symbol);
  auto* l = new QLabel(text, box);
  // Without this the label would guess the format, and a name containing tags could be shown as
  // rich text.
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() + 1);
  f.setWeight(QFont::DemiBold);
  l->setFont(f);
  h->addWidget(pic);
  h->addWidget(l);
  return l;
}

}  // namespace

ElementGeometrySection::ElementGeometrySection(ShowDesigner& designer, ShowDesigner::Item item, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("elementGeometry"));
  QPointer<ShowDesigner> d(&designer);
  const bool overlay = isOverlay(item);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);

  // Header: name, order, duplicate, delete.
  auto* head = new QHBoxLayout;
  // `title` returns the text label, so the row to place in the layout, with its symbol, is the
  // label's parent.
  auto* name = title(qs(StageEdit::label(item)), StageEdit::icon(item), this);
  head->addWidget(name->parentWidget());
  head->addStretch(1);
  // These buttons are created without a parent; they get this widget as theirs when `head` joins
  // its layout below.
  auto* back = symbolButton("square.2.layers.3d.bottom.filled",
                            "Send backward (" + chord("\u2318[") + ", " + chord("\u21E7\u2318[") + " to back)",
                            [d] { if (d) d->reorder(ShowDesigner::Order::backward); });
  auto* fwd = symbolButton("square.2.layers.3d.top.filled",
                           "Bring forward (" + chord("\u2318]") + ", " + chord("\u21E7\u2318]") + " to front)",
                           [d] { if (d) d->reorder(ShowDesigner::Order::forward); });
  auto* dup = symbolButton("plus.square.on.square", "Duplicate (" + chord("\u2318D") + ")",
                           [d] { if (d) d->duplicateSelection(); });
  auto* del = symbolButton("trash", overlay ? QStringLiteral("Turn this overlay off") : QStringLiteral("Delete (Backspace)"),
                           [d] { if (d) d->deleteSelection(); });
  // Reordering and duplicating are offered for zones only. Delete is left out of this loop and
  // stays enabled, since for an overlay it means turning it off.
  for (QWidget* b : {static_cast<QWidget*>(back), static_cast<QWidget*>(fwd), static_cast<QWidget*>(dup)}) {
    b->setEnabled(!overlay);
    head->addWidget(b);
  }
  head->addWidget(del);
  col->addLayout(head);

  // Position grid: pixels and percent of the canvas.
  const auto canvas = designer.canvas();
  const double W = canvas.size.width, H = canvas.size.height;
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(5);
  grid->addWidget(heading("px", this, 10), 0, 1);
  grid->addWidget(heading("% of canvas", this, 10), 0, 2);
  const QLocale locale = numberLocale();
  // The member pointer names the side of the rect a row edits, so one setter serves all four rows.
  struct Row {
    const char* label;
    double value;
    double total;
    double StageRect::*field;
  };
  // X and W are measured against the canvas width, Y and H against its height; swapping a total
  // would skew both the percentage shown and the pixels computed from it.
  const Row rows[] = {{"X", item.rect.x, W, &StageRect::x},
                      {"Y", item.rect.y, H, &StageRect::y},
                      {"W", item.rect.width, W, &StageRect::width},
                      {"H", item.rect.height, H, &StageRect::height}};
  int r = 1;
  for (const Row& row : rows) {
    auto* label = heading(row.label, this, 11);
    label->setFixedWidth(14);
    grid->addWidget(label, r, 0);
    const auto whole = EditorTexts::whole(row.value);
    const auto pct = EditorTexts::percent(row.value, row.total);
    const QString pxText = whole ? locale.toString(static_cast<qlonglong>(*whole)) : QStringLiteral("\u2014");
    const QString pctText = pct ? locale.toString(*pct, 'f', 1) : QStringLiteral("\u2014");
    const Uuid id = item.id;
    const StageRect rect = item.rect;
    // Replaces one side of the rect as it was when the section was built and sends the whole rect.
    // The other three sides come from that copy, not from the designer, so the section has to be
    // rebuilt after the rect changes.
    auto set = [d, id, rect, field = row.field](double v) {
      if (!d) return;
      StageRect next = rect;
      next.*field = v;
      d->setRect(id, next);
    };
    // The name becomes the object name, by which `RebuiltArea::rebuild` finds a focused field
    // again, so each field in the grid needs its own: "X px" beside "X %".
    auto* pxField = numberField(QString(row.label) + " px", pxText, set, this);
    const double total = row.total;
    // Converts back to pixels before using the same setter: 25 on a 1920 wide canvas sets 480. The
    // result is not rounded here, so 33.3 passes on 639.36.
    auto* pctField = numberField(QString(row.label) + " %", pctText, [set, total](double p) { set(total * (p / 100)); }, this);
    pxField->setEnabled(!item.locked);
    pctField->setEnabled(!item.locked);
    grid->addWidget(pxField, r, 1);
    grid->addWidget(pctField, r, 2);
    ++r;
  }
  grid->setColumnStretch(3, 1);
  col->addLayout(grid);

  // Flags, applied to the whole selection. They wrap: the inspector's column is narrower than the
  // three side by side where its type is large or a scroll bar takes its edge.
  auto* flagsBox = new QWidget(this);
  auto* flags = new style::FlowLayout(14, flagsBox);
  flags->addWidget(check("Locked", item.locked, "Can't be dragged or resized (" + chord("\u2318L") + ")",
                         [d](bool on) { if (d) d->setLocked(on); }, flagsBox));
  flags->addWidget(check("Hidden", item.hidden, "Kept in the layout but never drawn on any output",
                         [d](bool on) { if (d) d->setHidden(on); }, flagsBox));
  if (!overlay) {
    flags->addWidget(check("Keep aspect", item.aspectLock, "Resize keeps the shape, as if Shift were held",
                           [d](bool on) { if (d) d->setAspectLock(on); }, flagsBox));
  }
  col->addWidget(flagsBox);

  const auto layout = designer.layout();
  // An overlay can go back to its automatic position whatever the layout; a zone has a position to
  // return to only when the layout comes from a template.
  if (overlay || (layout && layout->templateKey)) {
    const Uuid id = item.id;
    col->addWidget(row({button(overlay ? "Automatic position" : "Reset to template position",
                               "Double-click the element on the canvas does the same",
                               [d, id] { if (d) d->resetToTemplate({id}); }, this)}));
  }
  col->addWidget(new AlignButtons(designer, true, this));
}

// Walks the designer's items and keeps the selected ones, so the result follows the order of
// `makeItems` rather than the order of selecting. These are copies; changing them does not touch
// the designer.
std::vector<ShowDesigner::Item> MultiSelectionSection::selected(const ShowDesigner& designer) {
  std::vector<ShowDesigner::Item> out;
  for (const auto& item : designer.makeItems({})) {
    if (designer.selection().count(item.id)) out.push_back(item);
  }
  return out;
}

MultiSelectionSection::MultiSelectionSection(ShowDesigner& designer, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("multiSelection"));
  QPointer<ShowDesigner> d(&designer);
  // Used for the count, the names and the initial check and enabled states only. The buttons ask
  // the designer for its selection when clicked.
  const auto items = selected(designer);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);

  auto* head = new QHBoxLayout;
  auto* count = title(QString::number(items.size()) + " elements", "square.on.square.dashed", this);
  count->setObjectName(QStringLiteral("selectionCount"));
  head->addWidget(count->parentWidget());
  head->addStretch(1);
  head->addWidget(symbolButton("plus.square.on.square", "Duplicate (" + chord("\u2318D") + ")",
                               [d] { if (d) d->duplicateSelection(); }, this));
  head->addWidget(symbolButton("trash", "Delete (Backspace)", [d] { if (d) d->deleteSelection(); }, this));
  col->addLayout(head);

  QStringList names;
  for (const auto& item : items) names << qs(StageEdit::label(item));
  auto* list = note(names.join(", "), this);
  list->setObjectName(QStringLiteral("selectionNames"));
  col->addWidget(list);
  col->addWidget(new AlignButtons(designer, false, this));

  // Spacing elements out needs two outer ones and at least one between them, and locked ones don't
  // count: four selected with two locked leaves two, so the row is disabled.
  const auto unlocked = std::count_if(items.begin(), items.end(), [](const auto& i) { return !i.locked; });
  auto* distribute = row({button("Distribute horizontally", {}, [d] { if (d) d->distribute(StageEdit::Axis::horizontal); }),
                          button("Vertically", {}, [d] { if (d) d->distribute(StageEdit::Axis::vertical); })});
  distribute->setObjectName(QStringLiteral("distributeRow"));
  distribute->setEnabled(unlocked >= 3);
  col->addWidget(distribute);
  col->addWidget(row({button("Bring forward", {}, [d] { if (d) d->reorder(ShowDesigner::Order::forward); }),
                      button("Send backward", {}, [d] { if (d) d->reorder(ShowDesigner::Order::backward); })}));
  // `all_of` is true for an empty list, hence the extra test. A mixed selection shows unchecked,
  // and ticking the box then applies to the whole selection.
  const bool allLocked = !items.empty() && std::all_of(items.begin(), items.end(), [](const auto& i) { return i.locked; });
  const bool allHidden = !items.empty() && std::all_of(items.begin(), items.end(), [](const auto& i) { return i.hidden; });
  col->addWidget(row({check("Locked", allLocked, {}, [d](bool on) { if (d) d->setLocked(on); }),
                      check("Hidden", allHidden, {}, [d](bool on) { if (d) d->setHidden(on); })},
                     14));
  // The selection is read inside the action, at the click, not captured when the button is built.
  col->addWidget(row({button("Reset to template positions", {}, [d] { if (d) d->resetToTemplate(d->selection()); })}));
}

}  // namespace qv

/*
 * Fills the menu behind the "Add" button, and fills it again on each opening, so entries and their
 * enabled state match the designer at that moment. The entries hold only a guarded pointer to the
 * designer plus copied values, and clicking one calls back into the designer, or does nothing if
 * it has gone. What is offered depends on three things: the layout's purpose, the show's overlays
 * and sources, and whether the designer is in live mode.
 */
#include "Stage/StageEditorView/AddElementMenu.h"

#include <QMenu>
#include <QPointer>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "Stage/StageController.h"
#include "Stage/StageEditorView/EditorTexts.h"
#include "Stage/StageEditorView/EditorWidgets.h"

namespace qv {

using namespace editorui;

// The kind's numeric value is the index, so the table must keep the enum's order and have an entry
// for each value: value 2 gives "icloud". A value of 8 or more would read past the end.
std::string_view AddElementMenu::sourceSymbol(SourceRecord::Kind kind) {
  constexpr std::array<std::string_view, 8> symbols{"doc",     "folder",       "icloud",
                                                    "macwindow", "display",    "play.rectangle",
                                                    "play.rectangle.on.rectangle", "video"};
  return symbols[static_cast<std::size_t>(kind)];
}

AddElementMenu::AddElementMenu(ShowDesigner& designer, QWidget* parent) : QToolButton(parent) {
  setObjectName(QStringLiteral("addElementMenu"));
  setText(QStringLiteral("Add"));
  setSymbolIcon(this, "plus");
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setToolTip(QStringLiteral("Add an element, overlay or source"));
  setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(this);
  setMenu(menu);
  QPointer<ShowDesigner> d(&designer);
  connect(menu, &QMenu::aboutToShow, this, [menu, d] {
    menu->clear();
    if (d) fill(*menu, *d);
  });
}

void AddElementMenu::fill(QMenu& menu, ShowDesigner& designer) {
  QPointer<ShowDesigner> d(&designer);
  const QColor ink = menu.palette().color(QPalette::WindowText);
  const auto layout = designer.layout();
  const bool projector = layout && layout->purpose == StagePurpose::projector;
  const auto& show = designer.stage().show();
  // Counts through the enum by number, which relies on its values running from 0 without gaps and
  // on camera being the last one to offer.
  for (int i = 0; i <= static_cast<int>(StageElement::camera); ++i) {
    const auto element = static_cast<StageElement>(i);
    // The icon lookup takes a whole item, so a throwaway one carries just the element.
    StageEdit::Item probe;
    probe.element = element;
    QAction* a = menu.addAction(symbolIcon(StageEdit::icon(probe), ink), actionText(StageEdit::label(element)));
    a->setEnabled(!(element == StageElement::camera && projector));
    QObject::connect(a, &QAction::triggered, &menu, [d, element] { if (d) d->addZone(element); });
  }
  menu.addSeparator();
  QAction* tally = menu.addAction(symbolIcon("dot.radiowaves.left.and.right", ink), QStringLiteral("LIVE tally"));
  // Disabled once the show has this overlay on; with no show loaded it stays enabled.
  tally->setEnabled(!(show && show->overlays.liveTally));
  QObject::connect(tally, &QAction::triggered, &menu, [d] { if (d) d->addOverlay(true); });
  QAction* lower = menu.addAction(symbolIcon("person.text.rectangle", ink), QStringLiteral("Lower third"));
  lower->setEnabled(!(show && show->overlays.lowerThird));
  QObject::connect(lower, &QAction::triggered, &menu, [d] { if (d) d->addOverlay(false); });
  if (show && !show->sources.empty()) {
    menu.addSeparator();
    QMenu* sources = menu.addMenu(QStringLiteral("Source"));
    for (const auto& s : show->sources) {
      const bool camera = s.kind == SourceRecord::Kind::camera;
      QAction* a = sources->addAction(symbolIcon(sourceSymbol(s.kind), ink), actionText(s.name));
      a->setEnabled(!(camera && projector));
      // Copied out because `s` refers into the show's list, which may have changed by the time the
      // entry is clicked.
      const Uuid id = s.id;
      QObject::connect(a, &QAction::triggered, &menu, [d, camera, id] {
        // A camera source gets a camera zone; every other kind gets a slide zone bound to the
        // source's id.
        if (d) d->addZone(camera ? StageElement::camera : StageElement::slide, id);
      });
    }
  }
  if (!designer.liveMode() && layout && layout->templateKey) {
    menu.addSeparator();
    QAction* adapt = menu.addAction(qs(EditorTexts::adaptText(designer.aspect())));
    QObject::connect(adapt, &QAction::triggered, &menu, [d] { if (d) d->adaptToAspect(); });
  }
}

}  // namespace qv

// Library › Stream layouts: what streaming software receives from this computer. The default
// stream mode (full canvas or transparent overlay) and the open show's stream layouts as tiles;
// layouts are made in the designer and outputs switched in the stream output window.

#include <QPointer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Shared/Foundation/QtText.h"
#include "Stage/LayoutThumb.h"
#include "Stage/StageController.h"
#include "Stage/StageWindows.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/Library/LibraryRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"

namespace qv::library {

using namespace style;

namespace {

// Holds no state of its own: build() reads the stage and the hooks afresh and makes the cards from
// them, while shownKey() puts the same state into text. Whatever build() shows from the show or
// the mode needs a part in that key, or a change to it leaves the key the same.
class StreamLayoutsBody : public prepare::PageBody {
 public:
  StreamLayoutsBody(AppModel& model, Workspace* ws) : PageBody(model, ws) {
    setObjectName("streamLayouts");
    // With no stage there is no signal to follow; build() then shows the mode card and the empty
    // note.
    if (StageController* c = stageOf(model)) follow(c, &StageController::showChanged);
    // The mode is also set in the Stream output window, with or without a show open.
    if (hooks().watchStreamMode) hooks().watchStreamMode(model, this, [this] { scheduleRebuild(); });
  }

 protected:
  // Joins mode, show id, show name and default layout id with bars, then adds each stream layout.
  // Overlay mode with no show open gives just "overlay"; an unknown mode or an unset default
  // layout gives "-".
  std::optional<std::string> shownKey() const override {
    std::string k = mode().value_or("-");
    if (StageController* c = stageOf(model()); c && c->show()) {
      const StageShow& s = *c->show();
      k += "|" + s.id.string() + "|" + s.name + "|" + (s.defaultStreamLayoutID ? s.defaultStreamLayoutID->string() : "-");
      // The whole layout goes in as JSON, so an edit to any serialised field changes the key, not
      // only a new name or id.
      for (const StageLayout* l : streamLayouts(s)) k += "|" + json::dump(json::Json(*l));
    }
    return k;
  }

  void build(QVBoxLayout* col) override {
    // The click handlers run long after this call, so they hold the model weakly and do nothing
    // once it is gone.
    QPointer<AppModel> m(&model());
    const std::optional<std::string> current = mode();
    // With no known mode the picker still shows "full" as selected, but it is disabled below, so
    // that value is never sent as a choice.
    auto* picker = new PillPicker({{"full", "Full canvas", std::nullopt}, {"overlay", "Transparent overlay", std::nullopt}},
                                  qs(current.value_or("full")));
    picker->setObjectName("streamMode");
    picker->setMaximumWidth(420);
    // The mode belongs to the stream model; until it is wired the choice can't be made here.
    picker->setEnabled(current.has_value() && bool(hooks().setStreamMode));
    picker->onSelect = [m](const QString& id) {
      if (m && hooks().setStreamMode) hooks().setStreamMode(*m, id.toStdString());
    };
    auto* modeBody = prepare::column(0);
    modeBody->layout()->addWidget(picker);
    modeBody->layout()->setAlignment(picker, Qt::AlignLeft);
    auto* modeCard = new StyledCard("Default mode", QString("video.badge.waveform"),
                                    QString("Full canvas, or a transparent overlay for compositing"), modeBody);
    modeCard->setObjectName("modeCard");
    col->addWidget(modeCard);

    StageController* c = stageOf(model());
    // The mode card is already in the column at this point, so the mode stays available without a
    // show; only the layouts part is replaced by a note.
    if (!c || !c->show()) {
      auto* card = new StyledCard("No show selected", QString("sparkles.tv"), std::nullopt,
                                  new EmptyNote("sparkles.tv", "Stream layouts belong to a show. Pick one in Prepare "
                                                               "\u203A Show & after the talk."));
      card->setObjectName("noShow");
      col->addWidget(card);
      return;
    }
    const StageShow& show = *c->show();
    // The layout pointers are used only during this call. No handler captures them, so a later
    // change of the show can't leave a handler with a dangling layout.
    const std::vector<const StageLayout*> layouts = streamLayouts(show);
    QWidget* content = nullptr;
    if (layouts.empty()) {
      content = new EmptyNote("rectangle.dashed",
                              "This show has no stream layouts yet; the stream uses the projector layout. Add one in the "
                              "designer.");
    } else {
      auto* grid = new StyledBox();
      grid->setObjectName("tiles");
      auto* flow = new FlowLayout(14, grid);
      flow->setContentsMargins(0, 0, 0, 0);
      for (const StageLayout* l : layouts) {
        auto* tile = prepare::column(4);
        tile->setObjectName(qs("tile-" + l->id.string()));
        tile->setFixedWidth(220);
        // The thumbnail is given the tile's fixed width; the two numbers have to change together.
        tile->layout()->addWidget(new LayoutThumb(show, *l, 220));
        auto* caption = prepare::row(6);
        // The cast is unchecked and relies on prepare::row() making a QHBoxLayout, which
        // addStretch() below needs.
        auto* h = static_cast<QHBoxLayout*>(caption->layout());
        h->addWidget(prepare::smallText(qs(l->name), &AppStyle::ink));
        // Default and overlay are independent, so a tile can carry both tags: the stretch keeps
        // the name and "default" on the left and pushes "overlay" to the right edge.
        if (isDefaultStreamLayout(show, *l)) {
          auto* tag = prepare::smallText("default", &AppStyle::accent);
          tag->setObjectName("default");
          h->addWidget(tag);
        }
        h->addStretch(1);
        if (l->transparent) {
          auto* tag = prepare::smallText("overlay", &AppStyle::inkTertiary);
          tag->setObjectName("overlay");
          h->addWidget(tag);
        }
        tile->layout()->addWidget(caption);
        flow->addWidget(tile);
      }
      content = grid;
    }
    // Made for an empty show too, since the designer is where the first layout gets added.
    auto* edit = new PillButton("Edit in designer", PillButton::Kind::ghost);
    edit->setObjectName("editInDesigner");
    connect(edit, &StyledButton::clicked, this, [m] {
      if (m) StageWindows::shared().showDesigner(*m);
    });
    auto* card = new StyledCard(qs("Stream layouts in \u201C" + show.name + "\u201D"), QString("rectangle.3.group"),
                                std::nullopt, content, edit);
    card->setObjectName("layoutsCard");
    col->addWidget(card);
  }

 private:
  // None both when the hook isn't set and when the hook itself has no mode to give; callers treat
  // the two alike.
  std::optional<std::string> mode() const {
    return hooks().streamMode ? hooks().streamMode(model()) : std::nullopt;
  }
};

}  // namespace

QWidget* makeStreamLayoutsPage(AppModel& model, Workspace* ws, bool scrolls) {
  auto* body = new StreamLayoutsBody(model, ws);
  auto* output = new PillButton("Stream output\u2026", PillButton::Kind::secondary);
  output->setObjectName("streamOutput");
  output->setSymbol("video");
  // The opener is fetched once, when the page is made. Without one the button stays disabled for
  // the life of this page.
  std::function<void(AppModel&)> open = hooks().streamWindow ? hooks().streamWindow() : nullptr;
  output->setEnabled(bool(open));
  QPointer<AppModel> m(&model);
  // With the body as context the connection ends when the body is destroyed.
  QObject::connect(output, &StyledButton::clicked, body, [m, open] {
    if (m && open) open(*m);
  });
  return new PageScaffold(eyebrow, "Stream layouts", QString("What OBS (or any streaming app) receives from this computer."),
                          scrolls, maxWidth, output, body);
}

}  // namespace qv::library

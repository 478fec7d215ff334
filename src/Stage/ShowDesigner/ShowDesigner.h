#pragma once

// The editing model of one show designer surface (the designer window, the live editing strip,
// the branding page), bound for its life to one stage controller whose open show it edits.
// Every change goes through `edit` or `editLayout`: one copy of the show, one update of the
// controller (which saves and publishes it), one step on the controller's undo stack (a run of
// nudges, or of keystrokes in one text field, folds into the step of its first). A drag
// never writes the show: its rectangles live in `live` and the controller's edit preview until
// the release commits them. Main thread only.

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <qcoro/qcorotask.h>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/SourceRecord.h"
#include "Shared/Stage/StagePresets.h"
#include "Shared/Stage/StageShow.h"
#include "Stage/StageEdit.h"
#include "Stage/StageFrame.h"

class QColor;
class QUndoCommand;
class QUndoStack;

namespace qv {

class StageController;

class ShowDesigner final : public QObject {
  Q_OBJECT

 public:
  enum class Tab { layouts, rules, scenes, sources, outputs, brand };
  enum class LiveScope { layout, slide };
  using Item = StageEdit::Item;
  using Order = StageEdit::Order;

  struct DragSession {
    enum class Mode { resize, move, marquee };
    Mode mode = Mode::move;
    StageGeometry::Handle handle = StageGeometry::Handle::move;  // for resize
    StageEdit::Point start;
    StageEdit::Rects startRects;
    bool started = false;
    std::optional<Uuid> clicked;
    bool deselectOnClick = false;
    std::set<Uuid> baseSelection;
    StageEdit::StickyPair sticky;
  };

  // What the ui layer hands in: the system beep, the open panels and the colour conversion.
  struct Hooks {
    std::function<void()> beep;
    // Several files or folders; empty when cancelled.
    std::function<std::vector<std::filesystem::path>(const std::string& message)> chooseFiles;
    // One image file; none when cancelled.
    std::function<std::optional<std::filesystem::path>()> chooseImage;
    // A picked colour in sRGB; none when it can't be converted.
    std::function<std::optional<HexColor::Components>(const QColor&)> toSRGB;
    // The display name of an application by its id; none: the id names it.
    std::function<std::optional<std::string>(const std::string& bundleID)> appName;
  };

  // A colour's sRGB components; none for an invalid colour.
  static std::optional<HexColor::Components> srgb(const QColor& colour);
  static const Uuid& tallyID() { return StageEdit::tallyID(); }
  static const Uuid& lowerThirdID() { return StageEdit::lowerThirdID(); }
  static std::string_view tabName(Tab tab);
  static std::optional<Tab> tab(std::string_view name);
  static std::string_view scopeName(LiveScope scope);
  static std::optional<LiveScope> scope(std::string_view name);
  // The undo history of the stage the latest editor was made for; null before the first and
  // once that stage is gone. The steps outlive their editors, so the application's Edit menu
  // asks here.
  static QUndoStack* history();

  ShowDesigner(StageController& stage, std::optional<StageFrame> preview = std::nullopt, bool live = false,
               QObject* parent = nullptr);
  ~ShowDesigner() override;

  Hooks hooks;

  StageController& stage() const { return *stage_; }
  bool liveMode() const { return liveMode_; }

  // ---- state ----
  const StageFrame& preview() const { return preview_; }
  void setPreview(StageFrame frame);
  Tab currentTab() const { return tab_; }
  void setTab(Tab tab);
  const std::optional<Uuid>& selectedLayout() const { return selectedLayout_; }
  void setSelectedLayout(std::optional<Uuid> id);
  bool guides() const { return guides_; }
  void setGuides(bool on);
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> text);
  LiveScope liveScope() const { return liveScope_; }
  void setLiveScope(LiveScope scope);
  const std::optional<Uuid>& targetOutput() const { return targetOutput_; }
  void setTargetOutput(std::optional<Uuid> id);
  const std::set<Uuid>& selection() const { return selection_; }
  void setSelection(std::set<Uuid> ids);
  const std::optional<Uuid>& primary() const { return primary_; }
  void setPrimary(std::optional<Uuid> id);
  const std::optional<double>& zoom() const { return zoom_; }
  bool fillMode() const { return fillMode_; }
  const StageEdit::Point& pan() const { return pan_; }
  void setPan(StageEdit::Point pan);
  bool snapping() const { return snapping_; }
  void setSnapping(bool on);
  const StageEdit::Rects& live() const { return live_; }
  const std::vector<StageEdit::Guide>& smartGuides() const { return smartGuides_; }
  const std::vector<StageEdit::Distance>& distances() const { return distances_; }
  const std::optional<StageRect>& marquee() const { return marquee_; }
  double lastScale() const { return lastScale_; }
  void setLastScale(double scale);
  double fitMargin() const { return fitMargin_; }
  void setFitMargin(double margin);
  const std::optional<DragSession>& session() const { return session_; }
  const std::set<Uuid>& prefetching() const { return prefetching_; }

  // ---- transactions ----
  // Applies `change` to a copy of the open show and hands a changed copy to the stage as one
  // undo step named `action`; a throw sets `message` and beeps. Never throws.
  void edit(const std::string& action, const std::function<void(StageShow&)>& change);
  // The same for the edited layout; in live mode with the slide scope the first change on a
  // slide makes that slide a copy of its own.
  void editLayout(const std::string& action, const std::function<void(StageLayout&)>& change);
  // Runs `edit` (a call of one of the transactions) as one keystroke in the text field named
  // `field`: keystrokes in the same field of the same layout less than a second apart fold into
  // the undo step of the run's first, as nudges do, so an undo puts back the text from before
  // the run.
  void typed(const std::string& field, const std::function<void()>& edit);

  // ---- read side ----
  std::optional<StageLayout> layout() const;
  // Selects exactly that element, or nothing.
  void setSelectedZone(std::optional<Uuid> id);
  std::optional<StageZone> zone() const;
  StageOutputConfig target() const;
  StageEdit::Canvas canvas() const { return StageEdit::canvas(target()); }
  StageRect safeRect() const { return canvas().safe; }
  double aspect() const { return canvas().aspect(); }
  StageFrame previewFrame() const;
  // The preview as it is at `at` (in live mode the stage's frame, whatever `at`): two calls
  // with the same `at` differ only where the records changed.
  StageFrame previewFrame(Instant at) const;
  std::optional<StageLayout> shownLayout() const;
  StageLayout apply(const StageEdit::Rects& rects, const StageLayout& layout) const;
  std::vector<Item> makeItems(const StageEdit::Rects& live) const;
  std::vector<Item> selectedItems() const;
  StageEdit::Viewport viewport(StageSize view) const;
  void zoomFit();
  void zoomFill();
  void setZoom(double factor);
  // The zoom as it is, without the limits or the pan rescaling of setZoom (100 %, and the fitted
  // scale fixed when a pan starts).
  void setZoomValue(std::optional<double> zoom);

  // ---- pointer gestures (canvas pixels) ----
  static std::optional<StageGeometry::Handle> handle(StageEdit::Point at, const StageRect& of, double tolerance);
  void pointerDown(StageEdit::Point at, bool shift, int clickCount, double tolerance);
  void pointerDragged(StageEdit::Point to, bool shift, bool option, bool command, double deadZone, double snapEnter,
                      double snapExit);
  void pointerUp();
  bool cancelDrag();
  void commit(const StageEdit::Rects& rects, const std::string& action);
  void setRect(const Uuid& id, StageRect rect);

  // ---- arrangement ----
  void nudge(double dx, double dy);
  void selectAll();
  void align(StageEdit::Align align);
  void distribute(StageEdit::Axis axis);
  void reorder(Order order);
  void setBleed(bool on);
  void setLocked(bool on);
  void setHidden(bool on);
  void setAspectLock(bool on);
  void duplicateSelection();
  void deleteSelection();

  // ---- layouts and outputs ----
  void addZone(StageElement element, std::optional<Uuid> source = std::nullopt);
  void addOverlay(bool tally);
  void editZone(const std::function<void(StageZone&)>& change);
  void newLayout(const std::string& templateID);
  void duplicateLayout();
  void deleteLayout();
  void adaptToAspect();
  void resetToTemplate(const std::set<Uuid>& ids);
  void resetLayoutToTemplate();
  void useForSlide(std::int64_t index, std::optional<Uuid> slideID);
  void selectOutput(std::optional<Uuid> id);
  void setCanvasSize(std::int64_t width, std::int64_t height);
  void setSafeArea(const SafeArea& safe);

  // ---- rules ----
  void addRule();
  void editRule(const Uuid& id, const std::function<void(StageRule&)>& change);
  void deleteRule(const Uuid& id);
  // Brings a preset's rules into a show that holds none of them yet, each enabled or not.
  void addPresetRules(const StagePresets::Preset& preset, bool enabled);

  // ---- sources ----
  void addFiles();
  void addCapture(SourceRecord::Kind kind, std::optional<std::string> bundleID, std::optional<std::string> title,
                  const std::string& ref);
  void addCamera(const std::string& id, const std::string& name);
  void removeSource(const Uuid& id);
  // Copies the file sources (all of them, or those named) into the show's cache; a source
  // whose copy is still running is left to it.
  void prefetch(const std::optional<std::vector<Uuid>>& ids = std::nullopt);
  void grant(const StagePermission& permission);

  // ---- images and branding ----
  // Copies a picked image into the show's "assets" folder and hands over its stored path.
  void chooseImage(const std::function<void(const std::string& path)>& use);
  void chooseEndImage();
  void chooseLogo();
  void addSponsorLogo();
  void setShowName(const std::string& name);
  // An empty text clears the language.
  void setLanguage(const std::string& language);
  void setLook(StageLook look);
  void setPublicTimer(bool on);
  void setLiveTally(bool on);
  void setLowerThird(bool on);
  void setTransitions(bool on);
  void setSeriesName(const std::string& name);
  // One of the colour fields of the branding, as "#RRGGBB"; a colour that has no sRGB form
  // changes nothing.
  void setColour(std::string SeriesBranding::*field, const QColor& colour);
  void removeLogo();
  void removeSponsorLogo(const std::string& path);
  void setSponsorLabel(const std::string& label);

 signals:
  void previewChanged();
  void tabChanged();
  void selectedLayoutChanged();
  void guidesChanged();
  void messageChanged();
  void liveScopeChanged();
  void targetOutputChanged();
  void selectionChanged();
  void primaryChanged();
  void zoomChanged();
  void fillModeChanged();
  void panChanged();
  void snappingChanged();
  void liveChanged();
  void smartGuidesChanged();
  void distancesChanged();
  void marqueeChanged();
  void lastScaleChanged();
  void fitMarginChanged();
  void prefetchingChanged();

 private:
  // The latest step of a run of nudges or keystrokes that share one undo step.
  struct EditRun {
    Instant at;
    std::set<Uuid> selection;
    std::string field;  // the text field typed in, with its layout; empty for nudges
    const QUndoCommand* step = nullptr;  // the run's step, compared only while it is the newest
  };

  Instant now() const;
  void beep() const;
  void fail(const std::string& text);
  void setLive(StageEdit::Rects rects);
  void setSmartGuides(std::vector<StageEdit::Guide> guides);
  void setDistances(std::vector<StageEdit::Distance> distances);
  void setMarquee(std::optional<StageRect> rect);
  void setZoomState(const StageEdit::ZoomState& state);
  void setPrefetching(std::set<Uuid> ids);
  // Hands a show known to differ from the open one to the stage and files its undo step.
  void commit(const std::string& action, StageShow changed);
  const QUndoCommand* registerUndo(StageShow before, const std::string& action);
  void restored();
  void endGesture();
  void tickWhenStopped();
  void moveStep(DragSession& s, double dx, double dy, bool shift, bool snap, double enter, double exit,
                const std::vector<Item>& items);
  void resizeStep(DragSession& s, double dx, double dy, bool shift, bool option, bool snap, double enter,
                  const std::vector<Item>& items);
  void setFlag(const std::string& action, const std::function<void(StageZone&)>& zone,
               const std::function<void(StageOverlayPlacement&)>& overlay);
  std::optional<StageOutputConfig> mainProjector() const;
  // The edited layout where it stands in the open show; null when there is none.
  const StageLayout* editedLayout() const;
  void preflight();
  QCoro::Task<> fetchSource(SourceRecord source, std::filesystem::path folder);

  QPointer<StageController> stage_;
  bool liveMode_ = false;
  StageFrame preview_;
  Tab tab_ = Tab::layouts;
  std::optional<Uuid> selectedLayout_;
  bool guides_ = true;
  std::optional<std::string> message_;
  LiveScope liveScope_ = LiveScope::layout;
  std::optional<Uuid> targetOutput_;
  std::set<Uuid> selection_;
  std::optional<Uuid> primary_;
  std::optional<double> zoom_;
  bool fillMode_ = false;
  StageEdit::Point pan_;
  bool snapping_ = true;
  StageEdit::Rects live_;
  std::vector<StageEdit::Guide> smartGuides_;
  std::vector<StageEdit::Distance> distances_;
  std::optional<StageRect> marquee_;
  double lastScale_ = 0.5;
  double fitMargin_ = 48;
  std::optional<DragSession> session_;
  bool coalescing_ = false;
  std::optional<std::string> typing_;  // the field (and layout) of the keystroke being applied
  std::optional<EditRun> run_;
  std::set<Uuid> prefetching_;
  bool inEdit_ = false;
};

}  // namespace qv

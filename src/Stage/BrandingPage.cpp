// Library › Series & branding: the open show's series name, four of its colours, its logo and
// sponsor logos, with a preview of its default layout. Every change goes through a show
// designer for the stage, which saves the show at once and keeps an undo step named "Edit".
// While an organisation padlocks branding, the form is shown but takes no input.

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "App/AppModel.h"
#include "Shared/Foundation/QtText.h"
#include "Stage/ColourWell.h"
#include "Stage/LayoutThumb.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "Stage/StageWindows.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/Library/LibraryRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/PlainText.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"

namespace qv::library {

using namespace style;

namespace {

// The organisation's padlock: a lock and "Managed by …"; a click shows why.
QWidget* managedBadge(const std::string& org) {
  // The explanation is a child of the badge, which is how a later click finds it. It deletes
  // itself on closing, so at most the latest one needs handling.
  auto* badge = new PillButton(qs("Managed by " + org), PillButton::Kind::ghost);
  badge->setObjectName("managedBadge");
  badge->setSymbol("lock.fill");
  const QString why = qs(org + " manages series branding on this device. Ask an organization admin to change it in the "
                               "console (Fleet \u203A Policies).");
  setPlainToolTip(badge, why);
  QObject::connect(badge, &StyledButton::clicked, badge, [badge, why] {
    // Visibility is tested as well because a closed popup is deleted a little later and can still
    // be found as a child until then.
    if (auto* open = badge->findChild<QFrame*>("managedExplanation"); open && open->isVisible()) {
      open->close();
      return;
    }
    auto* pop = new QFrame(badge, Qt::Popup);
    pop->setObjectName("managedExplanation");
    pop->setAttribute(Qt::WA_DeleteOnClose);
    auto* l = new QVBoxLayout(pop);
    auto* text = new TextBlock(why);
    text->setMaxLines(0);
    text->setFixedWidth(280);
    l->addWidget(text);
    // Popups are placed in screen coordinates, so the badge's lower left corner is mapped first.
    pop->move(badge->mapToGlobal(badge->rect().bottomLeft()));
    pop->show();
  });
  return badge;
}

// The page's content. It reads the show only through its designer, so until makeDesigner() has
// succeeded it looks the same as with no show open. Handlers hold the body, the designer and the
// widgets they touch through QPointer, because a rebuild or a closed page can remove them first.
class BrandingBody : public prepare::PageBody {
 public:
  BrandingBody(AppModel& model, Workspace* ws) : PageBody(model, ws) { setObjectName("brandingLibrary"); }

  ShowDesigner* designer() const { return designer_; }

 protected:
  // Tried again each time the page is shown, so a show opened while the page was hidden is picked
  // up on the next visit.
  void showEvent(QShowEvent* e) override {
    PageBody::showEvent(e);
    makeDesigner();
  }

  // Covers what build() reads from outside: the whole show as text, and who manages the branding.
  // Anything else build() comes to depend on must be added here, or a change in it would not show
  // in the key.
  std::optional<std::string> shownKey() const override {
    const StageShow* show = openShow();
    if (!show) return std::string("-");
    return json::dump(show->write()) + "|" + managedBy().value_or("-");
  }

  void build(QVBoxLayout* col) override {
    const StageShow* show = openShow();
    if (!show) {
      auto* card = new StyledCard(
          "No show selected", QString("sparkles.tv"), std::nullopt,
          new EmptyNote("paintpalette", "Branding is saved with a show so it travels with it. Pick or create a show in "
                                        "Library \u203A Shows."));
      card->setObjectName("noShow");
      col->addWidget(card);
      return;
    }
    const SeriesBranding& b = show->branding;
    const std::optional<std::string> managed = managedBy();
    auto* series = prepare::column(8);
    if (managed) series->layout()->addWidget(managedBadge(*managed));
    auto* form = prepare::column(8);
    form->setObjectName("brandingForm");
    // Disabling the column disables every row in it. The badge was added outside this column, so
    // it can still be clicked to explain the lock.
    form->setEnabled(!managed);
    auto* name = new BigField("Tuesday Night Tech Meetup", qs(b.seriesName));
    name->edit()->setObjectName("seriesName");
    QPointer<BrandingBody> self(this);
    // Typed or set through the accessibility interface; the show's own name shown again writes nothing.
    connect(name->edit(), &QLineEdit::textChanged, this, [self](const QString& text) {
      if (!self || !self->designer_) return;
      const std::string value = text.toStdString();
      // The show is fetched again instead of using b, which refers to the show as it was when the
      // form was built. Equal text stops here, before it could cost an undo step.
      if (const StageShow* show = self->openShow(); !show || show->branding.seriesName == value) return;
      self->designer_->edit("Edit", [&](StageShow& s) { s.branding.seriesName = value; });
      // The field already shows what was typed.
      self->markShown();
    });
    form->layout()->addWidget(new FieldRow("Series name", std::nullopt, std::nullopt, name));
    form->layout()->addWidget(colourRow("Background", &SeriesBranding::background, b));
    form->layout()->addWidget(colourRow("Text", &SeriesBranding::text, b));
    form->layout()->addWidget(colourRow("Accent", &SeriesBranding::accent, b));
    form->layout()->addWidget(colourRow("Highlight", &SeriesBranding::warm, b));
    form->layout()->addWidget(
        new FieldRow("Logo", std::nullopt, std::nullopt,
                     pathRow(logoText(b.logoPath), "Choose\u2026", "chooseLogo",
                             [](StageShow& s, const std::string& path) { s.branding.logoPath = path; })));
    // The sponsor label appears as extra text on the row only when there is one; it cannot be
    // edited here.
    form->layout()->addWidget(
        new FieldRow("Sponsors", b.sponsorLabel.empty() ? std::nullopt : std::optional<QString>(qs(b.sponsorLabel)),
                     std::nullopt,
                     pathRow(sponsorsText(b.sponsorLogos.size()), "Add logo\u2026", "addSponsor",
                             [](StageShow& s, const std::string& path) { s.branding.sponsorLogos.push_back(path); })));
    series->layout()->addWidget(form);
    auto* seriesCard = new StyledCard("Series", QString("paintpalette"),
                                      qs("Branding for \u201C" + show->name + "\u201D"), series);
    seriesCard->setObjectName("seriesCard");

    // The thumb takes what the card's padding leaves of its width, 300 at most.
    constexpr int previewCardWidth = 340;
    // With a padding of 16.4 the floor gives 16 and 340 - 32 = 308, so the limit of 300 applies;
    // with 24 the thumb is 292 wide.
    const double thumbWidth = std::min(300.0, previewCardWidth - 2 * std::floor(st().cardPadding));
    auto* preview = prepare::column(0);
    // Without a layout to preview, the card is still added, with an empty column.
    if (const StageLayout* l = previewLayout(*show))
      preview->layout()->addWidget(new LayoutThumb(*show, *l, thumbWidth));
    auto* previewCard = new StyledCard("Preview", QString("eye"), std::nullopt, preview);
    previewCard->setObjectName("previewCard");
    previewCard->setFixedWidth(previewCardWidth);

    // Where the preview beside the form would leave its rows too little, it goes below the form.
    auto* cards = new QWidget();
    cards->setObjectName("brandingCards");
    new BesideOrBelow(seriesCard, previewCard, int(st().gap), Qt::AlignTop, cards);
    col->addWidget(cards);
  }

 private:
  // The pointer leads into the stage's own show. Use it at once and fetch it again after an edit
  // or a show change; do not store it.
  const StageShow* openShow() const {
    if (!designer_ || !designer_->stage().show()) return nullptr;
    return &*designer_->stage().show();
  }

  // Without the hook nobody manages branding, and the form takes input.
  static std::optional<std::string> managedBy() {
    return hooks().brandingManagedBy ? hooks().brandingManagedBy() : std::nullopt;
  }

  // The designer is made once, the first time the page shows with a show open.
  void makeDesigner() {
    // This early return also keeps the showChanged connection below from being made twice, which
    // would schedule each rebuild twice.
    if (designer_) return;
    StageController* stage = stageOf(model());
    if (!stage || !stage->show()) return;
    // The body is the parent, so the designer goes with the page.
    designer_ = new ShowDesigner(*stage, std::nullopt, false, this);
    designer_->hooks = StageWindows::designerHooks(window());
    // The capture copies the window's hook before the assignment replaces it; calling the member
    // by name inside would make the function call itself. The page's own hook is asked first, then
    // the window's, and without either no image is chosen.
    designer_->hooks.chooseImage = [panel = designer_->hooks.chooseImage]() -> std::optional<std::filesystem::path> {
      if (hooks().chooseImage) return hooks().chooseImage();
      return panel ? panel() : std::nullopt;
    };
    connect(stage, &StageController::showChanged, this, [this] { scheduleRebuild(); });
    // The page was built before the designer existed and so had no show to draw; this brings in
    // the form.
    scheduleRebuild();
  }

  // The member pointer names the colour both to read and to write, so the four rows share this
  // code.
  QWidget* colourRow(const QString& label, std::string SeriesBranding::*field, const SeriesBranding& b) {
    QPointer<BrandingBody> self(this);
    auto* stored = new TextBlock(qs(b.*field));
    stored->setObjectName("stored-" + label);
    stored->setFont([](const StyleEnv&) { return FontSpec::system(11, FontWeight::medium, FontDesign::monospaced); });
    stored->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
    QPointer<TextBlock> shown(stored);
    // Made without a handler because the handler needs a pointer to this well; setPicked()
    // supplies it below.
    auto* well = new ColourWell(ColourWell::storedColour(b.*field), ColourWell::Apply::asDragged, nullptr);
    QPointer<ColourWell> swatch(well);
    well->setPicked([self, field, shown, swatch](const QColor& picked) {
      if (!self || !self->designer_) return;
      // The window's conversion is preferred, with the designer's own as the fallback. A colour
      // neither can express leaves the show and the row untouched.
      auto srgb = self->designer_->hooks.toSRGB ? self->designer_->hooks.toSRGB(picked) : ShowDesigner::srgb(picked);
      if (!srgb) return;
      const std::string text = pickedColourText(srgb->r, srgb->g, srgb->b);
      self->designer_->edit("Edit", [&](StageShow& s) { s.branding.*field = text; });
      // The row shows the pick in place, so the open picker stays while the presenter drags.
      if (shown) shown->setText(qs(text));
      // The swatch is set from the stored text, not from the raw pick, so it shows the colour as
      // it will be read back.
      if (swatch) swatch->setColour(ColourWell::storedColour(text));
      self->markShown();
    });
    well->setObjectName("colour-" + label);
    well->setAccessibleName(label);
    auto* line = prepare::row(8);
    auto* h = static_cast<QHBoxLayout*>(line->layout());
    h->addWidget(well);
    h->addWidget(stored);
    h->addStretch(1);
    return new FieldRow(label, std::nullopt, std::nullopt, line);
  }

  // The caller's apply decides what a chosen file means: the logo row replaces its path, the
  // sponsor row appends to its list.
  QWidget* pathRow(const std::string& shown, const QString& button, const QString& name,
                   std::function<void(StageShow&, const std::string&)> apply) {
    auto* line = prepare::row(8);
    auto* h = static_cast<QHBoxLayout*>(line->layout());
    auto* text = prepare::smallText(qs(shown), &AppStyle::inkSecondary);
    text->setObjectName(name + "Text");
    h->addWidget(text);
    auto* choose = new PillButton(button, PillButton::Kind::ghost);
    choose->setObjectName(name);
    QPointer<BrandingBody> self(this);
    connect(choose, &StyledButton::clicked, this, [self, apply] {
      if (!self || !self->designer_) return;
      QPointer<ShowDesigner> d(self->designer_);
      // The handler holds the designer weakly because the callback may come after the page has
      // closed. Only the designer is needed by then, not the row that was clicked.
      d->chooseImage([d, apply](const std::string& path) {
        if (d) d->edit("Edit", [&](StageShow& s) { apply(s, path); });
      });
    });
    h->addWidget(choose);
    h->addStretch(1);
    return line;
  }

  // Null until the first successful makeDesigner(); each handler tests it before editing.
  QPointer<ShowDesigner> designer_;
};

}  // namespace

// Nothing is read from the show here: the body starts without a designer and fills itself in once
// it is shown.
QWidget* makeBrandingPage(AppModel& model, Workspace* ws, bool scrolls) {
  return new PageScaffold(eyebrow, "Series & branding",
                          QString("Logo, colours and sponsor strip. Every layout of the show picks them up."), scrolls,
                          maxWidth, nullptr, new BrandingBody(model, ws));
}

}  // namespace qv::library

/*
 * Builds the form for a show's branding and stage switches from a copy of the open show, and turns
 * each change into an edit on the designer. Small local helpers make the rows for text, colours
 * and switches, and their handlers all end in one shared edit function. That function holds the
 * designer weakly, so a handler that runs after the designer is gone does nothing. Initial values
 * are set before the signals are connected, so building the form writes nothing back to the show.
 */
#include "Stage/BrandPane.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <filesystem>

#include "Shared/Language/Lang.h"
#include "Stage/ColourWell.h"
#include "Stage/ShowDesigner/InspectorTexts.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/StagePaneTexts.h"

namespace qv {

using namespace editorui;

namespace {

// Keeps only the last part of the path: "logos/2024/acme.png" becomes "acme.png".
QString fileName(const std::string& path) { return qs(std::filesystem::path(path).filename().string()); }

}  // namespace

// An empty result makes the colour handler below skip its edit, so the stored colour stays when a
// pick cannot be expressed in sRGB.
std::optional<std::string> BrandPane::hexOf(const QColor& colour) {
  const auto c = ShowDesigner::srgb(colour);
  if (!c) return std::nullopt;
  return InspectorTexts::brandColour(*c);
}

BrandPane::BrandPane(ShowDesigner& designer, QWidget* parent) : ShowPane(designer, "brandPane", parent) {
  // Called here and not left to the base constructor, because a virtual call made there would not
  // reach this class's buildBody().
  rebuild();
}

QWidget* BrandPane::buildBody() {
  QVBoxLayout* col = nullptr;
  QWidget* body = paneBody("Branding",
                           "Series branding themes every layout. Logos and sponsor files are copied into the show so "
                           "it travels.",
                           nullptr, 720, 16, &col);
  QPointer<ShowDesigner> d(designer_);
  // Two things can be absent, the designer and the show in it. Either way the form is filled from
  // a default StageShow, and only the show name is then forced to be empty.
  const std::optional<StageShow>* open = designer_ ? &designer_->stage().show() : nullptr;
  const StageShow shown = open && *open ? **open : StageShow{};
  const bool hasShow = open && *open;
  // This refers into the local copy, which ends with this function. Handlers must therefore
  // capture the values they need and never b or shown.
  const SeriesBranding& b = shown.branding;
  // Captured by value in every handler. Each change is a function applied to the show at the time
  // of the edit, so it alters its own field and keeps what other edits did since the form was
  // built.
  auto edit = [d](std::function<void(StageShow&)> change) { if (d) d->edit("Edit", change); };

  auto* group = new QGroupBox(body);
  auto* form = new QFormLayout(group);
  // The helper itself captures by reference and is used only while the form is built; the handler
  // inside it copies edit and put because it lives on. With group as its context, the connection
  // ends when the group is destroyed.
  auto text = [&](const char* label, const char* name, const std::string& value, std::function<void(StageShow&, std::string)> put) {
    auto* f = new QLineEdit(qs(value), group);
    f->setObjectName(QString::fromUtf8(name));
    f->setAccessibleName(QString::fromUtf8(label));
    // Typed or set through the accessibility interface; an unchanged text writes nothing.
    connect(f, &QLineEdit::textChanged, group, [edit, put](const QString& t) {
      const std::string v = t.toStdString();
      edit([put, v](StageShow& s) { put(s, v); });
    });
    form->addRow(QString::fromUtf8(label), f);
  };
  text("Show name", "showName", hasShow ? shown.name : std::string(), [](StageShow& s, std::string v) { s.name = std::move(v); });
  text("Series", "seriesName", b.seriesName, [](StageShow& s, std::string v) { s.branding.seriesName = std::move(v); });

  // The member pointer picks which colour of the branding is written, so one helper serves the
  // four rows.
  auto colour = [&](const char* label, const std::string& stored, std::string SeriesBranding::*field) {
    auto apply = [edit, field](const QColor& picked) {
      if (auto hex = hexOf(picked)) edit([field, hex](StageShow& s) { s.branding.*field = *hex; });
    };
    auto* well = new ColourWell(ColourWell::storedColour(stored), ColourWell::Apply::onceChosen, apply, group);
    well->setObjectName(QStringLiteral("colour.") + QString::fromUtf8(label));
    well->setAccessibleName(QString::fromUtf8(label));
    form->addRow(QString::fromUtf8(label), well);
  };
  colour("Background", b.background, &SeriesBranding::background);
  colour("Text", b.text, &SeriesBranding::text);
  colour("Accent", b.accent, &SeriesBranding::accent);
  colour("Highlight", b.warm, &SeriesBranding::warm);

  // Logo: the copied file's name, or the product's own mark.
  auto* logoName = note(b.logoPath ? fileName(*b.logoPath) : QStringLiteral("Quorvella mark"), group, 12);
  logoName->setObjectName(QStringLiteral("logoName"));
  auto* choose = button("Choose\u2026", {}, [d, edit] {
    if (!d) return;
    // The path arrives through a callback, and edit checks the designer again there, since it may
    // have gone while the picker was open.
    d->chooseImage([edit](const std::string& path) { edit([path](StageShow& s) { s.branding.logoPath = path; }); });
  }, group);
  QWidget* remove = nullptr;
  if (b.logoPath) {
    // The row gets this button only when a logo is set. Resetting the path brings back the default
    // mark's name.
    remove = button("Remove", {}, [edit] { edit([](StageShow& s) { s.branding.logoPath.reset(); }); }, group);
    remove->setObjectName(QStringLiteral("removeLogo"));
  }
  form->addRow(QStringLiteral("Logo"), row({logoName, choose, remove}, 8));

  auto* sponsors = new QWidget(group);
  auto* scol = new QVBoxLayout(sponsors);
  scol->setContentsMargins(0, 0, 0, 0);
  for (const auto& path : b.sponsorLogos) {
    // The logo is removed by its path, not by its place in the list, so the button stays right if
    // the list has changed since. Equal paths go together.
    auto* minus = symbolButton("minus.circle", "Remove this sponsor logo", [edit, path] {
      edit([path](StageShow& s) { std::erase(s.branding.sponsorLogos, path); });
    }, sponsors);
    auto* name = new QLabel(sponsors);
    name->setTextFormat(Qt::PlainText);
    name->setText(fileName(path));
    scol->addWidget(row({name, minus}, 6));
  }
  auto* addSponsor = button("Add sponsor logo\u2026", {}, [d, edit] {
    if (!d) return;
    d->chooseImage([edit](const std::string& path) { edit([path](StageShow& s) { s.branding.sponsorLogos.push_back(path); }); });
  }, sponsors);
  addSponsor->setObjectName(QStringLiteral("addSponsor"));
  scol->addWidget(row({addSponsor}));
  form->addRow(QStringLiteral("Sponsors"), sponsors);
  text("Sponsor label", "sponsorLabel", b.sponsorLabel, [](StageShow& s, std::string v) { s.branding.sponsorLabel = std::move(v); });

  auto toggle = [&](const char* label, const char* name, bool on, std::function<void(StageShow&, bool)> put) {
    auto* c = check(QString::fromUtf8(label), on, {}, [edit, put](bool v) { edit([put, v](StageShow& s) { put(s, v); }); }, group);
    c->setObjectName(QString::fromUtf8(name));
    form->addRow(QString(), c);
  };
  toggle("Public timer on stage (opt-in)", "publicTimer", shown.publicTimer, [](StageShow& s, bool v) { s.publicTimer = v; });
  auto* look = new QComboBox(group);
  look->setObjectName(QStringLiteral("stageLook"));
  for (const auto& [value, label] : PaneTexts::lookEntries()) look->addItem(qs(label), static_cast<int>(value));
  // The look is found by the value stored with each entry, not by its row, so entries can be
  // reordered without changing what is selected.
  look->setCurrentIndex(look->findData(static_cast<int>(shown.look)));
  // activated comes only from a user's choice, so setting the index in code does not write to the
  // show.
  connect(look, &QComboBox::activated, group, [look, edit](int i) {
    const auto v = static_cast<StageLook>(look->itemData(i).toInt());
    edit([v](StageShow& s) { s.look = v; });
  });
  form->addRow(QStringLiteral("Stage look"), look);
  toggle("Live tally and clock", "liveTally", shown.overlays.liveTally, [](StageShow& s, bool v) { s.overlays.liveTally = v; });
  toggle("Presenter lower third at the start", "lowerThird", shown.overlays.lowerThird,
         [](StageShow& s, bool v) { s.overlays.lowerThird = v; });
  toggle("Animated transitions", "transitions", shown.overlays.transitions,
         [](StageShow& s, bool v) { s.overlays.transitions = v; });
  auto* language = new QComboBox(group);
  language->setObjectName(QStringLiteral("stageLanguage"));
  language->addItem(QStringLiteral("Presenter language"), QString());
  for (const auto& code : PaneTexts::stageLanguages()) language->addItem(qs(Lang::displayName(code)), qs(code));
  // findData() gives -1 for a code that is not in the list; the first entry is then displayed, and
  // the stored code stays until the user picks another.
  language->setCurrentIndex(std::max(0, language->findData(qs(shown.language.value_or("")))));
  connect(language, &QComboBox::activated, group, [language, edit](int i) {
    const std::string code = language->itemData(i).toString().toStdString();
    // The presenter-language entry carries no code, and choosing it clears the setting, so the
    // show keeps no language of its own.
    edit([code](StageShow& s) {
      if (code.empty()) s.language.reset();
      else s.language = code;
    });
  });
  form->addRow(QStringLiteral("Stage language"), language);
  col->addWidget(group);
  col->addStretch(1);
  return body;
}

}  // namespace qv

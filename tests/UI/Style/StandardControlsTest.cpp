// The Qt style's own controls (pop-up pickers, text fields, steppers) as they draw under each
// style and appearance, and the names the kit's language views show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <set>

#include "Platform/Translation/ApertiumCatalog.h"
#include "Shared/Language/Lang.h"
#include "App/Modes/Snapshots/DesignSnapshotRules.h"
#include "UI/Style/Fields.h"
#include "UI/Style/LangHooks.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/StyleQt.h"
#include "support/Contrast.h"
#include "support/TextFit.h"

using namespace qv::style;

namespace {

struct Look {
  AppStyleID id;
  ColorScheme scheme;
};

std::vector<Look> everyLook() {
  std::vector<Look> looks;
  for (AppStyleID id : DesignSnapshotRules::renderedStyles())
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) looks.push_back({id, scheme});
  return looks;
}

std::string traceOf(const Look& l) {
  return std::string(rawValue(l.id)) + (l.scheme == ColorScheme::dark ? " dark" : " light");
}

// A window as the application's windows are: the style's palette on its root.
struct Window {
  explicit Window(const Look& look) {
    const AppStyle& s = AppStyle::forID(look.id);
    setAppStyle(&root, s);
    setColorScheme(&root, look.scheme);
    applyStylePalette(&root, s, look.scheme);
    root.setAutoFillBackground(true);
    row = new QHBoxLayout(&root);
    row->setContentsMargins(10, 10, 10, 10);
  }
  QImage picture() {
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return root.grab().toImage();
  }
  QWidget root;
  QHBoxLayout* row;
};

}  // namespace

// No standard control draws a light body on a dark window (a translucent surface token once
// made the Qt style fill pickers and steppers opaque white) nor a dark one on a light window.
TEST(StandardControls, BodiesFollowTheAppearanceInEveryStyle) {
  for (const Look& look : everyLook()) {
    SCOPED_TRACE(traceOf(look));
    Window win(look);
    auto* combo = new QComboBox();
    combo->addItems({"Original", "Thai"});
    auto* field = new QLineEdit("Intro");
    auto* spin = new QSpinBox();
    spin->setSuffix(" min");
    spin->setValue(12);
    for (QWidget* w : {static_cast<QWidget*>(combo), static_cast<QWidget*>(field), static_cast<QWidget*>(spin)}) {
      w->setMinimumWidth(140);
      win.row->addWidget(w);
    }
    const QImage picture = win.picture();
    const double window = qcolor(AppStyle::forID(look.id).canvas, look.scheme).lightnessF();
    struct Part {
      const char* name;
      const QWidget* widget;
      double from, to;
    };
    for (const Part& p : std::vector<Part>{{"picker", combo, 0.05, 0.6},
                                           {"field", field, 0.05, 0.95},
                                           {"stepper buttons", spin, 0.86, 0.97}}) {
      SCOPED_TRACE(p.name);
      const double body = qv::test::bodyLightness(picture, p.widget->geometry(), p.from, p.to);
      // Studio and Aurora are dark in either appearance: the window colour says which it is.
      if (window < 0.5) {
        EXPECT_LT(body, 0.4);
        EXPECT_LT(body, window + 0.25);
      } else {
        EXPECT_GT(body, 0.6);
      }
    }
  }
}

// A card made before it is in its window, or kept while the window turns from dark to light,
// gives the fields in it the window's ink: they once kept the other scheme's and drew black
// text on a dark field.
TEST(StandardControls, FieldsInACardTakeTheWindowsInk) {
  const Look dark{AppStyleID::native, ColorScheme::dark};
  Window win(dark);
  auto* field = new QLineEdit("Intro");
  auto* card = new StyledCard("Sections", std::nullopt, std::nullopt, field);
  win.row->addWidget(card);
  notifyStyleChanged(card);
  win.picture();
  EXPECT_EQ(field->palette().color(QPalette::Text), qcolor(AppStyle::native().ink, ColorScheme::dark));
  setColorScheme(&win.root, ColorScheme::light);
  notifyStyleChanged(&win.root);
  EXPECT_EQ(field->palette().color(QPalette::Text), qcolor(AppStyle::native().ink, ColorScheme::light));
}

// In a card, as the panes hold them: a field's value and placeholder read at 4.5:1 against the
// field, an unchecked box's edge at 3:1 against the card, in every style and appearance, whether
// the field is the kit's (drawn in the style) or the Qt style's own.
TEST(StandardControls, FieldTextPlaceholdersAndBoxEdgesAreLegible) {
  for (const Look& look : everyLook()) {
    SCOPED_TRACE(traceOf(look));
    Window win(look);
    auto* column = new QWidget();
    auto* v = new QVBoxLayout(column);
    auto* kitValue = new QLineEdit("8787");
    auto* kitEmpty = new QLineEdit();
    kitEmpty->setPlaceholderText("smtp.example.org");
    auto* plainValue = new QLineEdit("/home/pat/Exports");
    auto* plainEmpty = new QLineEdit();
    plainEmpty->setPlaceholderText("Optional");
    auto* box = new QCheckBox("Show the Wi-Fi code");
    v->addWidget(styledField(kitValue));
    v->addWidget(styledField(kitEmpty));
    v->addWidget(plainValue);
    v->addWidget(plainEmpty);
    v->addWidget(box);
    win.row->addWidget(new StyledCard("Ports", std::nullopt, std::nullopt, column));
    win.root.resize(420, 320);
    const QImage picture = win.picture();
    for (QLineEdit* e : {kitValue, kitEmpty, plainValue, plainEmpty}) {
      SCOPED_TRACE((e->text().isEmpty() ? e->placeholderText() : e->text()).toStdString());
      EXPECT_GE(qv::test::fieldTextContrast(picture, e, &win.root), 4.5);
    }
    EXPECT_GE(qv::test::checkBoxEdgeContrast(picture, box, &win.root), 3.0);
  }
}

// A picker sized by its entries shows the longest one whole, a flag in front included, in every
// style; the Qt style's own measure left it a letter short.
TEST(FittingCombo, TheLongestEntryIsNeverCut) {
  const QString longest = QString::fromStdString(qv::Lang::flag("en-US")) + " English (United States)";
  for (const Look& look : everyLook()) {
    SCOPED_TRACE(traceOf(look));
    Window win(look);
    auto* combo = new FittingCombo();
    combo->addItems({QString::fromStdString(qv::Lang::flag("de")) + " German", longest});
    win.row->addWidget(combo);
    win.row->addStretch(1);
    win.root.resize(600, 60);
    win.picture();
    EXPECT_GE(combo->textRoomAt(combo->width()), combo->widestEntry());
    EXPECT_GE(combo->widestEntry(), QFontMetrics(combo->font()).horizontalAdvance(longest));
  }
}

// Every language the translators list shows a name, never its raw code ("frp" once did: the
// kit's names came from Qt's smaller locale table).
TEST(LanguageNames, EveryListedLanguageIsNamed) {
  std::set<std::string> codes(qv::Lang::nllbLanguages().begin(), qv::Lang::nllbLanguages().end());
  for (const qv::ApertiumPackage& p : qv::debianApertiumPackages()) {
    codes.insert(p.from);
    codes.insert(p.to);
  }
  ASSERT_TRUE(codes.count("frp"));
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    const std::string name = langHooks().displayName(code);
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, code);
    EXPECT_EQ(name, qv::Lang::displayName(code));
  }
  EXPECT_EQ(langHooks().displayName("frp"), qv::Lang::displayName("frp"));
  EXPECT_EQ(langHooks().flag("th"), qv::Lang::flag("th"));
}

// The Qt style's own controls (pop-up pickers, text fields, steppers) as they draw under each
// style and appearance, and the names the kit's language views show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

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
#include "support/TempDir.h"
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

// In Qt's own dialogs, as the application opens them over a window of each style and appearance
// (a warning with a check box, and File › Import Talk Plan…'s file dialog), the control the
// keyboard holds shows a focus edge at 3:1 against what its place shows without the focus: a
// whole ring around the button, the field, the picker, the box's label or the list's current row.
TEST(StandardControls, QtDialogsMarkTheKeyboardsFocusAt3To1) {
  qv::test::TempDir folder;
  for (const char* name : {"keynote.quorvella-plan", "workshop.quorvella-plan"}) {
    QFile f(folder.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  for (const Look& look : everyLook()) {
    SCOPED_TRACE(traceOf(look));
    Window win(look);
    win.root.resize(300, 200);
    win.picture();
    QMessageBox box(QMessageBox::Warning, "Quorvella", "Couldn't open plan.json", QMessageBox::Ok | QMessageBox::Cancel,
                    &win.root);
    box.setCheckBox(new QCheckBox("Don't ask again"));
    QFileDialog files(&win.root, "Import a talk plan", folder.path(), "Talk plans (*.quorvella-plan);;JSON (*.json)");
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setViewMode(QFileDialog::List);
    // A plan chosen, so Open takes the focus too.
    files.selectFile(folder.path() + "/keynote.quorvella-plan");
    struct Row {
      const char* name;
      QDialog* dialog;
      QWidget* control;
    };
    std::vector<Row> rows = {{"OK", &box, box.button(QMessageBox::Ok)},
                             {"Cancel", &box, box.button(QMessageBox::Cancel)},
                             {"the check box", &box, box.checkBox()},
                             {"the file name", &files, files.findChild<QLineEdit*>("fileNameEdit")},
                             {"the file list", &files, files.findChild<QListView*>("listView")},
                             {"the file type", &files, files.findChild<QComboBox*>("fileTypeCombo")}};
    auto* buttons = files.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* b : buttons->buttons())
      if (b->isEnabled()) rows.push_back({"a file dialog button", &files, b});
    for (QDialog* d : {static_cast<QDialog*>(&box), static_cast<QDialog*>(&files)}) d->setWindowModality(Qt::ApplicationModal);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      ASSERT_NE(row.control, nullptr);
      row.dialog->show();
      QApplication::setActiveWindow(row.dialog);
      ASSERT_TRUE(QTest::qWaitForWindowActive(row.dialog));
      if (auto* list = qobject_cast<QListView*>(row.control)) {
        // The folder is read on a thread of the dialog's own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= 2; }, 10000));
      }
      // Without the focus: on the dialog's window itself.
      row.dialog->setFocus();
      row.control->clearFocus();
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      const QImage off = row.dialog->grab().toImage();
      row.control->setFocus(Qt::TabFocusReason);
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      ASSERT_TRUE(row.control->hasFocus());
      const QImage on = row.dialog->grab().toImage();
      row.dialog->hide();
      QRect place(row.control->mapTo(row.dialog, QPoint(0, 0)), row.control->size());
      if (auto* list = qobject_cast<QListView*>(row.control)) {
        ASSERT_TRUE(list->currentIndex().isValid());
        const QRect item = list->visualRect(list->currentIndex());
        place = QRect(list->viewport()->mapTo(row.dialog, item.topLeft()), item.size());
      }
      if (qEnvironmentVariableIsSet("QV_DIALOG_PNG_DIR")) {
        on.save(qEnvironmentVariable("QV_DIALOG_PNG_DIR") + "/on-" + row.name + ".png");
        off.save(qEnvironmentVariable("QV_DIALOG_PNG_DIR") + "/off-" + row.name + ".png");
      }
      int marked = 0;
      for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
          if (qv::test::contrastRatio(on.pixelColor(x, y), off.pixelColor(x, y)) >= 3) ++marked;
      // At least one whole line of pixels around it, but for rounded corners.
      EXPECT_GE(marked, 2 * (place.width() + place.height()) - 16) << place.width() << " x " << place.height();
    }
  }
}

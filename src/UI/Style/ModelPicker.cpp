/*
 * Lets the user pick a model from a menu or type an id by hand, and warns when the tool's default
 * can't run. The model object holds the chosen id; the picker itself keeps only whether free entry
 * was asked for. Both choose() and typing write to the model and then call refresh(), which reads
 * everything back and applies ModelPickerRules.
 */
#include "UI/Style/ModelPicker.h"

#include <QComboBox>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/Symbols.h"

namespace qv::style {

bool ModelPickerRules::known(const std::vector<ModelChoice>& options, const std::string& model) {
  return std::any_of(options.begin(), options.end(), [&](const ModelChoice& c) { return c.id == model; });
}

// With options a and b, model b gives b, while an unlisted c gives the tag for free entry. In
// other mode b gives that tag too.
std::string ModelPickerRules::selection(const std::vector<ModelChoice>& options, const std::string& model, bool otherMode) {
  return (!otherMode && known(options, model)) ? model : kOtherModel;
}

// The negation of the test in selection(), so the field appears when the menu falls back to its
// last row.
bool ModelPickerRules::fieldVisible(const std::vector<ModelChoice>& options, const std::string& model, bool otherMode) {
  return otherMode || !known(options, model);
}

bool ModelPickerRules::warningVisible(bool defaultBroken, const std::string& model) { return defaultBroken && model.empty(); }

std::string ModelPickerRules::itemText(const ModelChoice& c) {
  return c.detail ? c.label + " \u2014 " + *c.detail : c.label;
}

ModelPicker::ModelPicker(ModelPickerModel* model, QWidget* parent) : StyledBox(parent), model_(model) {
  auto* l = vbox(8);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addWidget(new SymbolView("cpu", [](const StyleEnv&) { return FontSpec::system(13); },
                                [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); }));
  auto* label = new TextBlock("Model");
  label->setFont([](const StyleEnv&) { return FontSpec::system(13, FontWeight::semibold); });
  label->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  row->addWidget(label);
  menu_ = new QComboBox();
  menu_->setAccessibleName(QString());
  row->addWidget(menu_, 1);
  l->addLayout(row);
  field_ = new BigField("model id", QString(), QString("character.cursor.ibeam"), true);
  l->addWidget(field_);
  warning_ = new StyledBox();
  auto* wl = warning_->hbox(6);
  auto warm = [](const StyleEnv&) { return toQColor(AppStyle::brandWarm); };
  wl->addWidget(new SymbolView("exclamationmark.triangle.fill", [](const StyleEnv&) { return FontSpec::system(12, FontWeight::medium); }, warm),
                0, Qt::AlignTop);
  auto* text = new TextBlock("Your Codex CLI can't run its configured default model. Pick one from the list, or update Codex.");
  text->setFont([](const StyleEnv&) { return FontSpec::system(12, FontWeight::medium); });
  text->setColor(warm);
  text->setMaxLines(0);
  wl->addWidget(text, 1);
  l->addWidget(warning_);

  QObject::connect(menu_, &QComboBox::activated, this, [this](int index) {
    if (updating_) return;
    choose(menu_->itemData(index).toString().toStdString());
  });
  // textEdited comes only from the user's typing, so the setText() in refresh() doesn't lead back
  // here.
  QObject::connect(field_->edit(), &QLineEdit::textEdited, this, [this](const QString& t) {
    if (!model_) return;
    model_->setLlmModel(t.toStdString());
    refresh();
  });
  refresh();
}

void ModelPicker::choose(const std::string& tag) {
  if (tag == kOtherModel) {
    // Nothing is written to the model yet: the current id stays in force and appears in the field,
    // ready to edit.
    otherMode_ = true;
  } else {
    otherMode_ = false;
    if (model_) model_->setLlmModel(tag);
  }
  refresh();
}

void ModelPicker::refresh() {
  // Set for the whole rebuild, so the menu's handler ignores an activation that arrives while the
  // rows are being replaced.
  updating_ = true;
  std::vector<ModelChoice> options = model_ ? model_->options() : std::vector<ModelChoice>{};
  std::string current = model_ ? model_->llmModel() : std::string();
  menu_->clear();
  for (const ModelChoice& c : options) menu_->addItem(qs(ModelPickerRules::itemText(c)), qs(c.id));
  menu_->insertSeparator(menu_->count());
  menu_->addItem(QString::fromUtf8("Other\u2026"), QString(kOtherModel));
  std::string sel = ModelPickerRules::selection(options, current, otherMode_);
  // Rows are found by the id stored as their data, not by the text shown. The free entry row is
  // always added, so its tag can be found even with no options.
  menu_->setCurrentIndex(menu_->findData(qs(sel)));
  field_->setVisible(ModelPickerRules::fieldVisible(options, current, otherMode_));
  // Setting equal text again would move the cursor to the end while the user is typing in the
  // middle.
  if (field_->edit()->text().toStdString() != current) field_->edit()->setText(qs(current));
  warning_->setVisible(ModelPickerRules::warningVisible(model_ && model_->defaultIsBroken(), current));
  updating_ = false;
}

}  // namespace qv::style

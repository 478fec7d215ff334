/*
 * Builds the shared controls of the settings cards and ties them to the model. Edits go through
 * editSettings or a bound check box, and the refreshers bring stored values back into the fields.
 */
#include "Enterprise/UI/EnterpriseCardKit.h"

#include <QLineEdit>

#include <algorithm>

#include "App/AppModel.h"
#include "Shared/Foundation/QtText.h"
#include "Translate/LanguageWiring.h"
#include "Enterprise/EnterpriseModel.h"
#include "UI/Style/Fields.h"

namespace qv::enterpriseview {

using namespace style;

// Two points below the body size but at least 10: a body of 14 gives 12, one of 11 gives 10.
double captionSize(const StyleEnv& e) { return std::max(e.appStyle->bodySize - 2, 10.0); }

TextBlock* caption(const QString& text, ColorToken AppStyle::*token, bool smallest) {
  auto* t = new TextBlock(text);
  t->setFont([smallest](const StyleEnv& e) { return FontSpec::system(captionSize(e) - (smallest ? 0.5 : 0)); });
  t->setColor([token](const StyleEnv& e) { return e.color((*e.appStyle).*token); });
  t->setMaxLines(0);
  return t;
}

// The field at the width it may take at most, shrinking only when its row runs short.
QWidget* limited(QLineEdit* field, int maxWidth, int fixed) {
  StyledField* f = styledField(field);
  if (fixed) {
    f->setFixedWidth(fixed);
  } else {
    f->setMaximumWidth(maxWidth);
    // The minimum is capped by maxWidth, so a limit of 100 gives a minimum of 100, not 140.
    f->setMinimumWidth(std::min(maxWidth, 140));
  }
  return f;
}

// Keeps a field on the stored value unless the presenter is typing in it.
void follow(Refreshers& r, QLineEdit* field, std::function<std::string()> read) {
  // The refresher keeps a bare pointer, so it must not run after the field is deleted. Equal text
  // is not set again, since setText would move the cursor.
  r.push_back([field, read] {
    const QString v = qs(read());
    if (!field->hasFocus() && field->text() != v) field->setText(v);
  });
}

void editSettings(EnterpriseModel& m, const std::function<void(EnterpriseSettings&)>& change) {
  // The change is made on a copy and handed over once, so several edits in one callback reach the
  // model together.
  EnterpriseSettings s = m.settings();
  change(s);
  m.setSettings(std::move(s));
}

QCheckBox* settingBox(EnterpriseModel& m, const QString& text, const char* name, bool EnterpriseSettings::*on) {
  auto* box = new QCheckBox(text);
  box->setObjectName(name);
  return style::bindSettingsFlag(box, m, on);
}

std::vector<std::string> supportedLocales(AppModel* app) {
  std::vector<std::string> out;
  if (!app) return out;
  for (const auto& l : app->languages().speechLocales()) out.push_back(l.identifier());
  return out;
}

}  // namespace qv::enterpriseview

#pragma once

// The pieces the enterprise settings cards are built from, and the cards the view stacks. A card
// builder adds to the refreshers it is handed what re-reads the model into its controls.

#include <QCheckBox>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Surfaces.h"

namespace qv {

class AppModel;
class EnterpriseModel;
class EnterpriseSettingsView;
struct EnterpriseSettings;

namespace enterpriseview {

using Refreshers = std::vector<std::function<void()>>;

double captionSize(const style::StyleEnv& e);
style::TextBlock* caption(const QString& text, style::ColorToken style::AppStyle::*token, bool smallest = false);

// A line edit that asks for a width of its own: the most its row gives it in a wide pane.
class SizedLineEdit : public QLineEdit {
 public:
  explicit SizedLineEdit(int width, const QString& text = {}) : QLineEdit(text), width_(width) {}
  QSize sizeHint() const override { return {width_, QLineEdit::sizeHint().height()}; }

 private:
  int width_;
};

// The field at the width it may take at most, shrinking only when its row runs short.
QWidget* limited(QLineEdit* field, int maxWidth, int fixed = 0);

// Keeps a field on the stored value unless the presenter is typing in it.
void follow(Refreshers& r, QLineEdit* field, std::function<std::string()> read);

void editSettings(EnterpriseModel& m, const std::function<void(EnterpriseSettings&)>& change);

// A check box that shows and sets one switch of the settings.
QCheckBox* settingBox(EnterpriseModel& m, const QString& text, const char* name, bool EnterpriseSettings::*on);

// The cards, each read from the model as it is built.
QWidget* speechCard(EnterpriseSettingsView& v, Refreshers& r);
QWidget* translationCard(EnterpriseSettingsView& v, Refreshers& r);
QWidget* multichannelCard(EnterpriseSettingsView& v, Refreshers& r);
QWidget* nodesCard(EnterpriseSettingsView& v, Refreshers& r);

// The recognizer's locales, none without an application model.
std::vector<std::string> supportedLocales(AppModel* app);

}  // namespace enterpriseview
}  // namespace qv

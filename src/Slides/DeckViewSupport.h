#pragma once

#include "UI/Style/Surfaces.h"

// What the deck views share: the application model found in the view's environment and
// followed through the live deck's and the deck look's change signals, the effective style's
// colours and fonts, and plain-text helpers.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelWatcher.h"

class QLayout;
class QTimer;
class QWidget;

namespace qv {
class AppModel;
class DeckModel;
}  // namespace qv

namespace qv::slides {

// Calls `refresh` whenever the model in the view's environment, its settings, its deck look or
// any observed field of its live deck changes; rebinds when the view moves.
class DeckWatcher : public ViewModelWatcher {
 public:
  DeckWatcher(QWidget* view, std::function<void()> refresh) : ViewModelWatcher(view, std::move(refresh)) {}
  DeckModel* deck() const;
  // Binds to the model found now, without refreshing.
  void rebind() { bind(); }

 protected:
  void watch(AppModel& model) override;
};

// The effective style of a view (the panel skin when present) and its palette values.
const style::AppStyle& effective(const style::StyleEnv& e);
style::FontDesign panelDesign(const style::StyleEnv& e);
// Signal: the style's ink; aurora: aurora aqua; otherwise brand aqua.
QColor tint(const style::StyleEnv& e);
// The live colour of refusals: signal's live text (or live), aurora coral, otherwise brand warm.
QColor liveColor(const style::StyleEnv& e);
QColor brandPrimary(const style::StyleEnv& e);
QColor labelColor(const style::StyleEnv& e, bool secondary);
// 0 in signal, else `rounded`.
double cardCorner(const style::StyleEnv& e, double rounded);
QFont uiFont(double size, style::FontWeight weight, style::FontDesign design = style::FontDesign::standard);

// A text view (always plain text) in the system font, the label colours and, with `panel`, the
// palette's design; one line elided unless `maxLines` says otherwise (0: unlimited).
style::TextBlock* text(const QString& text, double size, style::FontWeight weight, bool secondary = false,
                       bool panel = false, int maxLines = 1);
// A symbol in the system font of `size` and `weight`, in the colour the environment decides.
style::SymbolView* symbol(const char* name, double size, style::FontWeight weight,
                          std::function<QColor(const style::StyleEnv&)> color);
// Return and keypad Enter, anywhere in the window of `owner`, call `act`.
void onReturnKey(QWidget* owner, std::function<void()> act);
// The filled card of the report: the label colour at 0.04 in a rounded rectangle.
class CardBox : public style::StyledWidget {
 public:
  CardBox(double corner, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double corner_;
};

// Views rebuild through the kit's one layout clearing.
using style::clearLayout;

}  // namespace qv::slides

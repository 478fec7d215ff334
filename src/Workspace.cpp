/*
 * Turns pages into names and routes each state change through assignIfChanged with its field, new
 * value and signal; only the constructor writes a field directly, so the first onboarding value is
 * set without showOnboardingChanged.
 */
#include "Workspace.h"

#include "Shared/Foundation/AssignIfChanged.h"

namespace qv {

std::string_view toString(Destination destination) {
  switch (destination) {
    case Destination::live: return "live";
    case Destination::talk: return "talk";
    case Destination::shows: return "shows";
    case Destination::talks: return "talks";
  }
  return "talk";
}

Workspace::Workspace(std::optional<bool> onboarded, std::function<bool()> askOnboarded, QObject* parent)
    : QObject(parent) {
  // A given answer wins, and askOnboarded is then not called: false makes the sheet due, true does
  // not.
  if (onboarded) {
    showOnboarding_ = !*onboarded;
  } else if (askOnboarded) {
    showOnboarding_ = !askOnboarded();
  }
}

void Workspace::setSelection(std::optional<Destination> selection) {
  assignIfChanged(selection_, selection, this, &Workspace::selectionChanged);
}

void Workspace::setInspectorShown(bool shown) {
  assignIfChanged(inspectorShown_, shown, this, &Workspace::inspectorShownChanged);
}

void Workspace::setShowOnboarding(bool show) {
  assignIfChanged(showOnboarding_, show, this, &Workspace::showOnboardingChanged);
}

}  // namespace qv

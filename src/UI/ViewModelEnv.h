#pragma once

// The application model and the panel actions in the widget environment: views find the model
// and the "hide the panel I sit in" action along their parent chain, like the style values.

#include <functional>

class QWidget;

namespace qv {

class AppModel;
class Workspace;

// The model for a widget and everything inside it (null: none).
void setViewModel(QWidget* w, AppModel* model);
AppModel* viewModel(const QWidget* w);

// The main window's navigation for a widget and everything inside it (null: none).
void setViewWorkspace(QWidget* w, Workspace* workspace);
Workspace* viewWorkspace(const QWidget* w);

// The action that hides the panel a widget sits in; the panel host sets it.
void setClosePanelAction(QWidget* w, std::function<void()> action);
// Runs the nearest close action; does nothing outside a panel.
void closePanel(const QWidget* w);

}  // namespace qv

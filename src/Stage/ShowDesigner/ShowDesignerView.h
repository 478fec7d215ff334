#pragma once

// The show designer window's root view: a sidebar of six tabs and the show's layouts, the main
// pane of the current tab (the canvas with its toolbar and help line on the Layouts tab), and
// the zone inspector beside the canvas. Everything it shows lives in the designer model.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace qv {

class StageEditorCanvas;

class ShowDesignerView final : public QWidget {
  Q_OBJECT
 public:
  using PaneFactory = std::function<QWidget*(ShowDesigner&)>;
  // The panes of the tabs other than Layouts, by tab; a subsystem that builds one registers it
  // here before the window is made.
  static std::map<ShowDesigner::Tab, PaneFactory>& panes();

  explicit ShowDesignerView(ShowDesigner& designer, QWidget* parent = nullptr);

  ShowDesigner* designer() const { return designer_; }
  StageEditorCanvas* canvas() const { return canvas_; }
  static QString tabTitle(ShowDesigner::Tab tab);
  static const char* tabSymbol(ShowDesigner::Tab tab);
  static const char* helpText();

 private:
  void rebuildSidebar();
  void showTab();
  void updateBanner();

  QPointer<ShowDesigner> designer_;
  QWidget* sidebar_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QVBoxLayout* tabs_ = nullptr;
  QVBoxLayout* layouts_ = nullptr;
  QLabel* banner_ = nullptr;
  QStackedWidget* main_ = nullptr;
  QWidget* canvasPane_ = nullptr;
  QWidget* inspectorColumn_ = nullptr;
  StageEditorCanvas* canvas_ = nullptr;
  std::map<ShowDesigner::Tab, QWidget*> built_;
  // What the sidebar's rows were last made from.
  std::string sidebarKey_;
};

}  // namespace qv

#pragma once

// The designer's Outputs tab: one card per program output of the show (name, on/off, layout,
// display, size, frame rate, codec, safe area), and adding outputs of each kind.

#include <QPointer>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "Stage/ShowPane.h"

namespace qv {

class OutputsPane final : public ShowPane {
  Q_OBJECT
 public:
  explicit OutputsPane(ShowDesigner& designer, QWidget* parent = nullptr);
  void add(StageOutputConfig::Kind kind);

 protected:
  QWidget* buildBody() override;

 private:
  void set(const Uuid& id, const std::function<void(StageOutputConfig&)>& change);
  QWidget* card(const StageOutputConfig& output);

};

}  // namespace qv

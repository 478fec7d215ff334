#pragma once

// The designer's Rules tab: the built-in cue presets as switches, and the presenter's own cue
// rules as cards that read as sentences (when…, if…, then…).

#include <QPointer>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "Stage/ShowPane.h"

namespace qv {

class RuleBuilderPane final : public ShowPane {
  Q_OBJECT
 public:
  explicit RuleBuilderPane(ShowDesigner& designer, QWidget* parent = nullptr);

 protected:
  QWidget* buildBody() override;

 private:
  QWidget* presets();
  QWidget* card(const StageRule& rule);
  QWidget* actionRow(const StageRule& rule, std::size_t index);

};

}  // namespace qv

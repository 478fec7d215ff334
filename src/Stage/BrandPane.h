#pragma once

// The designer's Brand tab: the show's name, the series branding (name, colours, logo, sponsors)
// and the show-wide stage switches (public timer, look, live tally, lower third, transitions,
// stage language).

#include <QPointer>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "Stage/ShowPane.h"

namespace qv {

class BrandPane final : public ShowPane {
  Q_OBJECT
 public:
  explicit BrandPane(ShowDesigner& designer, QWidget* parent = nullptr);
  // The brand colour a picked colour is stored as ("#RRGGBB"); none without an sRGB form.
  static std::optional<std::string> hexOf(const QColor& colour);

 protected:
  QWidget* buildBody() override;
};

}  // namespace qv

#pragma once

// The phones paired as companions: a connection dot, the name and the roles per phone, with the
// connected count above; while none is known, the pairing code and what phones can do. "Pair…"
// shows or hides the companion panel.

#include <vector>

#include "ControlRoom/ControlRoomEnv.h"
#include "UI/Style/Surfaces.h"

namespace qv {
namespace style {
class PillButton;
class ListRowFrame;
}  // namespace style

namespace control {

class CompanionsCard : public style::StyledBox {
 public:
  explicit CompanionsCard(QWidget* parent = nullptr);

  QString subtitle() const { return sub_; }
  // The pairing code as shown (empty: no code row).
  QString codeText() const { return code_; }
  const std::vector<style::ListRowFrame*>& rows() const { return rows_; }
  style::PillButton* pairButton() const { return pair_; }

 protected:
  void restyle() override;
  bool event(QEvent* e) override;

 private:
  void refresh();
  void watchSource();

  std::optional<style::AppStyleID> builtStyle_;
  QString sub_, code_;
  QString shown_;  // what the card was last made from
  QWidget* card_ = nullptr;
  std::vector<style::ListRowFrame*> rows_;
  style::PillButton* pair_ = nullptr;
  std::vector<QMetaObject::Connection> watching_;
  bool watched_ = false;
};

}  // namespace control
}  // namespace qv

#pragma once

// What the model's own files see of the live link: its life (LinkLife.h) and the error going
// live raises. Only the model's own files include it.

#include "App/AppModel.h"
#include "App/LinkLife.h"
#include "Shared/Foundation/Err.h"

namespace qv {

class AppModel::LiveError : public Err {
 public:
  enum class Kind { noNetwork };
  static LiveError noNetwork();
  Kind kind() const { return kind_; }

 private:
  LiveError(Kind kind, const char* description) : Err(description), kind_(kind) {}
  Kind kind_;
};

}  // namespace qv

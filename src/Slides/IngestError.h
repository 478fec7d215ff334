#pragma once

// The error of deck import: its message is the whole sentence the presenter sees.

#include <string>

#include "Shared/Foundation/Err.h"

namespace qv {

class IngestError : public Err {
 public:
  explicit IngestError(const std::string& message) : Err(message) {}
  std::string message() const { return what(); }
};

}  // namespace qv

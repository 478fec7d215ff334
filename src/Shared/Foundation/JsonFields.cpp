#include "Shared/Foundation/JsonFields.h"

namespace qv::json {

EncodingError::EncodingError(std::string problem) : Err("The data could not be written."), problem_(std::move(problem)) {
  message_ = "The data could not be written: the value " + problem_ + ".";
}

void EncodingError::setField(std::string_view key) {
  // The innermost field names the value; outer fields the error passes keep it.
  if (!field_.empty()) return;
  field_ = key;
  message_ = "The data could not be written: \"" + field_ + "\" " + problem_ + ".";
}

Json Finite::write(double value) const {
  if (!std::isfinite(value)) throw EncodingError("is not a finite number");
  return detail::encodeDouble(value);
}

}  // namespace qv::json

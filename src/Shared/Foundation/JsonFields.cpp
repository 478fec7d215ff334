/*
 * Supplies the codings that need more than a plain conversion, and the error raised when a value
 * cannot be written. A coding reports a bad value without knowing its key; the field reader or
 * writer that called it adds the key.
 */
#include "Shared/Foundation/JsonFields.h"

#include "Shared/Foundation/Base64.h"

namespace qv::json {

namespace {

struct ErrorAnswer {
  std::optional<std::string> error;
};
// Tolerant, so an "error" that is not a string reads as no value; a body that is not an object
// still throws.
QV_JSON_DECODING(ErrorAnswer, tol("error", &R::error))

}  // namespace

std::optional<std::string> errorText(const Json& object) { return decodeAs<ErrorAnswer>(object).error; }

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

void Integer::read(const Json& j, std::int64_t& out) const {
  // Needed before decodeInt64(), which would accept 5.0 as 5.
  if (!j.is_number_integer()) detail::typeMismatch(j, "an integer");
  out = detail::decodeInt64(j);
}

Json Base64Bytes::write(const std::string& bytes) const { return Json(base64Encode(bytes)); }

void Base64Bytes::read(const Json& j, std::string& out) const {
  std::optional<std::string> bytes = base64Decode(decodeAs<std::string>(j));
  if (!bytes) throw DecodingError("", "is not Base64");
  out = std::move(*bytes);
}

}  // namespace qv::json

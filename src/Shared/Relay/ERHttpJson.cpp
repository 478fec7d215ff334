// JSON answers live apart from the rest of the HTTP vocabulary, which needs no JSON value.

#include "Shared/Relay/ERHttp.h"
#include "Shared/Relay/ERJSONWriter.h"

namespace qv::relay {

ERResponse ERResponse::json(const ERJ& value, int status) {
  ERResponse r;
  r.status = status;
  r.headers.reserve(4);
  r.headers.emplace_back("Content-Type", "application/json");
  for (const auto& h : cors()) r.headers.push_back(h);
  std::string text;
  text.reserve(256);
  ERJSONWriter::write(value, text);
  r.body.assign(text.begin(), text.end());
  return r;
}

}  // namespace qv::relay

#include "Polls/PollDraft.h"

namespace qv {

void to_json(json::Json& j, const PollDraft& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("id", v.id.string());
  w.put("kind", v.kind);
  w.put("question", v.question);
  w.put("options", v.options);
  w.opt("maxChoices", v.maxChoices);
  w.put("duration", v.duration);
}

void from_json(const json::Json& j, PollDraft& v) {
  json::Reader r(j);
  PollDraft d;
  // Each key falls back alone; an id that is no UUID gets the fresh one.
  r.tol("id", d.id);
  r.tol("kind", d.kind);
  r.tol("question", d.question);
  r.tol("options", d.options);
  std::int64_t maxChoices = 0;
  if (r.tol("maxChoices", maxChoices)) d.maxChoices = maxChoices;
  r.tol("duration", d.duration);
  v = std::move(d);
}

}  // namespace qv

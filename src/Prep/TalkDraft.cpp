/*
 * Converts a talk draft to its stored JSON and back, and to a shorter summary. encode and decode
 * must agree on every key: encode writes snake_case, and decode also accepts the camelCase field
 * names. Optional values are left out when unset, while any problem with a required one ends
 * decoding with an exception, so a caller gets a whole draft or none.
 */
#include "Prep/TalkDraft.h"

#include "Shared/Slides/SlideDeck.h"

namespace qv {

using json::Json;

// These words are stored in draft files. Changing one makes decode reject the drafts already saved
// with the old word.
const char* toString(TalkDraft::Status status) {
  switch (status) {
    case TalkDraft::Status::preparing: return "preparing";
    case TalkDraft::Status::submitted: return "submitted";
    case TalkDraft::Status::approved: return "approved";
    case TalkDraft::Status::rejected: return "rejected";
  }
  return "preparing";
}

// Compares with toString, so the spelling is kept in one place. The match is exact, including
// case. A new status must be added to this list too, or drafts would be written with it and then
// fail to load.
std::optional<TalkDraft::Status> draftStatus(std::string_view text) {
  for (auto s : {TalkDraft::Status::preparing, TalkDraft::Status::submitted, TalkDraft::Status::approved,
                 TalkDraft::Status::rejected})
    if (text == toString(s)) return s;
  return std::nullopt;
}

std::string TalkDraft::title() const {
  if (plan.talk && plan.talk->title) return *plan.talk->title;
  return "Untitled talk";
}

Json TalkDraft::mcpSummary() const {
  Json j = Json::object();
  j["talk_id"] = id.string();
  j["title"] = title();
  j["status"] = toString(status);
  j["prepared_by"] = preparedBy;
  j["updated_at"] = isoSeconds(updatedAt);
  // A missing key means no reason was given, and a missing edited_by_presenter means false. encode
  // differs here: it writes that flag even when false, because decode requires it.
  if (rejectReason) j["reject_reason"] = *rejectReason;
  if (editedByPresenter) j["edited_by_presenter"] = true;
  return j;
}

std::string TalkDraft::encode() const {
  Json j = Json::object();
  j["created_at"] = isoSeconds(createdAt);
  if (decidedAt) j["decided_at"] = isoSeconds(*decidedAt);
  j["edited_by_presenter"] = editedByPresenter;
  j["id"] = id.string();
  j["plan"] = TalkPlan::encoder().value(plan);
  j["prepared_by"] = preparedBy;
  if (rejectReason) j["reject_reason"] = *rejectReason;
  j["status"] = toString(status);
  if (submitNote) j["submit_note"] = *submitNote;
  if (submittedAt) j["submitted_at"] = isoSeconds(*submittedAt);
  j["updated_at"] = isoSeconds(updatedAt);
  return TalkPlan::encoder().write(j);
}

namespace {

// A snake_case key, or the field's own camelCase name.
const Json* memberTalkDraft(const Json& object, const char* snake, const char* camel) {
  // The snake_case key wins if both are present, even when its value is null. The camelCase one is
  // then not looked at, so a null there can't be filled from the other spelling.
  if (auto it = object.find(snake); it != object.end()) return &*it;
  if (auto it = object.find(camel); it != object.end()) return &*it;
  return nullptr;
}

// Null counts as missing. The error names the snake_case key whichever spelling the file uses. The
// returned reference points into object, which has to outlive it.
const Json& required(const Json& object, const char* snake, const char* camel) {
  const Json* v = memberTalkDraft(object, snake, camel);
  if (!v || v->is_null()) throw json::DecodingError(snake, "is missing");
  return *v;
}

std::string textTalkDraft(const Json& v, const char* key) {
  if (!v.is_string()) throw json::DecodingError(key, "is not a string");
  return v.get<std::string>();
}

Instant date(const Json& v, const char* key) {
  const auto t = parseIsoSeconds(textTalkDraft(v, key));
  if (!t) throw json::DecodingError(key, "is not an ISO 8601 date-time");
  return *t;
}

// Missing and null both mean "not set", but a value that is present must be a valid date: a number
// or a malformed text throws instead of being ignored. optionalText follows the same rule for
// strings.
std::optional<Instant> optionalDate(const Json& object, const char* snake, const char* camel) {
  const Json* v = memberTalkDraft(object, snake, camel);
  if (!v || v->is_null()) return std::nullopt;
  return date(*v, snake);
}

std::optional<std::string> optionalText(const Json& object, const char* snake, const char* camel) {
  const Json* v = memberTalkDraft(object, snake, camel);
  if (!v || v->is_null()) return std::nullopt;
  return textTalkDraft(*v, snake);
}

}  // namespace

TalkDraft TalkDraft::decode(std::string_view bytes) {
  const Json j = json::parse(bytes);
  if (!j.is_object()) throw json::DecodingError("", "is not an object");
  // Filled locally and returned only at the end, so an exception part way through never exposes a
  // half-read draft. Keys that aren't asked for here are ignored.
  TalkDraft d;
  const auto id = Uuid::parse(textTalkDraft(required(j, "id", "id"), "id"));
  if (!id) throw json::DecodingError("id", "is not a UUID");
  d.id = *id;
  const Json& plan = required(j, "plan", "plan");
  if (!plan.is_object()) throw json::DecodingError("plan", "is not an object");
  d.plan = TalkPlan::decode(plan);
  d.preparedBy = textTalkDraft(required(j, "prepared_by", "preparedBy"), "prepared_by");
  d.createdAt = date(required(j, "created_at", "createdAt"), "created_at");
  d.updatedAt = date(required(j, "updated_at", "updatedAt"), "updated_at");
  const auto status = draftStatus(textTalkDraft(required(j, "status", "status"), "status"));
  if (!status) throw json::DecodingError("status", "is not a draft status");
  d.status = *status;
  // Required, with no fallback to false: a file that lost this flag is refused instead of passing
  // as untouched by the presenter.
  const Json& edited = required(j, "edited_by_presenter", "editedByPresenter");
  if (!edited.is_boolean()) throw json::DecodingError("edited_by_presenter", "is not a Boolean");
  d.editedByPresenter = edited.get<bool>();
  d.submittedAt = optionalDate(j, "submitted_at", "submittedAt");
  d.decidedAt = optionalDate(j, "decided_at", "decidedAt");
  d.rejectReason = optionalText(j, "reject_reason", "rejectReason");
  d.submitNote = optionalText(j, "submit_note", "submitNote");
  return d;
}

}  // namespace qv

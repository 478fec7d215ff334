#pragma once

// A talk prepared for the presenter's review: one whole talk plan, who prepared it, its times and
// its review status. Stored as one JSON file per draft, "<ID>.draft.json", read strictly.

#include <optional>
#include <string>
#include <string_view>

#include "Prep/TalkPlan.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"

namespace qv {

struct TalkDraft {
  enum class Status { preparing, submitted, approved, rejected };

  static constexpr std::string_view fileSuffix = ".draft.json";

  Uuid id = Uuid::random();
  TalkPlan plan;
  std::string preparedBy;
  Instant createdAt{};
  Instant updatedAt{};
  Status status = Status::preparing;
  std::optional<Instant> submittedAt;
  std::optional<Instant> decidedAt;
  std::optional<std::string> rejectReason;
  std::optional<std::string> submitNote;
  bool editedByPresenter = false;

  bool operator==(const TalkDraft&) const = default;

  bool isOpen() const { return status == Status::preparing || status == Status::submitted; }
  // The plan's talk title, "Untitled talk" without one (an empty title stays empty).
  std::string title() const;
  // The short description agents read.
  json::Json mcpSummary() const;
  std::string fileName() const { return id.string() + std::string(fileSuffix); }

  // The file's bytes: pretty, keys sorted, "/" unescaped; throws TalkPlan::WriteError.
  std::string encode() const;
  // Strict: a missing required key, a wrong type, an unknown status, a bad id or date throws
  // json::DecodingError.
  static TalkDraft decode(std::string_view bytes);
};

const char* toString(TalkDraft::Status status);
std::optional<TalkDraft::Status> draftStatus(std::string_view text);

}  // namespace qv

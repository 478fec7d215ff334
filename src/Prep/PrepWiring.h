#pragma once

// The application model's side of talk preparation: the draft store and the preparation service,
// made on first use; the running configuration read back as a talk plan; and approving,
// rejecting and applying drafts, the only way a prepared plan reaches the running setup.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "App/FeatureWiring.h"

namespace qv {

class PrepService;
class PrepStore;
class Uuid;
struct PlanValidationError;
struct FittedPlan;
struct TalkDraft;
struct TalkPlan;

class PrepWiring : public FeatureWiring {
 public:
  explicit PrepWiring(AppModel& model);
  ~PrepWiring();

  // The preparation service and its draft store, made on first use.
  PrepService& prep();
  // The running configuration as a talk plan.
  TalkPlan currentPlan() const;
  // The running configuration as a plan file holds it, checked as an import checks it here.
  FittedPlan exportablePlan();
  void draftSubmitted(const TalkDraft& draft);

  // Marks an open draft approved, then applies its plan (read again like any plan from outside)
  // and logs it; an unknown or decided draft changes nothing. The plan's problems when it fails.
  // Throws PrepStore::SaveError when the decision can't be written: nothing is applied then, so
  // a draft is never applied without its file saying so, and never applied twice.
  std::optional<PlanValidationError> approveDraft(const Uuid& id);
  // Throws PrepStore::SaveError when the decision can't be written; the draft stays as it was.
  void rejectDraft(const Uuid& id, std::optional<std::string> reason);
  // Only the fields the plan sets change; lists replace whole lists.
  void applyPlan(const TalkPlan& plan, const std::string& preparedBy);
  // Files a plan file as a draft waiting for review; throws PlanFileError with the sentence to show.
  TalkDraft importPlanFile(const std::filesystem::path& file);

 private:
  std::shared_ptr<PrepStore> prepStore_;  // before the service, which holds it
  std::shared_ptr<PrepService> prep_;
};

}  // namespace qv

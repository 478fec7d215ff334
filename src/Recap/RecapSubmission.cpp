// What the recap tools reach of the recap model: which session a call means, and an agent's
// summaries handed in for the running generation or stored as that session's draft.

#include <QPointer>

#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"

namespace qv {

std::shared_ptr<Session> RecapModel::resolve(const std::optional<std::string>& sessionId) {
  EventStore* s = store();
  if (!s) return nullptr;
  if (sessionId) {
    if (std::optional<Uuid> id = Uuid::parse(*sessionId)) return s->session(*id);
  }
  if (jobSession_) return s->session(*jobSession_);
  if (live()) {
    if (std::shared_ptr<Session> current = liveSession()) return current;
  }
  std::shared_ptr<Session> latest;
  for (const std::shared_ptr<Session>& session : s->allSessions()) {
    if (!session->endedAt()) continue;
    if (!latest || *session->endedAt() > *latest->endedAt()) latest = session;
  }
  return latest;
}

QCoro::Task<std::string> RecapModel::submitRecap(std::optional<std::string> sessionId, Summaries byLang) {
  std::shared_ptr<Session> session = resolve(sessionId);
  if (!session) co_return std::string("no session to recap");
  std::string codes;
  for (const auto& [code, text] : byLang) codes += (codes.empty() ? "" : ", ") + code;
  const std::string saved = "Saved the recap summary in " + codes + ". Missing languages are translated on this computer.";
  const Uuid id = session->id();
  if (jobSession_ == id) {
    submitted_[id] = std::move(byLang);
    co_return saved;
  }
  // A recap the presenter released or edited is theirs: an agent never replaces it unasked.
  auto kept = [](const Session& s) -> std::optional<std::string> {
    const std::optional<RecapArtifact> existing = s.recap();
    if (!existing || (existing->status != RecapArtifact::Status::released && existing->source != "edited"))
      return std::nullopt;
    return "Kept the recap of “" + s.title() + "”: the presenter has " +
           (existing->status == RecapArtifact::Status::released ? "released" : "edited") +
           " it. Regenerate it in the Talks window to use a new summary.";
  };
  if (auto message = kept(*session)) co_return *message;
  QPointer<RecapModel> self(this);
  std::vector<std::string> langs = session->languages();
  if (langs.empty())
    for (const auto& [code, text] : byLang) langs.push_back(code);
  const std::string preferred = session->languages().empty() ? std::string("en") : session->languages().front();
  Filled filled = co_await fillLanguages(std::move(byLang), std::move(langs), preferred);
  if (!self) co_return saved;
  // The translations took a while: the presenter may have released or edited the recap, or
  // deleted the talk, and a generation of it may have started meanwhile.
  if (session->isDeleted() || !session->isInserted()) co_return std::string("no session to recap");
  if (auto message = kept(*session)) co_return *message;
  if (jobSession_ == id) {
    submitted_[id] = std::move(filled.out);
    co_return saved;
  }
  RecapArtifact artifact;
  artifact.source = "ai";
  artifact.status = RecapArtifact::Status::draft;
  artifact.summaries = filled.out;
  markMade(artifact, filled);
  artifact.generatedAt = now();
  artifact.links = endLinks();
  session->setRecap(artifact);
  saveStore();
  bumpRevision();
  co_return saved;
}

}  // namespace qv

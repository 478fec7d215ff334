#include "Shared/PresenterMessage.h"

namespace qv {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

using M = PresenterMessage;

}  // namespace

json::Json PresenterMessage::toJson() const {
  // A chat command is the whole frame, with its own "type".
  if (const auto* chat = as<Chat>()) return chat->command.toJson();

  json::Json j = json::Json::object();
  json::Writer out(j);
  std::visit(Overloaded{
                 [&](const M::Segment& m) {
                   out.put("type", "segment");
                   out.put("id", m.id);
                   out.put("final", m.final);
                   out.put("source", m.source);
                   out.put("texts", m.texts);
                   out.opt("speaker", m.speaker);
                   out.opt("lang", m.lang);
                 },
                 [&](const M::QuestionTranslations& m) {
                   out.put("type", "question.translations");
                   out.put("id", m.id);
                   out.put("texts", m.texts);
                 },
                 [&](const M::QuestionModerate& m) {
                   out.put("type", "question.moderate");
                   out.put("id", m.id);
                   out.opt("answered", m.answered);
                   out.opt("pinned", m.pinned);
                   out.opt("hidden", m.hidden);
                 },
                 [&](const M::IcebreakersResult& m) {
                   out.put("type", "icebreakers.result");
                   out.put("matchId", m.matchId);
                   out.put("icebreakers", m.icebreakers);
                   out.opt("error", m.error);
                 },
                 [&](const M::RoomConfig& m) {
                   out.put("type", "room.config");
                   out.opt("title", m.title);
                   out.opt("presenterName", m.presenterName);
                   out.opt("presenterLang", m.presenterLang);
                   out.opt("languages", m.languages);
                   out.opt("llmEnabled", m.llmEnabled);
                 },
                 [&](const M::PollOpen& m) {
                   out.put("type", "poll.open");
                   out.put("poll", m.poll);
                 },
                 [&](const M::PollClose& m) {
                   out.put("type", "poll.close");
                   out.put("id", m.id);
                 },
                 [&](const M::PollTranslations& m) {
                   out.put("type", "poll.translations");
                   out.put("id", m.id);
                   out.opt("words", m.words);
                   out.opt("hidden", m.hidden);
                 },
                 [&](const M::QaSegment& m) {
                   out.put("type", "qa.segment");
                   out.put("open", m.open);
                 },
                 [&](const M::QaSettings& m) {
                   out.put("type", "room.config");
                   out.opt("moderation", m.moderation);
                   out.opt("threadsLocked", m.threadsLocked);
                   out.opt("anonymous", m.anonymous);
                 },
                 [&](const M::QuestionReply& m) {
                   out.put("type", "question.reply");
                   out.put("id", m.id);
                   out.put("text", m.text);
                 },
                 [&](const M::ReplyTranslations& m) {
                   out.put("type", "reply.translations");
                   out.put("questionId", m.questionId);
                   out.put("replyId", m.replyId);
                   out.put("texts", m.texts);
                 },
                 [&](const M::ReplyHide& m) {
                   out.put("type", "reply.hide");
                   out.put("questionId", m.questionId);
                   out.put("replyId", m.replyId);
                   out.put("hidden", m.hidden);
                 },
                 [&](const M::QuestionMerge& m) {
                   out.put("type", "question.merge");
                   out.put("targetId", m.targetId);
                   out.put("mergedIds", m.mergedIds);
                 },
                 [&](const M::QuestionApprove& m) {
                   out.put("type", "question.approve");
                   out.put("id", m.id);
                   out.opt("replyId", m.replyId);
                 },
                 [&](const M::QuestionReject& m) {
                   out.put("type", "question.reject");
                   out.put("id", m.id);
                   out.opt("replyId", m.replyId);
                 },
                 [&](const M::StageLayout& m) {
                   out.put("type", "stage.layout");
                   out.put("key", m.key);
                   out.put("layout", m.layout);
                 },
                 [&](const M::StageState& m) {
                   out.put("type", "stage.state");
                   out.put("state", m.state);
                 },
                 [&](const M::Chat&) {},
                 [&](const M::RecapEmailOffer& m) {
                   out.put("type", "recap.email.offer");
                   out.put("open", m.open);
                   out.flag("newsletter", m.open && m.newsletter);
                 },
                 [&](const M::Ping&) { out.put("type", "ping"); },
             },
             value);
  return j;
}

std::string PresenterMessage::encode() const { return json::dump(toJson()); }

void to_json(json::Json& j, const PresenterMessage& v) { j = v.toJson(); }

}  // namespace qv

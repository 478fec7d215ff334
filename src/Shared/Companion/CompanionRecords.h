#pragma once

// The records a paired phone and this computer exchange inside companion messages: the live
// state snapshot with its timer snapshot and lists, the slide mirror, remote commands, and the
// music-bed and camera controls. All are plain values; their JSON follows CompanionCodec.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"

namespace qv {
struct TalkTimer;
}

namespace qv::companion {

// The door check-in pass of the hosted event portal.
struct DoorGrant {
  std::string portal;
  std::string event;
  std::string title;
  std::string token;
  Instant expiresAt{};
  bool operator==(const DoorGrant&) const = default;
};

struct CompanionQuestion {
  std::string id;
  std::string text;
  std::string author;
  std::int64_t likes = 0;
  bool answered = false;
  bool pinned = false;
  bool pending = false;
  std::int64_t replies = 0;
  std::optional<std::string> presenterReply;
  bool operator==(const CompanionQuestion&) const = default;
};

struct CompanionPoll {
  std::string id;
  std::string question;
  std::string kind;
  bool opened = false;
  bool operator==(const CompanionPoll&) const = default;
};

struct CompanionLivePoll {
  std::string id;
  std::string question;
  bool open = false;
  std::int64_t votes = 0;
  std::optional<Instant> closesAt;
  std::vector<std::string> leading;
  bool operator==(const CompanionLivePoll&) const = default;
};

struct CompanionAlert {
  enum class Kind { problem, qaEnding, overtime, questions, pollMilestone, info };
  static std::optional<Kind> kindFrom(std::string_view raw);
  static std::string_view rawValue(Kind kind);

  Uuid id;
  Kind kind = Kind::info;
  std::string message;
  Instant at{};
  std::int64_t count = 0;
  bool operator==(const CompanionAlert&) const = default;
};

struct TimerSnapshot {
  bool running = false;
  bool paused = false;
  bool isQA = false;
  bool autoAdvance = false;  // "auto"
  std::string sectionName;
  std::optional<std::string> nextName;
  std::int64_t index = 0;
  std::int64_t count = 0;
  double remaining = 0;
  double total = 0;
  double drift = 0;
  double plannedTotal = 0;
  Instant at{};

  // The blank snapshot at now (records read no clock: the caller passes it).
  static TimerSnapshot blank(Instant now);
  // The timer as it reads at now; only reads it.
  static TimerSnapshot of(const TalkTimer& timer, Instant now);
  // Equal in everything but the ticking fields (remaining, drift, at).
  bool sameShape(const TimerSnapshot& other) const;
  bool operator==(const TimerSnapshot&) const = default;
};

struct CompanionState {
  bool live = false;
  std::string title;
  std::optional<std::string> joinURL;
  bool micOn = false;
  std::int64_t attendees = 0;
  std::int64_t openQuestions = 0;
  std::optional<std::string> caption;
  std::optional<std::string> pinnedQuestion;
  std::optional<std::string> slide;
  TimerSnapshot timer;
  std::vector<CompanionAlert> alerts;
  std::optional<std::vector<CompanionQuestion>> questions;
  std::optional<std::vector<CompanionPoll>> polls;
  std::optional<CompanionLivePoll> poll;
  std::optional<bool> qaOpen;
  bool operator==(const CompanionState&) const = default;
};

struct SlideMirror {
  std::string label;
  std::int64_t slide = 0;
  std::int64_t frame = 0;
  std::string title;
  std::string notes;
  std::optional<std::string> nextLabel;
  std::optional<std::string> current;  // JPEG bytes
  std::optional<std::string> next;     // JPEG bytes
  bool operator==(const SlideMirror&) const = default;
};

enum class CompanionQuestionAction { pin, unpin, answer, reopen, hide, approve, reject };
std::optional<CompanionQuestionAction> questionActionFrom(std::string_view raw);
std::string_view rawValue(CompanionQuestionAction action);

struct RemoteCommand {
  enum class Kind {
    startTimer, nextSection, previousSection, togglePause, startQA, endQA, pinNextQuestion, toggleMic,
    openPoll, nextSlide, previousSlide, checkIn, question, reply, closePoll
  };
  Kind kind = Kind::startTimer;
  // Only the fields of the kind are ever set, so plain field equality is the command's equality.
  std::optional<std::string> pollId;  // openPoll "id"
  std::string code;                   // checkIn
  std::string questionId;             // question "id", reply "questionId"
  CompanionQuestionAction action = CompanionQuestionAction::pin;  // question
  std::string text;                   // reply

  static RemoteCommand simple(Kind kind);  // a kind without fields
  static RemoteCommand openPoll(std::optional<std::string> id = std::nullopt);
  static RemoteCommand checkIn(std::string code);
  static RemoteCommand question(std::string id, CompanionQuestionAction action);
  static RemoteCommand reply(std::string questionId, std::string text);

  static std::string_view kindName(Kind kind);
  std::string_view label() const;
  bool operator==(const RemoteCommand&) const = default;
};

struct MusicControl {
  enum class Kind { play, pause, stop, volume };
  Kind kind = Kind::play;
  std::optional<std::string> track;  // play
  double volume = 0;                 // volume
  static MusicControl play(std::optional<std::string> track = std::nullopt) { return {Kind::play, std::move(track), 0}; }
  static MusicControl pause() { return {Kind::pause, std::nullopt, 0}; }
  static MusicControl stop() { return {Kind::stop, std::nullopt, 0}; }
  static MusicControl setVolume(double v) { return {Kind::volume, std::nullopt, v}; }
  bool operator==(const MusicControl&) const = default;
};

struct MusicStatus {
  bool playing = false;
  std::optional<std::string> track;
  double volume = 0;
  std::vector<std::string> tracks;
  bool operator==(const MusicStatus&) const = default;
};

struct CameraControl {
  enum class Kind { start, stop };
  Kind kind = Kind::stop;
  std::int64_t maxDimension = 0;
  std::int64_t fps = 0;
  double quality = 0;
  static CameraControl start(std::int64_t maxDimension = 640, std::int64_t fps = 10, double quality = 0.5) {
    return {Kind::start, maxDimension, fps, quality};
  }
  static CameraControl stop() { return {}; }
  bool operator==(const CameraControl&) const = default;
};

QV_JSON_DECLARE(DoorGrant);
QV_JSON_DECLARE(CompanionQuestion);
QV_JSON_DECLARE(CompanionPoll);
QV_JSON_DECLARE(CompanionLivePoll);
QV_JSON_DECLARE(CompanionAlert);
QV_JSON_DECLARE(TimerSnapshot);
QV_JSON_DECLARE(CompanionState);
QV_JSON_DECLARE(SlideMirror);
QV_JSON_DECLARE(RemoteCommand);
QV_JSON_DECLARE(MusicControl);
QV_JSON_DECLARE(MusicStatus);
QV_JSON_DECLARE(CameraControl);

}  // namespace qv::companion

#pragma once

// The stage's snapshot of the live talk (StageInputs, built once per clock tick) and the one
// composed program frame made from it (StageFrame). Plain values: images are shared immutable
// bitmaps held through a handle, so these records need no Qt.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/PollRecords.h"
#include "Shared/RoomRecords.h"
#include "Shared/Slides/SlideDeck.h"
#include "Shared/Stage/RuleEngine.h"
#include "Shared/Stage/StageShow.h"
#include "Shared/TalkTimer.h"

class QImage;

namespace qv {

// A decoded bitmap (ARGB32 premultiplied), shared and never changed once made.
using StageImage = std::shared_ptr<const QImage>;

struct StageCaption {
  std::int64_t id = 0;  // stable while the line grows
  std::string text;
  std::map<std::string, std::string> translations;  // by language code
  bool final = false;
  bool operator==(const StageCaption&) const = default;
};

// What the slide zone shows.
struct StageSlideContent {
  struct Image { StageImage image; bool operator==(const Image&) const = default; };
  struct Video {
    StageImage still;
    StageImage frame;
    std::optional<NormalizedRect> rect;
    bool operator==(const Video&) const = default;
  };
  struct Web {
    std::string url;
    StageImage snapshot;
    bool operator==(const Web&) const = default;
  };
  struct Capture {
    std::string name;
    StageImage frame;
    bool operator==(const Capture&) const = default;
  };
  struct Structured {
    StructuredSlide slide;
    std::int64_t build = 0;
    std::filesystem::path folder;
    StageImage video;
    bool operator==(const Structured&) const = default;
  };
  struct None { bool operator==(const None&) const = default; };

  using Value = std::variant<None, Image, Video, Web, Capture, Structured>;
  Value value;

  StageSlideContent() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, StageSlideContent>>>
  StageSlideContent(T&& v) : value(std::forward<T>(v)) {}  // NOLINT

  bool isNone() const { return std::holds_alternative<None>(value); }
  bool operator==(const StageSlideContent&) const = default;
};

struct StageTransition {
  StageLayout from;
  Uuid to;
  Instant since;
  bool operator==(const StageTransition&) const = default;
};

struct StageInputs {
  // The stage look matching the application's appearance style; the appearance settings keep it
  // in line, every builder copies it into `appLook`.
  static StageLook currentAppLook;

  std::optional<SlideDeck> deck;
  std::optional<std::filesystem::path> deckFolder;
  SlidePosition position;
  std::string presenterLang = "en";
  std::vector<StageCaption> captions;   // oldest first
  std::vector<QuestionFull> questions;  // display order; hidden, pending and merged left out
  std::optional<PollFull> poll;
  std::optional<PollTally> tally;
  std::set<std::string> pollHidden;
  std::map<std::string, std::string> presenterWords;
  bool pollOpen = false;
  std::optional<double> pollRemaining;
  std::optional<std::string> joinURL;
  std::int64_t attendees = 0;
  TalkTimer timer;
  std::string presenterName;
  std::string talkTitle;
  std::optional<Instant> liveStart;
  std::vector<std::string> roomLanguages;
  StageLook appLook = currentAppLook;

  const Slide* slide() const;
  bool qaOpen() const { return timer.qaStart.has_value(); }
  const QuestionFull* pinned() const;
  std::int64_t unanswered() const;
  // The open poll's id, or none when no poll is open.
  std::optional<std::string> openPollID() const;
  // On the last build step of the last slide.
  bool isLast() const;

  bool operator==(const StageInputs&) const = default;
};

struct StageLowerThird {
  Instant since;
  Instant until;
  bool operator==(const StageLowerThird&) const = default;
};

// The show a frame was made from, shared by the frames of one show: a copied frame copies a
// pointer, not the show. Read through `->` and `*`; `edit` gives a show of its own to change.
class SharedShow {
 public:
  SharedShow() : show_(empty()) {}
  SharedShow(StageShow show) : show_(std::make_shared<StageShow>(std::move(show))) {}
  explicit SharedShow(std::shared_ptr<StageShow> show) : show_(show ? std::move(show) : empty()) {}

  const StageShow& operator*() const { return *show_; }
  const StageShow* operator->() const { return show_.get(); }
  operator const StageShow&() const { return *show_; }
  // The show to change, copied first while another frame (or the controller) shares it.
  StageShow& edit() {
    if (show_.use_count() > 1) show_ = std::make_shared<StageShow>(*show_);
    return *show_;
  }
  bool operator==(const SharedShow& other) const { return show_ == other.show_ || *show_ == *other.show_; }
  bool operator==(const StageShow& other) const { return *show_ == other; }

 private:
  static const std::shared_ptr<StageShow>& empty() {
    static const std::shared_ptr<StageShow> none = std::make_shared<StageShow>();
    return none;
  }
  std::shared_ptr<StageShow> show_;
};

struct StageFrame {
  std::int64_t seq = 0;
  Instant time;
  SharedShow show;
  StageInputs inputs;
  StageRuntime runtime;
  StageSlideContent slide;
  std::map<Uuid, StageImage> sources;
  StageImage qr;
  StageImage logo;
  std::vector<StageImage> sponsors;
  StageImage endImage;
  std::optional<StageTransition> transition;
  std::optional<StageSlideContent> previousSlide;
  std::optional<Instant> slideSince;
  std::map<std::string, double> pollShown;
  std::optional<double> pollSpan;
  std::optional<StageLowerThird> lowerThird;

  // The question the pop-up card shows at this frame's time.
  const QuestionFull* blurbQuestion() const;
  // How far an overlay shown from `since` to `until` is faded in at the frame's time: a cubic
  // ease-out over the first and, mirrored, the last `fade` seconds (fade > 0).
  double presence(Instant since, Instant until, double fade) const;
  StageLook look() const { return resolved(show->look, inputs.appLook); }
};

}  // namespace qv

#pragma once

// The two documents a browser source draws the stream picture from: the layout document (canvas,
// theme, stream layouts, scene texts; changes rarely) and the state document (everything live).
// Both carry "v" 1, decode strictly without defaults and leave an absent optional out. They are
// re-sent only when their bytes change, so they are written by one sorted-key encoder.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Stage/RawEnum.h"
#include "Shared/Stage/StageLayout.h"
#include "Shared/Stage/StageOutput.h"

namespace qv {

enum class StreamMode { full, overlay };

template <>
struct RawTexts<StreamMode> {
  static constexpr std::array<std::string_view, 2> texts{"full", "overlay"};
  static constexpr const char* what = "a stream mode";
};

struct StageStreamLayoutDoc {
  struct Theme {
    std::string background, text, accent, primary, warm;
    bool operator==(const Theme&) const = default;
  };
  struct Scenes {
    struct Language {
      std::string code;
      std::string name;
      bool operator==(const Language&) const = default;
    };
    struct Link {
      std::string kind;
      std::string title;
      std::string url;
      std::string shortForm;  // "short"
      std::optional<std::string> png;
      bool operator==(const Link&) const = default;
    };
    struct End {
      std::string mode = "designed";
      std::string title;
      std::string subtitle;
      std::vector<Link> links;
      std::optional<std::string> image;
      std::string imageFit = "fit";
      bool linksOverImage = false;
      bool operator==(const End&) const = default;
    };
    std::string joinHeadline;
    std::string qaTitle;
    bool qaShowsJoin = false;
    std::vector<Language> languages;
    End end;
    bool operator==(const Scenes&) const = default;
  };

  std::int64_t v = 1;
  std::int64_t width = 1920;
  std::int64_t height = 1080;
  SafeArea safe = SafeArea::uniform(0.05);
  Theme theme;
  std::string seriesName;
  std::string sponsorLabel;
  std::int64_t sponsorCount = 0;
  std::string language;
  std::string presenterLang;
  bool publicTimer = false;
  std::map<std::string, StageLayout> layouts;
  std::optional<Scenes> scenes;

  bool operator==(const StageStreamLayoutDoc&) const = default;
};

struct StageStreamStateDoc {
  struct Caption {
    std::int64_t id = 0;
    std::string text;
    bool final = false;
    bool operator==(const Caption&) const = default;
  };
  struct Question {
    std::string id;
    std::string text;
    std::string author;
    std::string color;
    std::int64_t likes = 0;
    bool pinned = false;
    bool answered = false;
    bool operator==(const Question&) const = default;
  };
  struct PollRow {
    std::string label;
    std::int64_t count = 0;
    std::int64_t percent = 0;
    bool operator==(const PollRow&) const = default;
  };
  struct Poll {
    std::string id;
    std::string question;
    std::string kind;
    bool open = false;
    std::int64_t total = 0;
    std::optional<double> remaining;
    std::vector<std::string> options;
    std::vector<PollRow> rows;
    bool operator==(const Poll&) const = default;
  };
  struct Localized {
    std::vector<Caption> captions;
    std::vector<Question> questions;
    std::optional<Question> blurb;
    std::optional<Poll> poll;
    std::optional<std::vector<Question>> wall;
    bool operator==(const Localized&) const = default;
  };
  struct Blurb {
    double remaining = 0;
    bool operator==(const Blurb&) const = default;
  };
  struct Timer {
    std::string label;
    double remaining = 0;
    bool running = true;
    std::string color = "green";
    bool overtime = false;
    bool operator==(const Timer&) const = default;
  };
  struct QR {
    std::string url;
    std::string shortForm;  // "short"
    std::optional<std::string> png;
    bool operator==(const QR&) const = default;
  };

  std::int64_t v = 1;
  std::map<std::string, Localized> langs;
  std::optional<Blurb> blurb;
  std::optional<Timer> timer;
  std::optional<QR> qr;
  std::map<std::string, bool> visible;
  std::optional<bool> blackout;  // only ever true or absent
  std::int64_t attendees = 0;
  std::optional<std::string> scene;
  std::optional<std::string> talk;

  bool operator==(const StageStreamStateDoc&) const = default;
};

// Strict: every member not optional is required, an optional one may be absent or null.
QV_JSON_DECLARE(StageStreamLayoutDoc::Theme);
QV_JSON_DECLARE(StageStreamLayoutDoc::Scenes::Language);
QV_JSON_DECLARE(StageStreamLayoutDoc::Scenes::Link);
QV_JSON_DECLARE(StageStreamLayoutDoc::Scenes::End);
QV_JSON_DECLARE(StageStreamLayoutDoc::Scenes);
QV_JSON_DECLARE(StageStreamLayoutDoc);

QV_JSON_DECLARE(StageStreamStateDoc::Caption);
QV_JSON_DECLARE(StageStreamStateDoc::Question);
QV_JSON_DECLARE(StageStreamStateDoc::PollRow);
QV_JSON_DECLARE(StageStreamStateDoc::Poll);
QV_JSON_DECLARE(StageStreamStateDoc::Localized);
QV_JSON_DECLARE(StageStreamStateDoc::Blurb);
QV_JSON_DECLARE(StageStreamStateDoc::Timer);
QV_JSON_DECLARE(StageStreamStateDoc::QR);
QV_JSON_DECLARE(StageStreamStateDoc);

namespace StreamEncoding {

class NotFinite : public Err {
 public:
  NotFinite();
};

// The one encoder of both documents: members of every object in ascending key order, compact.
// Throws NotFinite for a NaN or infinite number, which JSON cannot hold.
std::string encode(const json::Json& document);

template <class Doc>
std::string encode(const Doc& document) {
  return encode(json::encode(document));
}

}  // namespace StreamEncoding

}  // namespace qv

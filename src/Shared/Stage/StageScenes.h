#pragma once

// The full-screen scenes of a show (join card, Q&A wall, end screen) and which audience
// questions the wall shows, in which language.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/RoomRecords.h"
#include "Shared/Stage/StageElement.h"
#include "Shared/Stage/StageLayout.h"

namespace qv {

struct EndLink {
  enum class Kind { whatsapp, newsletter, website, social, custom };

  Uuid id = Uuid::random();
  Kind kind = Kind::custom;
  std::string label;  // empty or blank: the kind's default title
  std::string url;
  bool qr = true;

  // An http or https address with a host, spaces and tabs around it aside.
  bool isValid() const;
  std::string title() const;
  // The address without scheme, a leading "www." and trailing slashes, for under the QR code.
  std::string shortForm() const;

  static std::string_view defaultTitle(Kind kind);

  bool operator==(const EndLink&) const = default;
};

template <>
struct RawTexts<EndLink::Kind> {
  static constexpr std::array<std::string_view, 5> texts{"whatsapp", "newsletter", "website", "social", "custom"};
  static constexpr const char* what = "a link kind";
};

struct EndScreen {
  enum class Mode { designed, image };

  Mode mode = Mode::designed;
  std::string title = "Thank you!";
  std::string subtitle;
  std::vector<EndLink> links;
  std::optional<std::string> imagePath;  // absolute when it begins with "/", else in the show folder
  ElementStyle::Fit imageFit = ElementStyle::Fit::fit;
  bool linksOverImage = false;
  bool inRecap = true;

  // The valid links in order, at most four.
  std::vector<EndLink> shownLinks() const;

  bool operator==(const EndScreen&) const = default;
};

template <>
struct RawTexts<EndScreen::Mode> {
  static constexpr std::array<std::string_view, 2> texts{"designed", "image"};
  static constexpr const char* what = "an end screen mode";
};

struct StageScenesConfig {
  std::string joinHeadline = "Join for live translation";
  std::string qaTitle = "Questions";
  std::int64_t qaCount = 6;  // questions after the pinned one
  bool qaShowsJoin = true;
  EndScreen end;

  bool operator==(const StageScenesConfig&) const = default;
};

// Lenient key by key; fail only when the value is not an object.
QV_JSON_DECLARE(EndLink);
QV_JSON_DECLARE(EndScreen);
QV_JSON_DECLARE(StageScenesConfig);

namespace SceneQuestions {

// The wall in display order: the earliest pinned question, then up to `limit` others by
// likes, then age. Hidden, pending and merged questions and those unreadable in `lang` are
// left out; answered ones stay only while pinned.
std::vector<QuestionFull> wall(const std::vector<QuestionFull>& questions, std::string_view lang, std::int64_t limit);
// Whether the wall can show the question in `lang`: its original is of that base language (or
// of none), or it has a translation into it.
bool readable(const QuestionFull& question, std::string_view lang);
// The question's text in `lang`: the original, an exact translation, one of the same base
// language (the smallest key), else the original.
std::string text(const QuestionFull& question, std::string_view lang);

}  // namespace SceneQuestions

}  // namespace qv

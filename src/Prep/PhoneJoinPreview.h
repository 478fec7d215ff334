#pragma once

// A mock of the attendee phone's screen right after joining: product word and live badge, the
// talk's title, presenter and venue, the languages to read along in, where captions appear and
// the feature bar, in one of the application styles. Drawn only for previews.

#include <QImage>

#include <string>
#include <vector>

#include "Prep/TalkPlan.h"
#include "UI/Style/AppStyle.h"

namespace qv::PhoneJoinPreview {

constexpr int width = 390;
constexpr int height = 780;

// The languages shown: the spoken one's room language, then the audience, at most six.
std::vector<std::string> languages(const TalkPlan& plan);
// The feature bar's labels.
std::vector<std::string> features(const TalkPlan& plan);

QImage render(const TalkPlan& plan, style::AppStyleID style);

}  // namespace qv::PhoneJoinPreview

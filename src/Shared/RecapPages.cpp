// The page frame of recap HTML and the attendee one-pager.

#include <array>
#include <string_view>

#include "Shared/Foundation/Text.h"
#include "Shared/MiniMarkdown.h"
#include "Shared/RecapDocument.h"
#include "Shared/RecapLabels.h"
#include "Shared/RecapRenderSupport.h"

namespace qv {

using MiniMarkdown::escape;
using namespace recaprender;

namespace {

// The rules pageShell writes in this order, one per line. Neighbouring literals without a comma
// between them form one rule, and the array size counts rules, not source lines. Colours come in
// through the variables that pageShell defines first. The narrow-screen rule must stay last: its
// main and h1 settings are no more specific than the earlier ones and win only by coming later.
constexpr std::array<std::string_view, 32> styleRules = {
    "*{box-sizing:border-box}",
    "html{background:var(--bg)}",
    "body{margin:0;color:var(--ink);background:var(--bg);font:15px/1.55 -apple-system,BlinkMacSystemFont,"
    "\"Helvetica Neue\",\"Hiragino Sans\",\"PingFang SC\",\"Thonburi\",system-ui,sans-serif;"
    "-webkit-text-size-adjust:100%}",
    "main{max-width:720px;margin:0 auto;padding:0 40px 40px}",
    ".hero{padding:36px 0 22px;border-bottom:1px solid var(--line);margin-bottom:8px;position:relative}",
    ".hero:before{content:\"\";position:absolute;left:0;right:0;top:0;height:6px;border-radius:0 0 6px 6px;"
    "background:linear-gradient(90deg,var(--accent),var(--warm))}",
    ".kicker{font-size:11px;font-weight:700;letter-spacing:.12em;text-transform:uppercase;color:var(--warm)}",
    "h1{font-size:28px;line-height:1.2;margin:8px 0 6px;color:var(--primary)}",
    "h2{font-size:13px;letter-spacing:.1em;text-transform:uppercase;color:var(--primary);margin:26px 0 10px;"
    "padding-bottom:6px;border-bottom:2px solid var(--accent)}",
    "h3,h4{font-size:15px;margin:16px 0 6px;color:var(--primary)}",
    "p{margin:0 0 10px}",
    ".meta,.muted{color:var(--muted)}",
    ".small{font-size:12px}",
    ".summary ul,.summary ol{margin:0 0 10px;padding-left:20px}",
    ".summary li{margin:0 0 7px}",
    ".q{background:var(--card);border-left:3px solid var(--accent);border-radius:10px;padding:12px 14px;"
    "margin:0 0 10px}",
    ".qt{font-weight:600;margin:0}",
    ".ans{margin:8px 0 0;color:var(--muted);font-size:14px}",
    ".ans span{display:inline-block;font-size:10px;font-weight:700;letter-spacing:.08em;text-transform:uppercase;"
    "color:var(--warm);margin-right:6px}",
    ".transcript p{font-size:14px;margin:0 0 6px;padding-left:56px;text-indent:-56px}",
    ".transcript .tr{color:var(--muted);font-size:13px}",
    "time{display:inline-block;width:56px;text-indent:0;color:var(--muted);font-size:12px;"
    "font-variant-numeric:tabular-nums}",
    ".spk{color:var(--primary);font-weight:700;margin-right:2px}",
    ".stats{display:flex;gap:12px;margin:16px 0}",
    ".stats div{flex:1;background:var(--card);border-radius:12px;padding:12px 14px}",
    ".stats b{display:block;font-size:22px;color:var(--primary)}",
    ".stats span{font-size:12px;color:var(--muted)}",
    ".bar{display:flex;align-items:center;gap:8px;font-size:13px;margin-top:6px}",
    ".bar span{flex:0 0 40%}",
    ".bar i{display:block;height:8px;border-radius:4px;background:var(--accent)}",
    "footer{margin-top:28px;padding-top:12px;border-top:1px solid var(--line);font-size:11px;color:var(--muted);"
    "text-align:center}",
    "@media (max-width:520px){main{padding:0 16px 32px}h1{font-size:24px}}",
};

// Accepts exactly "#" and six hex digits; the short form "#FFF" has four characters and is
// refused.
bool isHexColour(const std::string& value) {
  if (value.size() != 7 || value[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = value[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Branding values end up unescaped inside the style element, so anything but a plain hex colour is
// replaced by the fallback, as is an absent value.
std::string colour(const std::optional<std::string>& value, const char* fallback) {
  return value && isHexColour(*value) ? *value : fallback;
}

bool isSafeLink(const RecapLink& link) {
  if (link.url.find('"') != std::string::npos || link.url.size() < 8) return false;
  return asciiLowercased(link.url.substr(0, 8)) == "https://";
}

}  // namespace

namespace recaprender {

// Puts the head and the styles around a finished body. Nothing is escaped here: lang, title and
// body must arrive ready for HTML, and the three colours ready for CSS.
std::string pageShell(const std::string& lang, const std::string& title, const std::string& primary,
                      const std::string& accent, const std::string& warm, const std::string& body) {
  std::string out;
  // The 4096 is only a starting allowance for the head and styles; the string still grows if they
  // need more.
  out.reserve(body.size() + 4096);
  out += "<!doctype html>\n<html lang=\"";
  out += lang;
  out += "\"><head><meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + title + "</title>\n";
  out += "<style>\n";
  out += ":root{--primary:" + primary + ";--accent:" + accent + ";--warm:" + warm +
         ";--ink:#14213d;--muted:#5b6478;--line:#e6e9f0;--bg:#ffffff;--card:#f6f8fc}\n";
  // In dark mode the headings take the accent colour in place of primary. A root element with the
  // class "print" would keep the light palette; the html tag written above carries no class.
  out += "@media (prefers-color-scheme:dark){:root:not(.print){--ink:#e9edf5;--muted:#9aa3b5;--line:#2a3142;"
         "--bg:#0f1420;--card:#171e2d;--primary:" +
         accent + "}}\n";
  for (std::string_view rule : styleRules) {
    out += rule;
    out += '\n';
  }
  out += "</style></head>\n<body><main>\n";
  out += body;
  out += "\n</main></body></html>";
  return out;
}

}  // namespace recaprender

// Builds the body from top to bottom: header, summary, links, answered questions, transcript and
// footer. The links section disappears when it has nothing to show, whereas the summary and the
// questions put a short notice in its place. Plain text passes through escape as it is added, and
// summaries go through MiniMarkdown::html, which turns them into markup.
std::string RecapDocument::onePagerHTML(const std::string& lang) const {
  const RecapLabels labels = RecapLabels::of(lang);
  const std::string linksHeading = RecapLabels::links(lang);
  const RecapLabels::Threads threads = RecapLabels::threads(lang);
  const std::string primary = colour(branding.primary, "#002060");
  const std::string accent = colour(branding.accent, "#45C2F9");
  const std::string warm = colour(branding.warm, "#F9606C");
  // A series that is unnamed or called exactly "My talks" is not shown beside the recap label; its
  // branding colours still apply.
  const bool hasSeries = seriesName && !seriesName->empty() && *seriesName != "My talks";

  std::string body;
  body += "<header class=\"hero\" data-b><div class=\"kicker\">" + escape(labels.recap);
  if (hasSeries) body += " · " + escape(*seriesName);
  body += "</div><h1>" + escape(title) + "</h1>";
  // Collects only the parts that exist, so the separator never stands alone and the paragraph is
  // dropped when there is neither a presenter name nor a date. Escaping happens once, after
  // joining.
  std::vector<std::string> meta;
  if (!presenterName.empty()) meta.push_back(labels.by + " " + presenterName);
  if (std::string date = dateLine(lang); !date.empty()) meta.push_back(std::move(date));
  if (!meta.empty()) body += "<p class=\"meta\">" + escape(joined(meta, " · ")) + "</p>";
  body += "</header>\n";

  body += "<section class=\"summary\"><h2 data-b>" + escape(labels.summary) + "</h2>";
  // Three cases. For a "de" page whose summary is found only in "en", the German notice comes
  // first and the text sits in a div marked lang="en", so that browsers treat it as English. A
  // summary in the page's own language needs neither, and without one the "no summary" label
  // appears.
  if (const std::optional<ShownSummary> shown = shownSummary(lang); shown && shown->lang != lang) {
    body += "<p class=\"muted small\" data-b>" + escape(labels.untranslatedSummary) + "</p><div lang=\"" +
            escape(shown->lang) + "\">" + MiniMarkdown::html(shown->text, " data-b") + "</div>";
  } else if (shown) {
    body += MiniMarkdown::html(shown->text, " data-b");
  } else {
    body += "<p class=\"muted\" data-b>" + escape(labels.noSummary) + "</p>";
  }
  body += "</section>\n";

  // Filtered before the heading is written, so a recap whose links are all refused gets no empty
  // section. The pointers refer to the recap's own list, which this const method leaves unchanged.
  std::vector<const RecapLink*> links;
  if (recap && recap->links) {
    for (const RecapLink& link : *recap->links) {
      if (isSafeLink(link)) links.push_back(&link);
    }
  }
  if (!links.empty()) {
    body += "<section class=\"links\"><h2 data-b>" + escape(linksHeading) + "</h2><ul>";
    for (const RecapLink* link : links) {
      body += "<li data-b><a href=\"" + escape(link->url) + "\" rel=\"noopener\">" + escape(link->title) + "</a></li>";
    }
    body += "</ul></section>\n";
  }

  body += "<section><h2 data-b>" + escape(labels.answered) + "</h2>";
  const std::vector<QuestionFull> answered = answeredQuestions();
  if (answered.empty()) body += "<p class=\"muted\" data-b>" + escape(labels.noAnswered) + "</p>";
  for (const QuestionFull& q : answered) {
    body += "<div class=\"q\" data-b><p class=\"qt\">" + escape(itemText(q, lang)) + "</p>";
    // The question itself is not among its duplicates, hence the added one: two duplicates read
    // "Asked 3 times". Without duplicates the line is left out, so the count shown is at least 2.
    if (const std::size_t dups = duplicates(q).size(); dups > 0) {
      body += "<p class=\"muted small\">" + escape(threads.askedBy(static_cast<long long>(dups) + 1)) + "</p>";
    }
    if (const std::optional<std::string> excerpt = answerExcerpt(q, lang)) {
      body += "<p class=\"ans\"><span>" + escape(labels.fromTalk) + "</span> " + escape(*excerpt) + "</p>";
    }
    for (const ReplyFull& r : visibleReplies(q)) {
      // Only replies marked as the presenter's are printed; a reply without the mark counts as
      // someone else's.
      if (!r.presenter.value_or(false)) continue;
      body += "<p class=\"ans\"><span>" + escape(threads.reply) + "</span> " + escape(itemText(r, lang)) + "</p>";
    }
    body += "</div>";
  }
  body += "</section>\n";

  body += "<section class=\"transcript\"><h2 data-b>" + escape(labels.transcript) + "</h2>";
  // The speaker tag is inserted as markup, unlike the segment text, which is escaped here. The
  // time element is as wide as the paragraph's negative indent, so wrapped lines align with the
  // text after it.
  for (const TimedSegment& s : transcript) {
    body += "<p data-b><time>" + clock(s.at) + "</time>" + speakerTag(s.segment) +
            escape(segmentText(*this, s.segment, lang)) + "</p>";
  }
  body += "</section>\n";
  body += "<footer data-b>" + escape(labels.footer) + "</footer>";

  // lang and title are escaped here because pageShell inserts them as given; the colours have
  // already been through colour().
  return pageShell(escape(lang), escape(labels.recap) + " · " + escape(title), primary, accent, warm, body);
}

}  // namespace qv

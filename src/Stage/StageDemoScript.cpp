/*
 * Supplies the fixed content of a filmed sample talk: timed lines in three languages, three stage
 * layouts, a look, the opening stage inputs and a poll with its votes. Captions and votes are
 * worked out from the time passed in alone and keep nothing between calls, so a frame can be
 * computed out of order or twice with the same outcome. Layouts differ in this, because each call
 * gives the zones fresh random ids. The poll and its tally are joined only by matching id strings,
 * and the vote quotas agree with what the script says aloud. Script starts, step times and vote
 * quotas are separate constants, so a change to one may need a change to the others.
 */
#include "Stage/StageDemoScript.h"

#include "Shared/Foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace qv::StageDemoRecord {

namespace {

// One spoken line. Only its start, in seconds into the talk, is stored; captions() derives the end
// from the line that follows. The English text is revealed word by word, while the Thai and
// Spanish appear whole once the line is finished. The pointers refer to string literals, so they
// stay valid for the whole run.
struct ScriptLine {
  double start;
  const char* en;
  const char* th;
  const char* es;
};

// Built on the first call and then shared by reference. The starts must keep rising, because
// captions() takes the next entry's start as the end of this one. An entry's position also becomes
// its caption id, so inserting a line renumbers those after it.
const std::vector<ScriptLine>& script() {
  static const std::vector<ScriptLine> lines = {
      {1.6, "Good evening Bangkok, welcome to Mekong Makers, thanks for coming!",
       "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E15\u0E2D\u0E19\u0E40\u0E22\u0E47\u0E19\u0E01\u0E23\u0E38"
       "\u0E07\u0E40\u0E17\u0E1E\u0E2F \u0E22\u0E34\u0E19\u0E14\u0E35\u0E15\u0E49\u0E2D\u0E19\u0E23"
       "\u0E31\u0E1A\u0E2A\u0E39\u0E48 Mekong Makers \u0E02\u0E2D\u0E1A\u0E04\u0E38\u0E13\u0E17\u0E35"
       "\u0E48\u0E21\u0E32\u0E01\u0E31\u0E19\u0E19\u0E30\u0E04\u0E23\u0E31\u0E1A!",
       "\u00A1Buenas noches, Bangkok, bienvenidos a Mekong Makers, gracias por venir!"},
      {4.8, "Tonight is about building products for Southeast Asia.",
       "\u0E04\u0E37\u0E19\u0E19\u0E35\u0E49\u0E40\u0E23\u0E32\u0E08\u0E30\u0E04\u0E38\u0E22\u0E40\u0E23"
       "\u0E37\u0E48\u0E2D\u0E07\u0E01\u0E32\u0E23\u0E2A\u0E23\u0E49\u0E32\u0E07\u0E1C\u0E25\u0E34\u0E15"
       "\u0E20\u0E31\u0E13\u0E11\u0E4C\u0E2A\u0E33\u0E2B\u0E23\u0E31\u0E1A\u0E40\u0E2D\u0E40\u0E0A\u0E35"
       "\u0E22\u0E15\u0E30\u0E27\u0E31\u0E19\u0E2D\u0E2D\u0E01\u0E40\u0E09\u0E35\u0E22\u0E07\u0E43\u0E15"
       "\u0E49",
       "Esta noche hablamos de crear productos para el Sudeste Asi\u00E1tico."},
      {8.2, "We'll start with the region, then three rules I learned the hard way.",
       "\u0E40\u0E23\u0E32\u0E08\u0E30\u0E40\u0E23\u0E34\u0E48\u0E21\u0E08\u0E32\u0E01\u0E20\u0E32\u0E1E"
       "\u0E23\u0E27\u0E21\u0E02\u0E2D\u0E07\u0E20\u0E39\u0E21\u0E34\u0E20\u0E32\u0E04 \u0E41\u0E25"
       "\u0E49\u0E27\u0E15\u0E48\u0E2D\u0E14\u0E49\u0E27\u0E22\u0E01\u0E0E\u0E2A\u0E32\u0E21\u0E02\u0E49"
       "\u0E2D\u0E17\u0E35\u0E48\u0E1C\u0E21\u0E40\u0E23\u0E35\u0E22\u0E19\u0E23\u0E39\u0E49\u0E21\u0E32"
       "\u0E2D\u0E22\u0E48\u0E32\u0E07\u0E22\u0E32\u0E01\u0E25\u0E33\u0E1A\u0E32\u0E01",
       "Empezaremos por la regi\u00F3n y luego tres reglas que aprend\u00ED por las malas."},
      {11.6, "Then a case study from a market right here in town,",
       "\u0E08\u0E32\u0E01\u0E19\u0E31\u0E49\u0E19\u0E40\u0E1B\u0E47\u0E19\u0E01\u0E23\u0E13\u0E35\u0E28"
       "\u0E36\u0E01\u0E29\u0E32\u0E08\u0E32\u0E01\u0E15\u0E25\u0E32\u0E14\u0E41\u0E2B\u0E48\u0E07\u0E2B"
       "\u0E19\u0E36\u0E48\u0E07\u0E43\u0E19\u0E40\u0E21\u0E37\u0E2D\u0E07\u0E19\u0E35\u0E49\u0E40\u0E2D"
       "\u0E07",
       "Despu\u00E9s, un caso real de un mercado aqu\u00ED mismo en la ciudad,"},
      {14.2, "and then your questions, in any language you like.",
       "\u0E41\u0E25\u0E49\u0E27\u0E01\u0E47\u0E04\u0E33\u0E16\u0E32\u0E21\u0E02\u0E2D\u0E07\u0E17\u0E38"
       "\u0E01\u0E04\u0E19 \u0E08\u0E30\u0E16\u0E32\u0E21\u0E40\u0E1B\u0E47\u0E19\u0E20\u0E32\u0E29"
       "\u0E32\u0E2D\u0E30\u0E44\u0E23\u0E01\u0E47\u0E44\u0E14\u0E49",
       "y luego sus preguntas, en el idioma que prefieran."},
      {17.2, "Six hundred and eighty million people live in this region.",
       "\u0E20\u0E39\u0E21\u0E34\u0E20\u0E32\u0E04\u0E19\u0E35\u0E49\u0E21\u0E35\u0E1B\u0E23\u0E30\u0E0A"
       "\u0E32\u0E01\u0E23\u0E2B\u0E01\u0E23\u0E49\u0E2D\u0E22\u0E41\u0E1B\u0E14\u0E2A\u0E34\u0E1A\u0E25"
       "\u0E49\u0E32\u0E19\u0E04\u0E19",
       "En esta regi\u00F3n viven seiscientos ochenta millones de personas."},
      {20.2, "Eleven countries, and more than a thousand languages.",
       "\u0E2A\u0E34\u0E1A\u0E40\u0E2D\u0E47\u0E14\u0E1B\u0E23\u0E30\u0E40\u0E17\u0E28 \u0E41\u0E25"
       "\u0E30\u0E21\u0E32\u0E01\u0E01\u0E27\u0E48\u0E32\u0E2B\u0E19\u0E36\u0E48\u0E07\u0E1E\u0E31\u0E19"
       "\u0E20\u0E32\u0E29\u0E32",
       "Once pa\u00EDses y m\u00E1s de mil idiomas."},
      {23.4, "Oh, a question just came in. Let's put it on screen.",
       "\u0E2D\u0E49\u0E2D \u0E21\u0E35\u0E04\u0E33\u0E16\u0E32\u0E21\u0E40\u0E02\u0E49\u0E32\u0E21"
       "\u0E32\u0E41\u0E25\u0E49\u0E27 \u0E02\u0E36\u0E49\u0E19\u0E08\u0E2D\u0E43\u0E2B\u0E49\u0E14"
       "\u0E39\u0E01\u0E31\u0E19\u0E40\u0E25\u0E22",
       "Vaya, acaba de llegar una pregunta. Pong\u00E1mosla en pantalla."},
      {27.6, "Great question. Yes, it works offline and syncs later.",
       "\u0E04\u0E33\u0E16\u0E32\u0E21\u0E14\u0E35\u0E21\u0E32\u0E01 \u0E43\u0E0A\u0E48\u0E04\u0E23"
       "\u0E31\u0E1A \u0E43\u0E0A\u0E49\u0E07\u0E32\u0E19\u0E41\u0E1A\u0E1A\u0E2D\u0E2D\u0E1F\u0E44"
       "\u0E25\u0E19\u0E4C\u0E44\u0E14\u0E49\u0E41\u0E25\u0E30\u0E0B\u0E34\u0E07\u0E01\u0E4C\u0E17\u0E35"
       "\u0E2B\u0E25\u0E31\u0E07",
       "Muy buena pregunta. S\u00ED, funciona sin conexi\u00F3n y se sincroniza despu\u00E9s."},
      {31, "Which brings me to rule one: design for the pocket.",
       "\u0E0B\u0E36\u0E48\u0E07\u0E19\u0E33\u0E44\u0E1B\u0E2A\u0E39\u0E48\u0E01\u0E0E\u0E02\u0E49\u0E2D"
       "\u0E17\u0E35\u0E48\u0E2B\u0E19\u0E36\u0E48\u0E07: \u0E2D\u0E2D\u0E01\u0E41\u0E1A\u0E1A\u0E2A"
       "\u0E33\u0E2B\u0E23\u0E31\u0E1A\u0E21\u0E37\u0E2D\u0E16\u0E37\u0E2D\u0E43\u0E19\u0E01\u0E23\u0E30"
       "\u0E40\u0E1B\u0E4B\u0E32",
       "Lo que me lleva a la regla uno: dise\u00F1ar para el bolsillo."},
      {34.2, "Quick poll: where are you building next?",
       "\u0E42\u0E1E\u0E25\u0E2A\u0E31\u0E49\u0E19\u0E46: \u0E04\u0E38\u0E13\u0E08\u0E30\u0E2A\u0E23"
       "\u0E49\u0E32\u0E07\u0E1C\u0E25\u0E34\u0E15\u0E20\u0E31\u0E13\u0E11\u0E4C\u0E17\u0E35\u0E48\u0E44"
       "\u0E2B\u0E19\u0E15\u0E48\u0E2D?",
       "Encuesta r\u00E1pida: \u00BFd\u00F3nde van a construir despu\u00E9s?"},
      {37.4, "Vote on your phone, the results come in live.",
       "\u0E42\u0E2B\u0E27\u0E15\u0E1C\u0E48\u0E32\u0E19\u0E21\u0E37\u0E2D\u0E16\u0E37\u0E2D\u0E44\u0E14"
       "\u0E49\u0E40\u0E25\u0E22 \u0E1C\u0E25\u0E08\u0E30\u0E02\u0E36\u0E49\u0E19\u0E41\u0E1A\u0E1A"
       "\u0E2A\u0E14",
       "Voten desde el m\u00F3vil, los resultados llegan en directo."},
      {41.6, "Thailand first, Indonesia close behind. No surprise in this room.",
       "\u0E44\u0E17\u0E22\u0E19\u0E33\u0E21\u0E32\u0E01\u0E48\u0E2D\u0E19 \u0E2D\u0E34\u0E19\u0E42"
       "\u0E14\u0E19\u0E35\u0E40\u0E0B\u0E35\u0E22\u0E15\u0E32\u0E21\u0E21\u0E32\u0E15\u0E34\u0E14\u0E46"
       " \u0E44\u0E21\u0E48\u0E41\u0E1B\u0E25\u0E01\u0E43\u0E08\u0E40\u0E25\u0E22\u0E2A\u0E33\u0E2B"
       "\u0E23\u0E31\u0E1A\u0E2B\u0E49\u0E2D\u0E07\u0E19\u0E35\u0E49",
       "Tailandia primero, Indonesia muy cerca. Nada sorprendente en esta sala."},
      {46.8, "Rule two: assume the network will drop.",
       "\u0E01\u0E0E\u0E02\u0E49\u0E2D\u0E17\u0E35\u0E48\u0E2A\u0E2D\u0E07: \u0E43\u0E2B\u0E49\u0E04"
       "\u0E34\u0E14\u0E44\u0E27\u0E49\u0E40\u0E25\u0E22\u0E27\u0E48\u0E32\u0E40\u0E19\u0E47\u0E15\u0E08"
       "\u0E30\u0E2B\u0E25\u0E38\u0E14",
       "Regla dos: da por hecho que la red se caer\u00E1."},
      {49.6, "Save on the phone first, send when you're back online.",
       "\u0E1A\u0E31\u0E19\u0E17\u0E36\u0E01\u0E44\u0E27\u0E49\u0E43\u0E19\u0E40\u0E04\u0E23\u0E37\u0E48"
       "\u0E2D\u0E07\u0E01\u0E48\u0E2D\u0E19 \u0E41\u0E25\u0E49\u0E27\u0E04\u0E48\u0E2D\u0E22\u0E2A"
       "\u0E48\u0E07\u0E40\u0E21\u0E37\u0E48\u0E2D\u0E01\u0E25\u0E31\u0E1A\u0E21\u0E32\u0E2D\u0E2D\u0E19"
       "\u0E44\u0E25\u0E19\u0E4C",
       "Guarda primero en el tel\u00E9fono y env\u00EDa cuando vuelvas a tener conexi\u00F3n."},
      {52.8, "Rule three: let people pay the way they already pay.",
       "\u0E01\u0E0E\u0E02\u0E49\u0E2D\u0E17\u0E35\u0E48\u0E2A\u0E32\u0E21: \u0E43\u0E2B\u0E49\u0E04"
       "\u0E19\u0E08\u0E48\u0E32\u0E22\u0E40\u0E07\u0E34\u0E19\u0E43\u0E19\u0E41\u0E1A\u0E1A\u0E17\u0E35"
       "\u0E48\u0E40\u0E02\u0E32\u0E08\u0E48\u0E32\u0E22\u0E01\u0E31\u0E19\u0E2D\u0E22\u0E39\u0E48\u0E41"
       "\u0E25\u0E49\u0E27",
       "Regla tres: deja que la gente pague como ya paga."},
      {55.8, "Build where your users already are, like the Saturday walking street.",
       "\u0E2A\u0E23\u0E49\u0E32\u0E07\u0E43\u0E19\u0E17\u0E35\u0E48\u0E17\u0E35\u0E48\u0E1C\u0E39\u0E49"
       "\u0E43\u0E0A\u0E49\u0E2D\u0E22\u0E39\u0E48\u0E41\u0E25\u0E49\u0E27 \u0E2D\u0E22\u0E48\u0E32"
       "\u0E07\u0E16\u0E19\u0E19\u0E04\u0E19\u0E40\u0E14\u0E34\u0E19\u0E27\u0E31\u0E19\u0E40\u0E2A\u0E32"
       "\u0E23\u0E4C",
       "Construye donde ya est\u00E1n tus usuarios, como la calle peatonal del s\u00E1bado."},
      {58.8, "Don't localise the words. Localise the assumptions.",
       "\u0E2D\u0E22\u0E48\u0E32\u0E41\u0E1B\u0E25\u0E41\u0E04\u0E48\u0E04\u0E33\u0E1E\u0E39\u0E14 "
       "\u0E43\u0E2B\u0E49\u0E1B\u0E23\u0E31\u0E1A\u0E17\u0E35\u0E48\u0E2A\u0E21\u0E21\u0E15\u0E34\u0E10"
       "\u0E32\u0E19",
       "No localices las palabras. Localiza las suposiciones."},
      {61.4, "So, what would you like to ask?",
       "\u0E40\u0E2D\u0E32\u0E25\u0E48\u0E30 \u0E2D\u0E22\u0E32\u0E01\u0E16\u0E32\u0E21\u0E2D\u0E30"
       "\u0E44\u0E23\u0E01\u0E31\u0E19\u0E1A\u0E49\u0E32\u0E07\u0E04\u0E23\u0E31\u0E1A?",
       "Entonces, \u00BFqu\u00E9 les gustar\u00EDa preguntar?"},
  };
  return lines;
}

// Each call draws a new random id, so two zones with the same element and frame are still
// distinct. Copying the returned zone keeps its id.
StageZone demoZone(StageElement element, NormalizedRect frame) {
  StageZone zone;
  zone.id = Uuid::random();
  zone.element = element;
  zone.frame = frame;
  return zone;
}

// Takes the name and zones by value and moves them in, so the zones keep the ids demoZone() gave
// them. The layout gets a random id of its own, so code that looks layouts up by id must hold on
// to one result.
StageLayout demoLayout(std::string name, std::vector<StageZone> zones) {
  StageLayout layout;
  layout.id = Uuid::random();
  layout.name = std::move(name);
  layout.purpose = StagePurpose::projector;
  layout.zones = std::move(zones);
  return layout;
}

// Matches a slash or two dots in a row anywhere in the name, so "a/b" and ".." match, and so does
// a harmless "a..b". brand() replaces a matching name with "native".
bool leavesFolder(const std::string& name) {
  return name.find('/') != std::string::npos || name.find("..") != std::string::npos;
}

}  // namespace

// The frames are fractions of the stage, as x, y, width and height. In all three layouts the main
// content ends at 0.71, captions run from 0.73 to 0.92 and the strip from 0.932 to 1, so a change
// to one band has to be carried through to the others.
Layouts layouts(const std::vector<std::string>& captionLangs) {
  using E = StageElement;
  StageZone captions = demoZone(E::captions, {0, 0.73, 1, 0.19});
  // The style has to be complete before the layouts are put together below, since each of them
  // receives a copy of this zone. The copies share one id across the three layouts.
  captions.style.lines = 1;
  captions.style.alsoLanguages = captionLangs;
  const StageZone strip = demoZone(E::brandStrip, {0, 0.932, 1, 0.068});
  // This frame lies inside the first layout's slide: its right edge is 0.695 against 0.715 and its
  // bottom 0.335 against 0.71. The two overlap, hence the raised z on the next line.
  StageZone blurb = demoZone(E::qaBlurb, {0.335, 0.035, 0.36, 0.3});
  blurb.z = 5;
  StageZone poll = demoZone(E::poll, {0, 0, 0.6, 0.71});
  poll.style.pollDisplay = ElementStyle::PollDisplay::bars;
  // The three layouts are matched to the members of Layouts by position, so their order here must
  // follow the declaration.
  return Layouts{
      demoLayout("Slide, QR and timer",
                 {demoZone(E::slide, {0, 0, 0.715, 0.71}), demoZone(E::joinQR, {0.74, 0.085, 0.26, 0.44}),
                  demoZone(E::timer, {0.74, 0.55, 0.26, 0.16}), captions, strip, blurb}),
      demoLayout("Slide and Q&A rail",
                 {demoZone(E::slide, {0, 0, 0.6, 0.71}), demoZone(E::qaRail, {0.625, 0.085, 0.375, 0.625}), captions,
                  strip}),
      demoLayout("Poll focus", {poll, demoZone(E::joinQR, {0.625, 0.085, 0.17, 0.34}),
                                demoZone(E::timer, {0.81, 0.085, 0.19, 0.34}),
                                demoZone(E::slide, {0.625, 0.45, 0.375, 0.26}), captions, strip}),
  };
}

// Reads the environment on each call. An unset variable becomes nullopt and so "native", while one
// that is set but empty is passed on as a name.
std::string brand(StageShow& show) {
  const char* value = std::getenv("QUORVELLA_DEMO_BRAND");
  return brand(show, value ? std::optional<std::string>(value) : std::nullopt);
}

// Writes the look and colours into the caller's show and returns the name it settled on. An
// unknown name such as "foo" gets the same look as "native" but is returned unchanged, so callers
// can't assume one of the three known names.
std::string brand(StageShow& show, const std::optional<std::string>& name) {
  std::string chosen = name.value_or("native");
  // Must come before the comparisons and the return, so that a name with path parts never reaches
  // the caller.
  if (leavesFolder(chosen)) chosen = "native";
  show.branding.seriesName = meetupName;
  show.branding.sponsorLabel = "Thanks to";
  if (chosen == "studio") {
    show.look = StageLook::studio;
    show.branding.accent = "#45C2F9";
    show.branding.warm = "#F2384A";
  } else if (chosen == "editorial") {
    show.look = StageLook::paper;
    // Only this branch sets the primary colour. The other two leave whatever the show already
    // holds, so a show reused after "editorial" keeps this one.
    show.branding.primary = "#002060";
    show.branding.accent = "#002060";
    show.branding.warm = "#E0505B";
  } else {
    show.look = StageLook::glass;
    show.branding.accent = "#45C2F9";
    show.branding.warm = "#F9606C";
  }
  return chosen;
}

// The state at the start of the film. The current time is a parameter, so the caller decides which
// clock the timer runs against. Without a deck, the deck and its folder keep their defaults; with
// one, both are set together.
StageInputs baseInputs(const std::optional<Deck>& deck, Instant now) {
  StageInputs in;
  if (deck) {
    in.deck = deck->deck;
    in.deckFolder = deck->folder;
  }
  in.position = SlidePosition{0, 0};
  in.presenterLang = "en";
  in.joinURL = joinURL;
  in.attendees = 38;
  // The timer is given a start 44 seconds before `now`, so the talk is already under way in the
  // first frame.
  in.timer = StageSample::running(StageSample::plan({TalkTimer::Section("Welcome", 1), TalkTimer::Section("The region", 8),
                                                     TalkTimer::Section("Three rules", 12),
                                                     TalkTimer::Section("Case study", 8)},
                                                    10),
                                  addSeconds(now, -44));
  in.presenterName = presenterName;
  in.talkTitle = talkTitle;
  in.liveStart.reset();
  in.roomLanguages.clear();
  in.appLook = StageInputs::currentAppLook;
  return in;
}

// Rebuilds the captions on show at a given second, oldest first and three at most. Before the
// first start at 1.6 the result is empty. Ids come from script positions, so a caption keeps its
// id from its first word to its final form.
std::vector<StageCaption> captions(double seconds) {
  const auto& lines = script();
  std::vector<StageCaption> started;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ScriptLine& line = lines[i];
    if (line.start > seconds) continue;
    // The last line has no successor, so it is given a gap of 3.2 seconds.
    const double next = i + 1 < lines.size() ? lines[i + 1].start : line.start + 3.2;
    // Words take up 72% of the gap, and the finished line stands for the rest. The first line has
    // a gap of 4.8 - 1.6 = 3.2, so a span of 2.304, and turns final at about 3.9 seconds. The 1.5
    // minimum keeps the divisor above zero even if two starts were equal.
    const double span = std::max(next - line.start, 1.5) * 0.72;
    const double progress = (seconds - line.start) / span;
    StageCaption caption;
    caption.id = static_cast<std::int64_t>(i + 1);
    // Translations are attached only here, so a line still being spoken carries English alone.
    if (progress >= 1) {
      caption.text = line.en;
      caption.translations = {{"th", line.th}, {"es", line.es}};
      caption.final = true;
    } else {
      const std::vector<std::string> all = piecesBetween(line.en, " ");
      const auto n = static_cast<std::int64_t>(all.size());
      const auto k = static_cast<std::int64_t>(std::floor(progress * static_cast<double>(n)));
      // Adding one to k counts the word now being spoken, so a line opens with one word instead of
      // blank. At 2.6 seconds the first line's progress is 1 / 2.304, about 0.43; of its 10 words
      // k is 4, and five are shown: "Good evening Bangkok, welcome to". The bounds keep the index
      // inside the list.
      const std::int64_t shown = std::min(n, std::max<std::int64_t>(1, std::min(k + 1, n)));
      for (std::int64_t w = 0; w < shown; ++w) caption.text += (w ? " " : "") + all[static_cast<std::size_t>(w)];
      caption.final = false;
    }
    started.push_back(std::move(caption));
  }
  // The size check comes first because end() - 3 would point before the beginning of a shorter
  // list.
  if (started.size() > 3) started.erase(started.begin(), started.end() - 3);
  return started;
}

// Vote counts per option at time t, in samplePoll()'s option order: all zero up to `from`,
// complete from `to` on. `to` must be later than `from`, as their difference is the divisor. Votes
// are dealt again from the first on each call, so a later t only adds to the counts and none ever
// falls.
std::vector<std::int64_t> votes(double t, double from, double to) {
  // The curve below starts fast and slows down. Halfway, q is 0.5, 1 - 0.5^1.6 is about 0.67, and
  // 34 of the 50 votes are in.
  const double q = std::clamp((t - from) / (to - from), 0.0, 1.0);
  // std::round rounds halves away from zero.
  const auto total = static_cast<std::int64_t>(std::round((1 - std::pow(1 - q, 1.6)) * 50));
  std::vector<std::int64_t> counts(4, 0);
  // The final result, summing to the 50 votes above. Thailand gets 21 and Indonesia 14, which is
  // what the script announces at 41.6 seconds; change the numbers and that line may no longer
  // hold.
  std::int64_t quota[4] = {21, 9, 14, 6};
  // A fixed seed makes the order of votes the same in each run and each frame. The arithmetic is
  // unsigned, so its overflow wraps in a defined way.
  std::uint32_t state = 7;
  for (std::int64_t v = 0; v < total; ++v) {
    state = state * 1103515245u + 12345u;
    // Takes two higher bits because the lowest bits of such a generator repeat after very few
    // steps. The first state is 3429651764, which gives g = 0, so the first vote goes to Thailand.
    const std::uint32_t g = (state >> 16) & 3u;
    bool given = false;
    // Starts at the drawn option and moves on, wrapping round, past those with no quota left. Each
    // vote therefore finds a place while any quota remains, and the end result is exactly the
    // quotas.
    for (std::uint32_t d = 0; d < 4 && !given; ++d) {
      const std::size_t option = (g + d) % 4;
      if (quota[option] > 0) {
        ++counts[option];
        --quota[option];
        given = true;
      }
    }
    // Reached only when every quota is spent, which needs a total above their sum.
    if (!given) break;
  }
  return counts;
}

// The poll id "pm" and the option ids "o0" to "o3" must match those sampleTally() writes, since
// nothing else links results to options. The order of the names also decides which of the votes()
// quotas each country gets.
PollFull samplePoll(const std::string& state) {
  PollFull poll;
  poll.id = "pm";
  poll.type = PollKind::single;
  poll.question = {{"en", "Where are you building next?"}};
  const char* names[] = {"Thailand", "Vietnam", "Indonesia", "Philippines"};
  for (int i = 0; i < 4; ++i) poll.options.push_back({"o" + std::to_string(i), {{"en", names[i]}}});
  poll.state = state;
  return poll;
}

// Sums the total from the counts, so it agrees with the listed results. An entry's index becomes
// its option id, so counts should hold four values in samplePoll()'s order; options without votes
// are still listed with zero.
PollTally sampleTally(const std::vector<std::int64_t>& counts, const std::string& state) {
  PollTally tally;
  tally.id = "pm";
  tally.state = state;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    tally.total += counts[i];
    tally.results.push_back(PollResult{"o" + std::to_string(i), std::nullopt, counts[i]});
  }
  return tally;
}

// Times in seconds, in rising order. From 46.6 on, each falls 0.2 before a script line starts, for
// example 46.6 ahead of "Rule two" at 46.8, so moving those lines means moving these too.
const std::vector<double>& stepTimes() {
  static const std::vector<double> times = {7.8, 10, 12, 14, 16.8, 19.6, 24.6, 31, 46.6, 49.4, 52.6, 55.6, 58.6, 61.2};
  return times;
}

}  // namespace qv::StageDemoRecord

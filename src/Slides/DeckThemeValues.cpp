// The stage theme values the render style reads, for a look and a branding.

#include "Slides/DeckRenderStyle.h"
#include "Stage/StageTheme.h"

namespace qv {

DeckRenderStyle DeckRenderStyle::stage(StageLook look, const SeriesBranding& branding) {
  const StageLook resolvedLook = resolved(look, StageLook::glass);
  const StageTheme theme(branding, resolvedLook);
  DeckThemeValues t;
  t.background = theme.background;
  t.backgroundTop = theme.backgroundTop;
  t.text = theme.text;
  t.secondaryText = theme.secondaryText;
  t.accent = theme.accent;
  t.warm = theme.warm;
  t.stroke = theme.stroke;
  t.surface = theme.surface;
  t.strokeWidth = theme.strokeWidth;
  t.radius = theme.radius;
  t.serifDisplay = theme.display == style::FontDesign::serif;
  t.light = theme.scheme == style::ColorScheme::light;
  return fromTheme(resolvedLook, t);
}

}  // namespace qv

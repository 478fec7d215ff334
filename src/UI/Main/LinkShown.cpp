/*
 * Tells whether the requested public link is unavailable, judging a live room by its actual link
 * and others by the missing client.
 */
#include "UI/Main/LinkShown.h"

#include "App/AppModel.h"
#include "Link/QuickTunnel.h"

namespace qv::mainwin {

bool publicLinkOut(const AppModel& model) {
  if (model.config().linkMode != LinkMode::publicLink) return false;
  if (model.isLive()) return model.linkKind() == AppModel::LinkKind::local;
  return QuickTunnel::clientMissing().has_value();
}

}  // namespace qv::mainwin

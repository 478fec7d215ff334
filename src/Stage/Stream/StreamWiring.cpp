/*
 * Holds one factory for the whole process and runs it from start(). The factory must be set before
 * that; a repeated start() keeps the object already made.
 */
#include "Stage/Stream/StreamWiring.h"

#include <QObject>

namespace qv {

namespace {
StreamWiring::StreamFactory& streamFactory() {
  static StreamWiring::StreamFactory factory;
  return factory;
}
}  // namespace

StreamWiring::StreamWiring(AppModel& model) : FeatureWiring(model) {}

StreamWiring::~StreamWiring() = default;

void StreamWiring::setStreamFactory(StreamFactory factory) { streamFactory() = std::move(factory); }

void StreamWiring::start() {
  if (!stream_ && streamFactory()) stream_ = streamFactory()(m_);
}

}  // namespace qv
